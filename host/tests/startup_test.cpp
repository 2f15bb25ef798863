#include "core/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace nivra;
using namespace std::chrono;

namespace {

struct FakeWindows : StartupWindows {
  bool mainExists = true;
  bool maximized = false;
  std::optional<std::string> maximizedQueryError, maximizeError, centerError, focusError, closeError, hideError;
  int showFailuresLeft = 0;  // -1: always fail
  bool splash = true;
  bool shown = false;
  std::vector<std::string> calls;

  bool hasMainWindow() override { return mainExists; }
  std::optional<bool> isMainMaximized(std::string& error) override {
    calls.push_back("isMaximized");
    if (maximizedQueryError) {
      error = *maximizedQueryError;
      return std::nullopt;
    }
    return maximized;
  }
  WindowError maximizeMain() override {
    calls.push_back("maximize");
    if (!maximizeError) maximized = true;
    return maximizeError;
  }
  WindowError centerMain() override {
    calls.push_back("center");
    return centerError;
  }
  WindowError showMain() override {
    calls.push_back("show");
    if (showFailuresLeft != 0) {
      if (showFailuresLeft > 0) --showFailuresLeft;
      return "no display";
    }
    shown = true;
    return std::nullopt;
  }
  WindowError focusMain() override {
    calls.push_back("focus");
    return focusError;
  }
  bool hasSplash() override { return splash; }
  WindowError closeSplash() override {
    calls.push_back("closeSplash");
    if (!closeError) splash = false;
    return closeError;
  }
  WindowError hideSplash() override {
    calls.push_back("hideSplash");
    return hideError;
  }
};

// Simulated time: sleeping advances the clock and fires what was scheduled meanwhile.
struct FakeSleeper : Sleeper {
  milliseconds now{0};
  std::vector<milliseconds> sleeps;
  std::vector<std::pair<milliseconds, std::function<void()>>> at;
  void sleepFor(milliseconds d) override {
    sleeps.push_back(d);
    now += d;
    for (auto& [when, action] : at) {
      if (action && when <= now) std::exchange(action, nullptr)();
    }
  }
};

struct Log : Diagnostics {
  std::vector<std::string> lines;
  void line(std::string_view text) override { lines.emplace_back(text); }
};

struct Startup : ::testing::Test {
  StartupState state;
  FakeWindows windows;
  FakeSleeper sleeper;
  Log log;
  WindowError reveal() { return revealMainWindow(state, windows, sleeper, log); }
};

TEST_F(Startup, RevealMaximizesWaitsShowsFocusesAndClosesTheSplash) {
  EXPECT_FALSE(reveal());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"isMaximized", "maximize", "show", "focus", "closeSplash"}));
  EXPECT_EQ(sleeper.sleeps, (std::vector<milliseconds>{milliseconds(150)}));
  EXPECT_EQ(state.phase(), StartupPhase::Revealed);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(Startup, SecondCallChangesNothing) {
  EXPECT_FALSE(reveal());
  windows.calls.clear();
  EXPECT_FALSE(reveal());
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(Startup, AlreadyMaximizedSkipsMaximizeAndWait) {
  windows.maximized = true;
  EXPECT_FALSE(reveal());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"isMaximized", "show", "focus", "closeSplash"}));
  EXPECT_TRUE(sleeper.sleeps.empty());
}

TEST_F(Startup, MaximizeFailureCentresAndShowsAtOnce) {
  windows.maximizeError = "denied";
  windows.centerError = "no monitor";
  EXPECT_FALSE(reveal());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"isMaximized", "maximize", "center", "show", "focus", "closeSplash"}));
  EXPECT_TRUE(sleeper.sleeps.empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"failed to maximize the hidden main window: denied",
                                                 "failed to center the main window fallback: no monitor"}));
}

TEST_F(Startup, LoggedFailuresDoNotStopTheReveal) {
  windows.maximizedQueryError = "gone";
  windows.focusError = "busy";
  windows.closeError = "stuck";
  windows.hideError = "still stuck";
  EXPECT_FALSE(reveal());
  EXPECT_EQ(state.phase(), StartupPhase::Revealed);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"failed to read the main window maximized state: gone",
                                                 "failed to focus the main window after showing it: busy",
                                                 "failed to close the splashscreen: stuck",
                                                 "failed to hide the splashscreen fallback: still stuck"}));
}

TEST_F(Startup, SplashAlreadyGoneIsSkipped) {
  windows.splash = false;
  EXPECT_FALSE(reveal());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"isMaximized", "maximize", "show", "focus"}));
  EXPECT_EQ(state.phase(), StartupPhase::Revealed);
}

TEST_F(Startup, MissingMainWindowOrFailedShowReturnsToWaiting) {
  windows.mainExists = false;
  EXPECT_EQ(reveal(), "main window is unavailable");
  EXPECT_EQ(state.phase(), StartupPhase::Waiting);
  windows.mainExists = true;
  windows.showFailuresLeft = 1;
  EXPECT_EQ(reveal(), "failed to show the main window: no display");
  EXPECT_EQ(state.phase(), StartupPhase::Waiting);
  EXPECT_FALSE(reveal());
  EXPECT_EQ(state.phase(), StartupPhase::Revealed);
}

TEST_F(Startup, RevealWhileAnotherRunsReturnsSuccessWithoutEffect) {
  ASSERT_TRUE(state.tryBeginReveal());
  EXPECT_FALSE(reveal());
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_EQ(state.phase(), StartupPhase::Revealing);
}

TEST_F(Startup, TimeoutRevealsWhenTheUiNeverRenders) {
  runStartupTimeout(state, windows, sleeper, log);
  EXPECT_EQ(sleeper.sleeps.front(), seconds(10));
  EXPECT_TRUE(windows.shown);
  EXPECT_FALSE(windows.splash);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"frontend did not complete startup within 10 seconds; revealing the main window"}));
}

TEST_F(Startup, UiRenderingAt9900msLetsTheTimeoutEndSilently) {
  sleeper.at.emplace_back(milliseconds(9900), [this] { reveal(); });
  windows.calls.clear();
  runStartupTimeout(state, windows, sleeper, log);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "show"), 1);
}

TEST_F(Startup, ShowFailingEveryTimeGivesUpAfterTwentyAttempts) {
  windows.showFailuresLeft = -1;
  runStartupTimeout(state, windows, sleeper, log);
  EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "show"), 20);
  EXPECT_EQ(state.phase(), StartupPhase::Waiting);
  ASSERT_EQ(log.lines.size(), 22u);
  EXPECT_EQ(log.lines[1], "failed to reveal the main window from the startup timeout: failed to show the main window: no display");
  EXPECT_EQ(log.lines.back(), "startup timeout exhausted its retries before the main window became visible");
  EXPECT_EQ(std::count(sleeper.sleeps.begin(), sleeper.sleeps.end(), milliseconds(100)), 20);
}

}  // namespace
