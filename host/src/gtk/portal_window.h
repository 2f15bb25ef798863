#pragma once
// The AI design windows on GTK 4 + WebKitGTK: top-level windows that load outside sites. They
// run in a web context of their own (the UI scheme is not registered there), carry no command
// bridge, and each scoped window uses a network session of its own under its profile folder, so
// cookies and storage never cross employees. Windows without a scope share one default session
// that is not the UI's.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/ai_portal_commands.h"
#include "core/async_mutex.h"
#include "core/settings.h"

namespace nivra::gtk {

class GtkPortalWindows final : public PortalPlatform {
 public:
  GtkPortalWindows(const Settings& settings, std::function<GtkApplication*()> application,
                   AsyncMutex::Dispatch dispatch);
  ~GtkPortalWindows() override;

  bool exists(const std::string& label) override;
  PortalError create(const PortalWindowSpec& spec) override;
  PortalError requestClose(const std::string& label) override;
  PortalError unminimize(const std::string& label) override;
  PortalError show(const std::string& label) override;
  PortalError maximize(const std::string& label) override;
  PortalError setTitle(const std::string& label, const std::string& title) override;
  PortalError focus(const std::string& label) override;
  std::optional<std::string> applicationDataDirectory(std::string& error) override;
  void after(std::chrono::milliseconds delay, std::function<void()> task) override;
  std::chrono::steady_clock::time_point now() override;

  struct Window;

 private:
  PortalError createOnMainThread(const PortalWindowSpec& spec);
  PortalError withWindow(const std::string& label, const std::function<void(GtkWindow*)>& work);
  WebKitNetworkSession* sessionFor(const std::optional<std::string>& profileDirectory, std::string& error);
  WebKitNetworkSession* newSession(const std::string& dataDirectory, const std::string& cacheDirectory);
  void attachTestProbe();

  const Settings& settings_;
  std::function<GtkApplication*()> application_;
  AsyncMutex::Dispatch dispatch_;
  // Main thread only.
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, WebKitNetworkSession*> sessions_;  // by profile folder ("" = the shared default)
  std::map<std::string, std::unique_ptr<Window>> windows_;
};

}  // namespace nivra::gtk
