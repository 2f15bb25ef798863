#pragma once
// Start-up phase, the reveal procedure and the start-up timeout task. Window work goes
// through `StartupWindows`, whose calls block until the window thread has answered, so
// this code runs on worker threads and can be tested against a fake platform.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/diagnostics.h"

namespace nivra {

enum class StartupPhase : std::uint8_t { Waiting = 0, Revealing = 1, Revealed = 2 };

class StartupState {
 public:
  StartupPhase phase() const { return static_cast<StartupPhase>(phase_.load()); }
  bool tryBeginReveal() {
    std::uint8_t expected = 0;
    return phase_.compare_exchange_strong(expected, 1);
  }
  void set(StartupPhase p) { phase_.store(static_cast<std::uint8_t>(p)); }

 private:
  std::atomic<std::uint8_t> phase_{0};
};

// Empty on success, else the platform's error text.
using WindowError = std::optional<std::string>;

class StartupWindows {
 public:
  virtual ~StartupWindows() = default;
  virtual bool hasMainWindow() = 0;
  // The maximized flag, or the error text in `error`.
  virtual std::optional<bool> isMainMaximized(std::string& error) = 0;
  virtual WindowError maximizeMain() = 0;
  virtual WindowError centerMain() = 0;
  virtual WindowError showMain() = 0;
  virtual WindowError focusMain() = 0;
  virtual bool hasSplash() = 0;
  virtual WindowError closeSplash() = 0;
  virtual WindowError hideSplash() = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleepFor(std::chrono::milliseconds duration) override;
};

inline constexpr std::chrono::milliseconds kMaximizeSettle{150};
inline constexpr std::chrono::seconds kStartupTimeout{10};
inline constexpr std::chrono::milliseconds kStartupRetryDelay{100};
inline constexpr int kStartupRevealAttempts = 20;

// Reveals the main window once. Success also when another reveal runs or ran already.
WindowError revealMainWindow(StartupState& state, StartupWindows& windows, Sleeper& sleeper, Diagnostics& log);

// The start-up timeout task: waits, then reveals with retries unless the UI did.
void runStartupTimeout(StartupState& state, StartupWindows& windows, Sleeper& sleeper, Diagnostics& log);

}  // namespace nivra
