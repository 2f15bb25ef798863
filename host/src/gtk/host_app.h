#pragma once
// The Linux shell of the host: GTK application, the UI windows, the command bridge
// transport and the window operations the core asks for.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/host_commands.h"
#include "core/credential_store.h"
#include "core/windows_titlebar.h"
#include "core/image_download.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/task_runtime.h"
#include "core/ui_assets.h"
#include "core/ai_portal_commands.h"
#include "gtk/facilities.h"
#include "gtk/portal_window.h"
#include "gtk/ui_window.h"

namespace nivra::gtk {

// What is built before the event loop starts (on a thread with a large stack).
struct AppContext {
  Settings settings;
  UiAssets assets;
};

class HostApp {
 public:
  explicit HostApp(AppContext context);
  ~HostApp();
  int run(int argc, char** argv);

  UiWindow* findWindow(const std::string& label);
  // Starts a new instance of this executable with the same arguments, then quits.
  bool restart(std::string& error);
  // Host → page event for every UI window; callable from any thread.
  void emit(const std::string& event, const nlohmann::json& payload);
  void emitText(const std::string& event, const std::string& payloadJson);

 private:
  static void onActivate(GtkApplication*, gpointer self);
  void activate();
  void createWindow(const UiWindowConfig& config);
  void onBridgeMessage(UiWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
  // A message from the UI windows' web process extension; false when it is not one of ours.
  bool onExtensionMessage(UiWindow& window, WebKitUserMessage* message);
  void setup();
  void attachTestProbe(UiWindow& window);
  bool serveHostRoute(WebKitURISchemeRequest* request, const std::string& windowLabel, const std::string& path);

  AppContext context_;
  CommandTable commands_;
  ImageDownloadState imageDownloads_;  // managed state, made before the start-up phase
  StartupState startup_;
  TaskRuntime* runtime_;  // lives until the process exits: its timer task may still sleep
  ThreadSleeper sleeper_;
  std::unique_ptr<StartupWindows> startupWindows_;
  std::unique_ptr<HostServices> services_;
  std::string launchSecret_;
  GtkApplication* application_ = nullptr;
  WebKitWebContext* webContext_ = nullptr;
  WebKitNetworkSession* networkSession_ = nullptr;
  std::map<std::string, std::unique_ptr<UiWindow>> windows_;
  std::unique_ptr<Facilities> facilities_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<TitleBarPlatform> titleBar_;
  std::unique_ptr<GtkPortalWindows> portalWindows_;
  std::unique_ptr<AiPortals> aiPortals_;
  std::vector<std::string> arguments_;
};

}  // namespace nivra::gtk
