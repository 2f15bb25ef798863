#pragma once
#include "core/startup.h"

namespace nivra::gtk {

class HostApp;

// Window operations of the reveal procedure, each run on the main thread.
class GtkStartupWindows final : public StartupWindows {
 public:
  explicit GtkStartupWindows(HostApp& app) : app_(app) {}
  bool hasMainWindow() override;
  std::optional<bool> isMainMaximized(std::string& error) override;
  WindowError maximizeMain() override;
  WindowError centerMain() override;
  WindowError showMain() override;
  WindowError focusMain() override;
  bool hasSplash() override;
  WindowError closeSplash() override;
  WindowError hideSplash() override;

 private:
  HostApp& app_;
};

}  // namespace nivra::gtk
