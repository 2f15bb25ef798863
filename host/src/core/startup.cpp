#include "core/startup.h"

#include <thread>

namespace nivra {

void ThreadSleeper::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

WindowError revealMainWindow(StartupState& state, StartupWindows& windows, Sleeper& sleeper, Diagnostics& log) {
  if (!state.tryBeginReveal()) return std::nullopt;

  if (!windows.hasMainWindow()) {
    state.set(StartupPhase::Waiting);
    return "main window is unavailable";
  }

  std::string queryError;
  const auto maximized = windows.isMainMaximized(queryError);
  if (!maximized) log.line("failed to read the main window maximized state: " + queryError);

  if (!maximized.value_or(false)) {
    if (const auto error = windows.maximizeMain()) {
      log.line("failed to maximize the hidden main window: " + *error);
      if (const auto centerError = windows.centerMain()) {
        log.line("failed to center the main window fallback: " + *centerError);
      }
    } else {
      sleeper.sleepFor(kMaximizeSettle);
    }
  }

  if (const auto error = windows.showMain()) {
    state.set(StartupPhase::Waiting);
    return "failed to show the main window: " + *error;
  }

  if (const auto error = windows.focusMain()) {
    log.line("failed to focus the main window after showing it: " + *error);
  }

  if (windows.hasSplash()) {
    if (const auto error = windows.closeSplash()) {
      log.line("failed to close the splashscreen: " + *error);
      if (const auto hideError = windows.hideSplash()) {
        log.line("failed to hide the splashscreen fallback: " + *hideError);
      }
    }
  }

  state.set(StartupPhase::Revealed);
  return std::nullopt;
}

void runStartupTimeout(StartupState& state, StartupWindows& windows, Sleeper& sleeper, Diagnostics& log) {
  sleeper.sleepFor(kStartupTimeout);
  if (state.phase() == StartupPhase::Revealed) return;
  log.line("frontend did not complete startup within " + std::to_string(kStartupTimeout.count()) +
           " seconds; revealing the main window");
  for (int attempt = 0; attempt < kStartupRevealAttempts; ++attempt) {
    if (const auto error = revealMainWindow(state, windows, sleeper, log)) {
      log.line("failed to reveal the main window from the startup timeout: " + *error);
    }
    if (state.phase() == StartupPhase::Revealed) return;
    sleeper.sleepFor(kStartupRetryDelay);
  }
  log.line("startup timeout exhausted its retries before the main window became visible");
}

}  // namespace nivra
