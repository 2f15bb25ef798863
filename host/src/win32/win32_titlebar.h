#pragma once
// The title-bar bridge of a Win32 shell: the command checks of the core, the window work
// posted to the window thread in the order the commands arrive.
#include "core/diagnostics.h"
#include "core/windows_titlebar.h"
#include "win32/main_thread_win32.h"
#include "win32/snap_layout_child.h"

namespace nivra::win32 {

class Win32TitleBar final : public TitleBarPlatform {
 public:
  Win32TitleBar(MainThreadPoster& poster, TitleBarWindow window, Diagnostics& diagnostics = processDiagnostics())
      : poster_(poster), window_(std::move(window)), diagnostics_(diagnostics) {}

  std::optional<std::string> postSnapUpdate(const PhysicalRect& rect) override;
  std::optional<std::string> postSnapClear() override;
  std::optional<std::string> postSystemMenu(const MenuPosition& position) override;

 private:
  MainThreadPoster& poster_;
  TitleBarWindow window_;
  Diagnostics& diagnostics_;
};

}  // namespace nivra::win32
