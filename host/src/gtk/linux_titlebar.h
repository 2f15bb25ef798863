#pragma once
// The title-bar bridge on Linux. Snap layouts do not exist here (as on Windows before 11):
// rectangles pass their checks and nothing is placed. The system menu is the window
// manager's window menu, anchored at the right click that asked for it.
#include "core/windows_titlebar.h"

namespace nivra::gtk {

class HostApp;
class UiWindow;

class LinuxTitleBar final : public TitleBarPlatform {
 public:
  explicit LinuxTitleBar(HostApp& app) : app_(app) {}
  std::optional<std::string> postSnapUpdate(const PhysicalRect& rect) override;
  std::optional<std::string> postSnapClear() override;
  std::optional<std::string> postSystemMenu(const MenuPosition& position) override;

  // Emits the maximized-change event whenever the window manager maximizes or restores.
  static void attachEvents(UiWindow& mainWindow);

 private:
  HostApp& app_;
};

}  // namespace nivra::gtk
