#pragma once
// A top-level window of the host's own UI: a frameless GtkWindow with one web view
// that loads a page from the UI scheme and carries the command bridge.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nivra::gtk {

struct UiWindowConfig {
  std::string label;
  std::string page;  // path on the UI scheme, e.g. "/index.html"
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;  // 0: no minimum
  int minHeight = 0;
  bool resizable = true;
  bool centred = true;
  bool visible = false;
  bool listedInTaskbar = true;
  const char* background = "#ffffff";
};

class UiWindow {
 public:
  UiWindow(const UiWindowConfig& config, WebKitWebContext* context, WebKitNetworkSession* session,
           const std::vector<std::string>& topFrameScripts, WebKitWebView* relatedView = nullptr);
  UiWindow(const UiWindow&) = delete;
  UiWindow& operator=(const UiWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* contentManager() const { return contentManager_; }

  // Host → page event; queued until the page's bridge script has announced itself.
  void emit(const std::string& event, const std::string& payloadJson);
  void markBridgeReady();
  void resetBridge();

  // The latest pointer button press in the window (it anchors the window manager's menu).
  GdkEvent* lastButtonPress() const { return lastPress_; }

  // Moves the window to the centre of its monitor (X11; elsewhere the window manager places it).
  bool centre(std::string& error);

 private:
  void deliver(const std::string& event, const std::string& payloadJson);

  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* contentManager_ = nullptr;
  bool bridgeReady_ = false;
  GdkEvent* lastPress_ = nullptr;
  std::deque<std::pair<std::string, std::string>> pendingEvents_;
};

}  // namespace nivra::gtk
