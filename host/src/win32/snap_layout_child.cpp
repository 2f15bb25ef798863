#include "win32/snap_layout_child.h"

#include <commctrl.h>

#include <atomic>

#include "core/windows_titlebar.h"

namespace nivra::win32 {
namespace {

constexpr char kUpdateFailed[] = "failed to update the Windows snap-layout region: ";
constexpr char kMenuFailed[] = "failed to show the Windows system menu: ";

std::atomic<int> liveRecords{0};

// What a snap child owns: how to reach the page, the main window, and the hover flag.
struct SnapChildRecord {
  std::function<bool(std::string_view, bool)> emit;
  HWND mainWindow = nullptr;
  bool hover = false;

  SnapChildRecord(std::function<bool(std::string_view, bool)> e, HWND main) : emit(std::move(e)), mainWindow(main) {
    ++liveRecords;
  }
  ~SnapChildRecord() { --liveRecords; }
  SnapChildRecord(const SnapChildRecord&) = delete;
  SnapChildRecord& operator=(const SnapChildRecord&) = delete;
};

// A failed emission never changes what the window does.
void emitQuietly(const SnapChildRecord& record, std::string_view event, bool value) {
  if (!record.emit) return;
  try {
    record.emit(event, value);
  } catch (...) {
  }
}

void setHover(SnapChildRecord& record, bool hover) {
  if (record.hover == hover) return;
  record.hover = hover;
  emitQuietly(record, kMaximizeHoverEvent, hover);
}

void requestLeaveNotification(HWND child, DWORD flags) {
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  track.dwFlags = flags;
  track.hwndTrack = child;
  TrackMouseEvent(&track);
}

LRESULT CALLBACK snapChildProcedure(HWND child, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* record = reinterpret_cast<SnapChildRecord*>(data);
  switch (message) {
    case WM_NCHITTEST:
      return HTMAXBUTTON;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(child, &paint);  // nothing drawn: the child stays invisible
      EndPaint(child, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
      requestLeaveNotification(child, TME_LEAVE);
      setHover(*record, true);
      return 0;
    case WM_NCMOUSEMOVE:
      requestLeaveNotification(child, TME_LEAVE | TME_NONCLIENT);
      setHover(*record, true);
      return 0;
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
    case WM_CANCELMODE:
      setHover(*record, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
      return 0;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: {
      const HWND main = record->mainWindow;
      SendMessageW(main, WM_SYSCOMMAND, IsZoomed(main) ? SC_RESTORE : SC_MAXIMIZE, 0);
      emitQuietly(*record, kMaximizedChangeEvent, IsZoomed(main) != FALSE);
      return 0;
    }
    case WM_NCDESTROY: {
      setHover(*record, false);
      // Only this child's own entry: a newer child may already stand in its place.
      if (GetPropW(record->mainWindow, kSnapChildProperty) == child) RemovePropW(record->mainWindow, kSnapChildProperty);
      const LRESULT result = DefSubclassProc(child, message, wParam, lParam);
      RemoveWindowSubclass(child, &snapChildProcedure, kSnapChildSubclassId);
      delete record;
      return result;
    }
    default:
      return DefSubclassProc(child, message, wParam, lParam);
  }
}

bool place(HWND child, const PhysicalRect& rect) {
  return SetWindowPos(child, HWND_TOP, rect.x, rect.y, static_cast<int>(rect.width), static_cast<int>(rect.height),
                      SWP_SHOWWINDOW | SWP_NOACTIVATE) != FALSE;
}

void removeSnapChild(HWND mainWindow) {
  const auto child = static_cast<HWND>(RemovePropW(mainWindow, kSnapChildProperty));
  if (child && IsWindow(child)) DestroyWindow(child);  // its subclass frees the record
}

// The main window's handle, or null after reporting why there is none under `prefix`.
HWND mainHandle(const TitleBarWindow& window, const char* prefix, Diagnostics* diagnostics) {
  std::string error;
  const HWND handle = window.nativeHandle ? window.nativeHandle(error) : nullptr;
  if (!handle && diagnostics) diagnostics->line(prefix + (error.empty() ? std::string("the native HWND is null") : error));
  return handle;
}

}  // namespace

DWORD windowsBuildNumber() {
  using RtlGetVersionFunction = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                                 reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!query || query(&version) != 0) return 0;
  return version.dwBuildNumber;
}

void updateSnapChild(const TitleBarWindow& window, const PhysicalRect& rect, Diagnostics& diagnostics) {
  const HWND main = mainHandle(window, kUpdateFailed, &diagnostics);
  if (!main) return;
  if (windowsBuildNumber() < kFirstSnapLayoutBuild) {
    removeSnapChild(main);  // no snap layouts before Windows 11
    return;
  }
  const auto fail = [&diagnostics](const char* message) { diagnostics.line(std::string(kUpdateFailed) + message); };

  if (const auto existing = static_cast<HWND>(GetPropW(main, kSnapChildProperty))) {
    if (IsWindow(existing)) {
      if (!place(existing, rect)) fail("SetWindowPos failed");
      return;
    }
    RemovePropW(main, kSnapChildProperty);
  }
  const HWND child = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT, L"STATIC", nullptr,
                                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.x, rect.y,
                                     static_cast<int>(rect.width), static_cast<int>(rect.height), main, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (!child) return fail("CreateWindowExW failed");
  auto* record = new SnapChildRecord(window.emit, main);
  if (!SetWindowSubclass(child, &snapChildProcedure, kSnapChildSubclassId, reinterpret_cast<DWORD_PTR>(record))) {
    delete record;
    DestroyWindow(child);
    return fail("SetWindowSubclass failed");
  }
  if (!SetPropW(main, kSnapChildProperty, child)) {
    DestroyWindow(child);
    return fail("SetPropW failed");
  }
  if (!place(child, rect)) {
    removeSnapChild(main);
    return fail("SetWindowPos failed");
  }
}

void clearSnapChild(const TitleBarWindow& window) {
  if (const HWND main = mainHandle(window, "", nullptr)) removeSnapChild(main);
}

void showSystemMenu(const TitleBarWindow& window, const MenuPosition& position, Diagnostics& diagnostics) {
  const HWND main = mainHandle(window, kMenuFailed, &diagnostics);
  if (!main) return;
  POINT point{position.x, position.y};
  if (!ClientToScreen(main, &point)) return diagnostics.line(std::string(kMenuFailed) + "ClientToScreen failed");
  const HMENU menu = GetSystemMenu(main, FALSE);
  if (!menu) return diagnostics.line(std::string(kMenuFailed) + "GetSystemMenu failed");
  const auto command = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, main, nullptr));
  if (command != 0) PostMessageW(main, WM_SYSCOMMAND, command, 0);
}

HWND snapChildOf(HWND mainWindow) { return static_cast<HWND>(GetPropW(mainWindow, kSnapChildProperty)); }

int liveSnapChildRecords() { return liveRecords.load(); }

}  // namespace nivra::win32
