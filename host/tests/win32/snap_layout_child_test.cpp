// The title-bar bridge's Windows work under Wine: the commands go through the command table,
// the work is posted to this (the window) thread, and the snap child is driven with the
// messages the system sends it. Runs on a display (Wine creates no windows without one).
#include "win32/snap_layout_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/command_table.h"
#include "win32/win32_titlebar.h"

using namespace nivra;
using namespace nivra::win32;

namespace {

struct RecordingDiagnostics final : Diagnostics {
  std::vector<std::string> lines;
  void line(std::string_view text) override { lines.emplace_back(text); }
};

// The system commands and close requests the main window received.
std::vector<WPARAM> systemCommands;
int closeRequests = 0;

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND) systemCommands.push_back(wParam & 0xFFF0);
  if (message == WM_CLOSE) ++closeRequests;
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND createMainWindow() {
  static const ATOM registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = mainWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"NivraTestMainWindow";
    return RegisterClassW(&windowClass);
  }();
  EXPECT_NE(registered, 0);
  return CreateWindowExW(0, L"NivraTestMainWindow", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 600,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Runs everything queued for this thread.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Pumps until `done` holds or two seconds have passed.
template <typename Condition>
bool pumpUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump();
    Sleep(5);
  }
  return true;
}

std::vector<HWND> childrenOf(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent, [](HWND child, LPARAM out) { reinterpret_cast<std::vector<HWND>*>(out)->push_back(child); return TRUE; },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

RECT clientRectOf(HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

using Event = std::pair<std::string, bool>;

struct TitleBarOnWindows : ::testing::Test {
  HWND main = nullptr;
  std::string handleError;  // when set, the shell has no handle to give
  std::vector<Event> events;
  RecordingDiagnostics diagnostics;
  std::unique_ptr<MainThreadPoster> poster;
  std::unique_ptr<Win32TitleBar> titleBar;
  CommandTable table;

  void SetUp() override {
    systemCommands.clear();
    closeRequests = 0;
    main = createMainWindow();
    ASSERT_TRUE(main);
    poster = std::make_unique<MainThreadPoster>();
    TitleBarWindow window{[this](std::string& error) -> HWND {
                            if (!handleError.empty()) error = handleError;
                            return handleError.empty() ? main : nullptr;
                          },
                          [this](std::string_view event, bool value) {
                            events.emplace_back(std::string(event), value);
                            return true;
                          }};
    titleBar = std::make_unique<Win32TitleBar>(*poster, std::move(window), diagnostics);
    registerTitleBarCommands(table, *titleBar);
    pump();
  }

  void TearDown() override {
    if (IsWindow(main)) DestroyWindow(main);
    pump();
    EXPECT_EQ(liveSnapChildRecords(), 0) << "every snap child's record is freed with it";
  }

  // Invokes a command as the main window's page would and runs the posted work.
  CommandOutcome invoke(const std::string& name, const nlohmann::json& args) {
    CommandOutcome outcome;
    table.invoke(name, args, {"main"}, [&outcome](CommandOutcome o) { outcome = std::move(o); });
    pump();
    return outcome;
  }

  HWND placeChild(const nlohmann::json& rect) {
    EXPECT_TRUE(invoke("windows_titlebar_set_snap_rect", {{"rect", rect}}).ok);
    return snapChildOf(main);
  }
};

struct SnapChild : TitleBarOnWindows {
  void SetUp() override {
    ASSERT_GE(windowsBuildNumber(), kFirstSnapLayoutBuild) << "the test prefix reports Windows 11 to this program";
    TitleBarOnWindows::SetUp();
  }
};

TEST_F(SnapChild, UpdateCreatesOneInvisibleStaticChildExactlyOverTheRectangle) {
  const HWND child = placeChild({{"x", 700}, {"y", 0}, {"width", 46}, {"height", 32}});
  ASSERT_TRUE(child);
  wchar_t className[32] = {};
  GetClassNameW(child, className, 32);
  EXPECT_EQ(CompareStringOrdinal(className, -1, L"STATIC", -1, TRUE), CSTR_EQUAL) << "predefined STATIC class";
  EXPECT_EQ(GetParent(child), main);
  EXPECT_EQ(GetWindowTextLengthW(child), 0);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE));
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS), static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS));
  EXPECT_EQ(exStyle & (WS_EX_NOACTIVATE | WS_EX_TRANSPARENT), static_cast<DWORD>(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT));
  EXPECT_TRUE(IsWindowVisible(child));
  const RECT rect = clientRectOf(child);
  EXPECT_EQ(rect.left, 700);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, 46);
  EXPECT_EQ(rect.bottom - rect.top, 32);
  EXPECT_EQ(liveSnapChildRecords(), 1);

  // A second update moves the same child (negative coordinates included).
  EXPECT_EQ(placeChild({-10, -5, 50, 30}), child);
  const RECT moved = clientRectOf(child);
  EXPECT_EQ(moved.left, -10);
  EXPECT_EQ(moved.top, -5);
  EXPECT_EQ(moved.right - moved.left, 50);
  EXPECT_EQ(moved.bottom - moved.top, 30);
  EXPECT_EQ(childrenOf(main), std::vector<HWND>{child});
  EXPECT_TRUE(diagnostics.lines.empty());
}

TEST_F(SnapChild, TheSystemsHitTestFindsTheMaximizeButton) {
  const HWND child = placeChild({700, 0, 46, 32});
  ASSERT_TRUE(child);
  EXPECT_EQ(SendMessageW(child, WM_NCHITTEST, 0, 0), HTMAXBUTTON);
  POINT centre{723, 16};
  ClientToScreen(main, &centre);
  EXPECT_EQ(WindowFromPoint(centre), child) << "found by the system's own hit test despite WS_EX_TRANSPARENT";
  EXPECT_EQ(SendMessageW(child, WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y)), HTMAXBUTTON);
  EXPECT_EQ(SendMessageW(child, WM_ERASEBKGND, 0, 0), 1);
  InvalidateRect(child, nullptr, TRUE);
  EXPECT_EQ(SendMessageW(child, WM_PAINT, 0, 0), 0);
  EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE)) << "painting validated the child without drawing";
}

TEST_F(SnapChild, MessageTable) {
  const HWND child = placeChild({700, 0, 46, 32});
  ASSERT_TRUE(child);
  POINT over{723, 16};  // keep the pointer over the child so leave tracking stays quiet
  ClientToScreen(main, &over);
  SetCursorPos(over.x, over.y);
  pump();  // the system's own move message may already have set hover
  SendMessageW(child, WM_CANCELMODE, 0, 0);
  events.clear();
  struct Step {
    UINT message;
    std::vector<Event> emitted;
    bool zoomedAfter;
  };
  const Event hoverOn{"nivra://windows-titlebar/maximize-hover", true};
  const Event hoverOff{"nivra://windows-titlebar/maximize-hover", false};
  const Event maximized{"nivra://windows-titlebar/maximized-change", true};
  const Event restored{"nivra://windows-titlebar/maximized-change", false};
  const Step steps[] = {
      {WM_MOUSEMOVE, {hoverOn}, false},
      {WM_MOUSEMOVE, {}, false},
      {WM_MOUSELEAVE, {hoverOff}, false},
      {WM_MOUSELEAVE, {}, false},
      {WM_NCMOUSEMOVE, {hoverOn}, false},
      {WM_NCMOUSEMOVE, {}, false},
      {WM_NCMOUSELEAVE, {hoverOff}, false},
      {WM_MOUSEMOVE, {hoverOn}, false},
      {WM_CANCELMODE, {hoverOff}, false},
      {WM_LBUTTONDOWN, {}, false},
      {WM_NCLBUTTONDOWN, {}, false},
      {WM_LBUTTONUP, {maximized}, true},
      {WM_NCLBUTTONDOWN, {}, true},
      {WM_NCLBUTTONUP, {restored}, false},
  };
  for (const auto& step : steps) {
    events.clear();
    EXPECT_EQ(SendMessageW(child, step.message, 0, MAKELPARAM(10, 10)), 0) << std::hex << step.message;
    EXPECT_EQ(events, step.emitted) << std::hex << step.message;
    EXPECT_EQ(IsZoomed(main) != FALSE, step.zoomedAfter) << std::hex << step.message;
  }
  EXPECT_EQ(systemCommands, (std::vector<WPARAM>{SC_MAXIMIZE, SC_RESTORE}));
}

TEST_F(SnapChild, PointerLeavingTheChildIsReportedByTheSystemOnce) {
  const HWND child = placeChild({700, 0, 46, 32});
  ASSERT_TRUE(child);
  POINT over{723, 16};
  ClientToScreen(main, &over);
  SetCursorPos(over.x, over.y);
  SendMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(23, 16));  // what the system sends on arrival
  SendMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(24, 16));
  POINT away{100, 300};
  ClientToScreen(main, &away);
  SetCursorPos(away.x, away.y);
  const Event hoverOff{"nivra://windows-titlebar/maximize-hover", false};
  EXPECT_TRUE(pumpUntil([&] { return !events.empty() && events.back() == hoverOff; }))
      << "the leave notification requested with TrackMouseEvent arrives";
  pump();
  EXPECT_EQ(events, (std::vector<Event>{{"nivra://windows-titlebar/maximize-hover", true}, hoverOff}));
}

TEST_F(SnapChild, ClickOnAMaximizedWindowRestoresIt) {
  const HWND child = placeChild({700, 0, 46, 32});
  ASSERT_TRUE(child);
  ShowWindow(main, SW_MAXIMIZE);
  ASSERT_TRUE(IsZoomed(main));
  events.clear();
  systemCommands.clear();
  SendMessageW(child, WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(IsZoomed(main));
  EXPECT_EQ(systemCommands, std::vector<WPARAM>{SC_RESTORE});
  EXPECT_EQ(events, (std::vector<Event>{{"nivra://windows-titlebar/maximized-change", false}}));
}

TEST_F(SnapChild, ClearAndDestructionRemoveTheChildAndFreeItsRecord) {
  HWND child = placeChild({700, 0, 46, 32});
  ASSERT_TRUE(child);
  SendMessageW(child, WM_NCMOUSEMOVE, HTMAXBUTTON, 0);
  events.clear();
  EXPECT_TRUE(invoke("windows_titlebar_clear_snap_rect", nullptr).ok);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(snapChildOf(main), nullptr);
  EXPECT_EQ(liveSnapChildRecords(), 0);
  EXPECT_EQ(events, (std::vector<Event>{{"nivra://windows-titlebar/maximize-hover", false}})) << "hover ends with the child";
  EXPECT_TRUE(invoke("windows_titlebar_clear_snap_rect", nullptr).ok) << "clearing twice is harmless";

  child = placeChild({700, 0, 46, 32});
  ASSERT_TRUE(child);
  EXPECT_EQ(liveSnapChildRecords(), 1);
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(liveSnapChildRecords(), 0);
}

TEST_F(SnapChild, PropertyNamingADestroyedWindowIsReplaced) {
  const HWND stale = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD, 0, 0, 1, 1, main, nullptr, nullptr, nullptr);
  SetPropW(main, kSnapChildProperty, stale);
  DestroyWindow(stale);
  const HWND child = placeChild({700, 0, 46, 32});
  ASSERT_TRUE(child);
  EXPECT_NE(child, stale);
  EXPECT_TRUE(IsWindow(child));
  EXPECT_EQ(childrenOf(main), std::vector<HWND>{child});
}

TEST_F(SnapChild, WindowFailuresGoToDiagnosticsNotToTheCaller) {
  handleError = "the native HWND is unavailable";
  EXPECT_TRUE(invoke("windows_titlebar_set_snap_rect", {{"rect", {700, 0, 46, 32}}}).ok);
  EXPECT_TRUE(invoke("windows_titlebar_show_system_menu", {{"position", {10, 10}}}).ok);
  EXPECT_TRUE(invoke("windows_titlebar_clear_snap_rect", nullptr).ok);
  handleError.clear();

  // A handle that is no longer a window: creation and the menu fail on the window thread.
  const HWND live = main;
  main = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(main);
  EXPECT_TRUE(invoke("windows_titlebar_set_snap_rect", {{"rect", {700, 0, 46, 32}}}).ok);
  EXPECT_TRUE(invoke("windows_titlebar_show_system_menu", {{"position", {10, 10}}}).ok);
  main = live;
  EXPECT_EQ(diagnostics.lines, (std::vector<std::string>{
                                   "failed to update the Windows snap-layout region: the native HWND is unavailable",
                                   "failed to show the Windows system menu: the native HWND is unavailable",
                                   "failed to update the Windows snap-layout region: CreateWindowExW failed",
                                   "failed to show the Windows system menu: ClientToScreen failed",
                               }));
  EXPECT_EQ(snapChildOf(main), nullptr);
}

TEST_F(SnapChild, CommandsFromTheBridgeThreadRunOnTheWindowThreadInOrder) {
  std::vector<CommandOutcome> outcomes;
  std::thread bridge([&] {
    for (const auto& rect : {nlohmann::json{700, 0, 46, 32}, nlohmann::json{600, 4, 40, 28}}) {
      table.invoke("windows_titlebar_set_snap_rect", {{"rect", rect}}, {"main"},
                   [&outcomes](CommandOutcome o) { outcomes.push_back(std::move(o)); });
    }
    table.invoke("windows_titlebar_clear_snap_rect", nullptr, {"main"}, [&outcomes](CommandOutcome o) { outcomes.push_back(std::move(o)); });
    table.invoke("windows_titlebar_set_snap_rect", {{"rect", {500, 2, 44, 30}}}, {"main"},
                 [&outcomes](CommandOutcome o) { outcomes.push_back(std::move(o)); });
  });
  bridge.join();
  ASSERT_EQ(outcomes.size(), 4u);
  for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(snapChildOf(main), nullptr) << "the results do not wait for the window work";
  pump();
  const HWND child = snapChildOf(main);
  ASSERT_TRUE(child);
  EXPECT_EQ(clientRectOf(child).left, 500);
  EXPECT_EQ(childrenOf(main), std::vector<HWND>{child});
}

// Chooses "Close" in the open menu from the keyboard, as a user would, and notes where the
// menu appeared.
POINT menuShownAt{-1, -1};
HWND menuOwner = nullptr;

void CALLBACK chooseCloseFromTheMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (const HWND menuWindow = FindWindowW(L"#32768", nullptr)) {
    RECT rect;
    GetWindowRect(menuWindow, &rect);
    menuShownAt = {rect.left, rect.top};
  }
  const HMENU menu = GetSystemMenu(menuOwner, FALSE);
  int downs = -1;
  for (int i = 0, selectable = 0; i < GetMenuItemCount(menu); ++i) {
    if (GetMenuState(menu, i, MF_BYPOSITION) & MF_SEPARATOR) continue;
    if (GetMenuItemID(menu, i) == SC_CLOSE) downs = selectable;
    ++selectable;
  }
  PostMessageW(menuOwner, WM_KEYDOWN, VK_HOME, 0);
  for (int i = 0; i < downs; ++i) PostMessageW(menuOwner, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menuOwner, WM_KEYDOWN, downs >= 0 ? VK_RETURN : VK_ESCAPE, 0);
}

TEST_F(SnapChild, SystemMenuOpensAtThePositionAndCloseClosesTheWindowAsTheCaptionWould) {
  ASSERT_TRUE(placeChild({700, 0, 46, 32}));
  menuOwner = main;
  menuShownAt = {-1, -1};
  SetForegroundWindow(main);
  POINT expected{40, 20};
  ClientToScreen(main, &expected);
  SetTimer(nullptr, 0, 100, chooseCloseFromTheMenu);
  EXPECT_TRUE(invoke("windows_titlebar_show_system_menu", {{"position", {{"x", 40}, {"y", 20}}}}).ok);
  EXPECT_EQ(menuShownAt.x, expected.x);
  EXPECT_EQ(menuShownAt.y, expected.y);
  EXPECT_TRUE(pumpUntil([&] { return !IsWindow(main); })) << "the chosen command closes the main window";
  EXPECT_EQ(systemCommands, std::vector<WPARAM>{SC_CLOSE});
  EXPECT_EQ(closeRequests, 1);
  EXPECT_EQ(liveSnapChildRecords(), 0);
  EXPECT_TRUE(diagnostics.lines.empty());
}

// Run by the program the test prefix reports as Windows 10 (build below 22000).
struct SnapChildWindows10 : TitleBarOnWindows {
  void SetUp() override {
    const DWORD build = windowsBuildNumber();
    ASSERT_GT(build, 0u);
    ASSERT_LT(build, kFirstSnapLayoutBuild) << "the test prefix reports Windows 10 to this program";
    TitleBarOnWindows::SetUp();
  }
};

TEST_F(SnapChildWindows10, UpdateRemovesAnExistingChildAndCreatesNone) {
  const HWND existing = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE, 700, 0, 46, 32, main, nullptr,
                                        nullptr, nullptr);
  ASSERT_TRUE(existing);
  SetPropW(main, kSnapChildProperty, existing);
  EXPECT_TRUE(invoke("windows_titlebar_set_snap_rect", {{"rect", {700, 0, 46, 32}}}).ok);
  EXPECT_FALSE(IsWindow(existing));
  EXPECT_EQ(snapChildOf(main), nullptr);
  EXPECT_TRUE(invoke("windows_titlebar_set_snap_rect", {{"rect", {600, 0, 46, 32}}}).ok);
  EXPECT_TRUE(childrenOf(main).empty());
  EXPECT_TRUE(diagnostics.lines.empty());
}

}  // namespace
