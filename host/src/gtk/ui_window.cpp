/*
 * Builds one UI window: a frameless GtkWindow whose only child is a WebKit view, with a user
 * content manager that injects the given scripts at document start into top documents on the UI
 * scheme and registers the bridge message handler, and then loads the configured page.
 * Host-to-page events pass through emit, which queues them until markBridgeReady and after that
 * hands each to deliver; resetBridge goes back to queuing. A capture-phase controller keeps the
 * latest button press, and the realize and map handlers apply the taskbar hint, the X11 upload
 * pool and centring.
 */
#include "gtk/ui_window.h"

#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#endif

#include "core/diagnostics.h"
#include "gtk/bridge_script.h"
#include "gtk/ui_scheme.h"
#include "gtk/x11_upload_pool.h"

namespace nivra::gtk {
namespace {

// The queue bound: once it is full, emit drops the oldest entry, so only the newest 256 events
// reach the page when the bridge becomes ready.
constexpr std::size_t kMaxPendingEvents = 256;

// Runs on realize, because the window has no surface before then; on a surface that is not X11 it
// does nothing.
void applySkipTaskbar(GtkWidget* widget, gpointer) {
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (surface && GDK_IS_X11_SURFACE(surface)) gdk_x11_surface_set_skip_taskbar_hint(GDK_X11_SURFACE(surface), TRUE);
#else
  (void)widget;
#endif
}

}  // namespace

UiWindow::UiWindow(const UiWindowConfig& config, WebKitWebContext* context, WebKitNetworkSession* session,
                   const std::vector<std::string>& topFrameScripts, WebKitWebView* relatedView)
    : label_(config.label) {
  // The manager is created first because the view takes it as a construction property; the pointer
  // is also kept for contentManager().
  contentManager_ = webkit_user_content_manager_new();
  // WebKit decides per document URL: a top document of any other scheme gets none of them.
  const char* const uiDocuments[] = {kUiDocumentPattern, nullptr};
  for (const auto& script : topFrameScripts) {
    WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, uiDocuments, nullptr);
    webkit_user_content_manager_add_script(contentManager_, userScript);
    // The manager keeps its own reference to the script, so this one is dropped.
    webkit_user_script_unref(userScript);
  }
  // The null world name registers the handler in the page's default script world, where the
  // injected scripts run.
  webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_, kBridgeHandlerName,
                                                                          nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // A related view shares its web process: the UI windows need one process between them, not one each.
  view_ = relatedView
              ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", relatedView, "user-content-manager",
                                             contentManager_, "settings", settings, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                             "user-content-manager", contentManager_, "settings", settings, nullptr));
  // The view holds the settings now, so the local reference is released.
  g_object_unref(settings);
  GdkRGBA background;
  gdk_rgba_parse(&background, config.background);
  webkit_web_view_set_background_color(view_, &background);

  window_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_default_size(window_, config.width, config.height);
  // A zero in only one dimension is requested as a zero minimum for that side.
  if (config.minWidth > 0 || config.minHeight > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(window_), config.minWidth, config.minHeight);
  }
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_child(window_, GTK_WIDGET(view_));
  // The window itself carries the page colour too, so nothing lighter shows before the first paint.
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + config.background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // Watch button presses before the web view handles them, without taking them.
  GtkEventController* presses = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
  // The handler takes a reference to each press and releases the previous one, so lastPress_
  // always owns the one it holds. It returns FALSE so the press still reaches the web view.
  g_signal_connect(presses, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, UiWindow* self) -> gboolean {
                     if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS) {
                       if (self->lastPress_) gdk_event_unref(self->lastPress_);
                       self->lastPress_ = gdk_event_ref(event);
                     }
                     return FALSE;
                   }),
                   this);
  gtk_widget_add_controller(GTK_WIDGET(window_), presses);
  if (!config.listedInTaskbar) g_signal_connect(window_, "realize", G_CALLBACK(applySkipTaskbar), nullptr);
  // Connected for every window, but keepUploadPoolAlive does its work only on the first realized
  // X11 window.
  g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) { keepUploadPoolAlive(GTK_WINDOW(widget)); }),
                   nullptr);
  if (config.centred) {
    g_signal_connect_swapped(window_, "map", G_CALLBACK(+[](UiWindow* self) {
                               std::string error;
                               // A maximized window is left where it is. A centring failure is
                               // ignored here because the window manager still places the window.
                               if (!gtk_window_is_maximized(self->window_)) self->centre(error);
                             }),
                             this);
  }

  // The page is loaded last, after every handler is connected.
  webkit_web_view_load_uri(view_, uiUrl(config.page).c_str());
}

void UiWindow::emit(const std::string& event, const std::string& payloadJson) {
  if (!bridgeReady_) {
    // Example: with 256 events queued, a 257th removes the first one before it is appended.
    if (pendingEvents_.size() == kMaxPendingEvents) pendingEvents_.pop_front();
    pendingEvents_.emplace_back(event, payloadJson);
    return;
  }
  deliver(event, payloadJson);
}

void UiWindow::markBridgeReady() {
  bridgeReady_ = true;
  while (!pendingEvents_.empty()) {
    // The pair is moved out before pop_front destroys the front element.
    auto [event, payload] = std::move(pendingEvents_.front());
    pendingEvents_.pop_front();
    deliver(event, payload);
  }
}

// Events emitted from now on are queued until the next markBridgeReady.
void UiWindow::resetBridge() { bridgeReady_ = false; }

void UiWindow::deliver(const std::string& event, const std::string& payloadJson) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payloadJson.c_str()));
  // The payload goes as a string inside the a{sv} argument, so the page's dispatch body receives
  // the JSON text unparsed. No callback is passed, so the result and any script error are ignored.
  webkit_web_view_call_async_javascript_function(view_, kDispatchEventBody, -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool UiWindow::centre(std::string& error) {
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) {
    error = "the window has no X11 surface";
    return false;
  }
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) {
    error = "no monitor for the window";
    return false;
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int width = gtk_widget_get_width(GTK_WIDGET(window_));
  int height = gtk_widget_get_height(GTK_WIDGET(window_));
  // Before the first allocation the widget size can be zero, so the configured default size is
  // used.
  if (width <= 0 || height <= 0) gtk_window_get_default_size(window_, &width, &height);
  const int scale = gdk_surface_get_scale_factor(surface);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  // Monitor geometry is in logical pixels and X coordinates are in device pixels, hence the scale.
  // Example: monitor x 0, width 1920, window 800, scale 2 gives (0 + 560) * 2 = 1120.
  XMoveWindow(xdisplay, gdk_x11_surface_get_xid(surface), (area.x + (area.width - width) / 2) * scale,
              (area.y + (area.height - height) / 2) * scale);
  // Flushed so the move reaches the X server now rather than with the next batch of requests.
  XFlush(xdisplay);
  return true;
#else
  error = "centring is not available on this window system";
  return false;
#endif
}

}  // namespace nivra::gtk
