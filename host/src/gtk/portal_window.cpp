#include "gtk/portal_window.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/diagnostics.h"
#include "gtk/main_thread.h"

namespace nivra::gtk {

struct GtkPortalWindows::Window {
  GtkPortalWindows* owner = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<std::optional<std::string>(const std::string&)> newWindow;
};

namespace {

using Window = GtkPortalWindows::Window;

// A page asked for a new window (window.open or a link with a target). None is ever created;
// the window's own rule may turn the request into a navigation of this window.
void handleNewWindowRequest(Window& w, WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !w.newWindow) return;
  if (const auto target = w.newWindow(uri)) webkit_web_view_load_uri(w.view, target->c_str());
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, Window* w) {
  handleNewWindowRequest(*w, action);
  return nullptr;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, Window* w) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  handleNewWindowRequest(*w, webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

bool ensureDirectory(const std::string& path, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  return true;
}

}  // namespace

GtkPortalWindows::GtkPortalWindows(const Settings& settings, std::function<GtkApplication*()> application,
                                   AsyncMutex::Dispatch dispatch)
    : settings_(settings), application_(std::move(application)), dispatch_(std::move(dispatch)) {}

GtkPortalWindows::~GtkPortalWindows() = default;

bool GtkPortalWindows::exists(const std::string& label) {
  return runOnMainThread<bool>([this, label] { return windows_.count(label) != 0; });
}

PortalError GtkPortalWindows::withWindow(const std::string& label, const std::function<void(GtkWindow*)>& work) {
  return runOnMainThread<PortalError>([this, label, &work]() -> PortalError {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return "window " + label + " not found";
    work(it->second->window);
    return std::nullopt;
  });
}

PortalError GtkPortalWindows::requestClose(const std::string& label) {
  return runOnMainThread<PortalError>([this, label]() -> PortalError {
    if (!windows_.count(label)) return "window " + label + " not found";
    // Closing happens on a later turn of the main loop; the window leaves the lookup when it is
    // destroyed.
    postToMainThread([this, label] {
      const auto it = windows_.find(label);
      if (it != windows_.end()) gtk_window_close(it->second->window);
    });
    return std::nullopt;
  });
}

PortalError GtkPortalWindows::unminimize(const std::string& label) {
  return withWindow(label, [](GtkWindow* w) { gtk_window_unminimize(w); });
}
PortalError GtkPortalWindows::show(const std::string& label) {
  return withWindow(label, [](GtkWindow* w) { gtk_widget_set_visible(GTK_WIDGET(w), TRUE); });
}
PortalError GtkPortalWindows::maximize(const std::string& label) {
  return withWindow(label, [](GtkWindow* w) { gtk_window_maximize(w); });
}
PortalError GtkPortalWindows::setTitle(const std::string& label, const std::string& title) {
  return withWindow(label, [&title](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}
PortalError GtkPortalWindows::focus(const std::string& label) {
  return withWindow(label, [](GtkWindow* w) { gtk_window_present(w); });
}

std::optional<std::string> GtkPortalWindows::applicationDataDirectory(std::string& error) {
  const char* base = g_get_user_data_dir();
  if (!base || !g_path_is_absolute(base)) {
    error = "the user data folder is not an absolute path";
    return std::nullopt;
  }
  return (std::filesystem::path(base) / settings_.identity.applicationId).string();
}

void GtkPortalWindows::after(std::chrono::milliseconds delay, std::function<void()> task) {
  struct Pending {
    AsyncMutex::Dispatch dispatch;
    std::function<void()> task;
  };
  auto* pending = new Pending{dispatch_, std::move(task)};
  // The timer runs on the main loop; the task itself goes back to a worker.
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                     [](gpointer data) -> gboolean {
                       auto* p = static_cast<Pending*>(data);
                       p->dispatch(std::move(p->task));
                       return G_SOURCE_REMOVE;
                     },
                     pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

std::chrono::steady_clock::time_point GtkPortalWindows::now() { return std::chrono::steady_clock::now(); }

WebKitNetworkSession* GtkPortalWindows::newSession(const std::string& dataDirectory, const std::string& cacheDirectory) {
  WebKitNetworkSession* session = webkit_network_session_new(dataDirectory.c_str(), cacheDirectory.c_str());
  // Cookies reach the disk only with persistent storage switched on.
  const std::string cookies = (std::filesystem::path(dataDirectory) / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  if (!settings_.trustedCertificatePem.empty()) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(settings_.trustedCertificatePem.c_str(), -1, &error);
    if (certificate) {
      webkit_network_session_allow_tls_certificate_for_host(session, certificate, "127.0.0.1");
      g_object_unref(certificate);
    } else {
      g_error_free(error);
    }
  }
  return session;
}

WebKitNetworkSession* GtkPortalWindows::sessionFor(const std::optional<std::string>& profileDirectory,
                                                   std::string& error) {
  const std::string key = profileDirectory.value_or("");
  if (const auto it = sessions_.find(key); it != sessions_.end()) return it->second;
  std::string data, cache;
  if (profileDirectory) {
    data = (std::filesystem::path(*profileDirectory) / "data").string();
    cache = (std::filesystem::path(*profileDirectory) / "cache").string();
  } else {
    // The shared profile of windows opened without an employee's scope; never the UI's own.
    const auto appData = applicationDataDirectory(error);
    if (!appData) return nullptr;
    data = (std::filesystem::path(*appData) / "portal-webview" / "data").string();
    cache = (std::filesystem::path(g_get_user_cache_dir()) / settings_.identity.applicationId / "portal-webview").string();
  }
  if (!ensureDirectory(data, error) || !ensureDirectory(cache, error)) return nullptr;
  // One session per folder for the life of the process: a window reopened for the same
  // employee finds the same session instead of a second one writing the same files.
  WebKitNetworkSession* session = newSession(data, cache);
  sessions_[key] = session;
  return session;
}

PortalError GtkPortalWindows::create(const PortalWindowSpec& spec) {
  return runOnMainThread<PortalError>([this, &spec] { return createOnMainThread(spec); });
}

PortalError GtkPortalWindows::createOnMainThread(const PortalWindowSpec& spec) {
  if (windows_.count(spec.label)) return "a window labelled " + spec.label + " already exists";
  std::string error;
  WebKitNetworkSession* session = sessionFor(spec.profileDirectory, error);
  if (!session) return error;
  if (!context_) {
    // A web context of their own: the UI scheme and its files do not exist for these pages.
    context_ = webkit_web_context_new();
    attachTestProbe();
  }

  // A content manager with no message handler: there is no bridge to reach, in any frame.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (spec.initScript) {
    WebKitUserScript* script = webkit_user_script_new(spec.initScript->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "network-session", session,
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  auto window = std::make_unique<Window>();
  window->owner = this;
  window->label = spec.label;
  window->view = WEBKIT_WEB_VIEW(g_object_ref(view));  // held until the window's destroy handler is done with it
  window->newWindow = spec.newWindow;
  window->window = GTK_WINDOW(gtk_window_new());
  if (GtkApplication* app = application_ ? application_() : nullptr) gtk_window_set_application(window->window, app);
  gtk_window_set_title(window->window, spec.title.c_str());
  gtk_window_set_default_size(window->window, spec.width, spec.height);
  gtk_widget_set_size_request(GTK_WIDGET(window->window), spec.minWidth, spec.minHeight);
  gtk_window_set_child(window->window, GTK_WIDGET(view));
  if (spec.background) {
    GdkRGBA colour;
    if (gdk_rgba_parse(&colour, spec.background->c_str())) webkit_web_view_set_background_color(view, &colour);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + *spec.background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window->window)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  Window* raw = window.get();
  g_signal_connect(view, "create", G_CALLBACK(onCreate), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), raw);
  g_signal_connect_swapped(window->window, "destroy", G_CALLBACK(+[](Window* w) {
                             // Erasing destroys `w`: take what is needed first, and let no late
                             // signal of the view reach it.
                             g_signal_handlers_disconnect_by_data(w->view, w);
                             g_object_unref(w->view);
                             GtkPortalWindows* owner = w->owner;
                             const std::string label = w->label;
                             owner->windows_.erase(label);
                           }),
                           raw);
  windows_[spec.label] = std::move(window);

  webkit_web_view_load_uri(view, spec.url.c_str());
  gtk_window_maximize(raw->window);
  gtk_window_present(raw->window);
  return std::nullopt;
}

#ifdef NIVRA_TEST_HOOKS
// Test builds only: runs "<n>.js" files from NIVRA_TEST_PORTAL_PROBE_DIR, in order, in the portal
// window named on the file's first line ("// ai-pai-design"), and prints
// "[portal-probe <n>] <result>". Host to page only: the page gains no way to reach the host.
void GtkPortalWindows::attachTestProbe() {
  const char* folder = std::getenv("NIVRA_TEST_PORTAL_PROBE_DIR");
  if (!folder) return;
  struct Probe {
    GtkPortalWindows* self;
    std::string folder;
    int next = 1;
    bool running = false;
  };
  g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* probe = static_cast<Probe*>(data);
    if (probe->running) return G_SOURCE_CONTINUE;
    std::ifstream in(probe->folder + "/" + std::to_string(probe->next) + ".js");
    if (!in) return G_SOURCE_CONTINUE;
    std::string first;
    std::getline(in, first);
    std::stringstream body;
    body << in.rdbuf();
    const std::string label = first.size() > 3 ? first.substr(3) : "";
    const auto it = probe->self->windows_.find(label);
    if (it == probe->self->windows_.end()) {
      std::printf("[portal-probe %d-error] no window %s\n", probe->next, label.c_str());
      std::fflush(stdout);
      ++probe->next;
      return G_SOURCE_CONTINUE;
    }
    probe->running = true;
    webkit_web_view_call_async_javascript_function(
        it->second->view, body.str().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* probe = static_cast<Probe*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::printf("[portal-probe %d-error] %s\n", probe->next, error ? error->message : "unknown");
            if (error) g_error_free(error);
          } else {
            gchar* json = jsc_value_to_json(value, 0);
            std::printf("[portal-probe %d] %s\n", probe->next, json ? json : "null");
            g_free(json);
            g_object_unref(value);
          }
          std::fflush(stdout);
          ++probe->next;
          probe->running = false;
        },
        probe);
    return G_SOURCE_CONTINUE;
  }, new Probe{this, folder});
}
#else
void GtkPortalWindows::attachTestProbe() {}
#endif

}  // namespace nivra::gtk
