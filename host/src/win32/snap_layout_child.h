#pragma once
// The title bar's Windows work, on the window thread. On Windows 11 the UI's maximize button
// gets an invisible child window laid exactly over it that answers the system's hit test as
// the maximize button, so the snap-layout flyout appears when the pointer rests there; the
// child tracks the pointer, toggles maximize on click and reports both as title-bar events.
// The system menu is the window's own, shown where the UI asks.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/command_args.h"
#include "core/diagnostics.h"

namespace nivra::win32 {

// The main window's property that holds the snap child's handle.
inline constexpr wchar_t kSnapChildProperty[] = L"NivraWindowsSnapLayoutChildHwnd";
// The snap child's subclass identifier: the characters "NIVR".
inline constexpr UINT_PTR kSnapChildSubclassId = 0x4E495652;
// Snap layouts exist from this build on (Windows 11).
inline constexpr DWORD kFirstSnapLayoutBuild = 22000;

// The main window as the title bar sees it.
struct TitleBarWindow {
  // The native handle, or null with `error` set to why there is none.
  std::function<HWND(std::string& error)> nativeHandle;
  // Sends a title-bar event with a boolean payload to the window's page; false when it failed.
  std::function<bool(std::string_view event, bool value)> emit;
};

// The build number the system reports through RtlGetVersion (0 when it cannot be read).
DWORD windowsBuildNumber();

// Places the snap child over `rect` (client pixels), creating it on first use; on Windows
// before 11 removes any child instead. Failures go to `diagnostics`, never to the UI.
void updateSnapChild(const TitleBarWindow& window, const PhysicalRect& rect, Diagnostics& diagnostics);

// Removes the snap child, if any.
void clearSnapChild(const TitleBarWindow& window);

// Shows the system menu at `position` (client pixels) and carries out the chosen command.
void showSystemMenu(const TitleBarWindow& window, const MenuPosition& position, Diagnostics& diagnostics);

// The snap child of `mainWindow` named by its property, or null.
HWND snapChildOf(HWND mainWindow);

// How many snap children's records are alive (each child owns one until it is destroyed).
int liveSnapChildRecords();

}  // namespace nivra::win32
