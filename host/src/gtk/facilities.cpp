#include "gtk/facilities.h"

#include <openssl/evp.h>
#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/diagnostics.h"
#include "gtk/host_app.h"
#include "gtk/main_thread.h"

namespace nivra::gtk {
namespace {

using nlohmann::json;

// Suffix for the refusal text; forMainWindow puts "the <facility>" in front of it, for example
// "the store facility is not available to this window".
const std::string kNotForWindow = " facility is not available to this window";

// The facilities serve the main window only; any other window is told so.
bool forMainWindow(const UiWindow& window, const std::string& facility, const CommandReply& reply) {
  // Only the window whose label equals kMainWindowLabel passes. Any other window gets a failure
  // reply here, so callers must return at once when this returns false, without replying again.
  if (window.label() == kMainWindowLabel) return true;
  reply(CommandOutcome::failure("the " + facility + kNotForWindow));
  return false;
}

std::string dataDirectory(const Settings& settings) {
  // The per-user data directory with the application id appended as a subdirectory; the stores_
  // member resolves store paths under it.
  return std::string(g_get_user_data_dir()) + "/" + settings.identity.applicationId;
}

std::optional<std::string> stringArg(const json& args, const char* key) {
  const auto it = args.find(key);
  // A key that is missing and a key whose value is not a string (number, null, object) are treated
  // the same way, so callers fall back to their value_or defaults for both.
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> decodeBase64(const std::string& text) {
  // Padded base64 always comes in whole four-character groups. Any other length is refused before
  // decoding, and the empty string passes with an empty result.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock writes 3 bytes for every 4 characters and counts '=' padding as zero bytes, so
  // the buffer is sized exactly for that and the count is trimmed afterwards.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // Removes one byte per trailing '='. "TWE=" decodes to 3 bytes and becomes 2; "TQ==" decodes to
  // 3 and becomes 1.
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

json headersToJson(const HeaderList& headers) {
  json out = json::array();
  // Each header becomes a two-element [name, value] array in the original order, so repeated
  // header names survive, which a JSON object would merge.
  for (const auto& [name, value] : headers) out.push_back({name, value});
  return out;
}

#ifdef GDK_WINDOWING_X11
Display* xDisplayOf(GdkSurface* surface) {
  // Returns null for surfaces that are not on X11 (for example under Wayland), and callers use
  // that to pick their fallback.
  return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface))
                                                : nullptr;
}
#endif

json positionOf(UiWindow& w) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
#ifdef GDK_WINDOWING_X11
  // Only X11 lets a client read its global position. XTranslateCoordinates maps the surface's
  // origin to root-window coordinates.
  if (Display* display = xDisplayOf(surface)) {
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {{"x", x}, {"y", y}};
  }
#endif
  (void)surface;
  // Reached when there is no X11 surface; the page then sees the origin rather than an error.
  return {{"x", 0}, {"y", 0}};
}

int scaleOf(UiWindow& w) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
  // Before the window is realized there is no surface, so the widget's own scale factor is used
  // instead.
  return surface ? gdk_surface_get_scale_factor(surface) : gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
}

json sizeOf(GtkWidget* widget, int scale) {
  int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  // An unrealized or unallocated window reports 0×0, so its configured default size is reported
  // instead. An 800×600 window at scale 2 answers 1600×1200.
  if ((width == 0 || height == 0) && GTK_IS_WINDOW(widget)) gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
  return {{"width", width * scale}, {"height", height * scale}};
}

json monitorJson(GdkMonitor* monitor) {
  // A missing monitor becomes JSON null, which is what current-monitor sends when the window has
  // no surface yet.
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* connector = gdk_monitor_get_connector(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // The name prefers the connector, then the model, then an empty string. Geometry is given in
  // logical pixels by GDK and is multiplied by the monitor scale here.
  return {{"name", connector ? connector : (model ? model : "")},
          {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
          {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
          {"scaleFactor", scale}};
}

bool toplevelState(UiWindow& w, GdkToplevelState flag) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
  // False when the window has no surface yet or the surface is not a toplevel, so an unshown
  // window never reports itself as minimized.
  return surface && GDK_IS_TOPLEVEL(surface) && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & flag);
}

UpdaterConfig updaterConfig(const Settings& settings) {
  UpdaterConfig config;
  config.publicKey = settings.updaterPublicKey;
  config.contentCdnOrigin = settings.origins.contentCdn;
  config.currentVersion = settings.identity.version;
  config.trustedCertificatePem = settings.trustedCertificatePem;
  // The same "<executable>/<version>" user agent that the HTTP bridge is built with.
  config.userAgent = settings.identity.executable + "/" + settings.identity.version;
  // Update downloads go under the user cache directory, in "<applicationId>/updates".
  config.downloadDirectory = std::string(g_get_user_cache_dir()) + "/" + settings.identity.applicationId + "/updates";
  config.install.executable = launchedExecutablePath();
  return config;
}

// One window operation on the main thread: a JSON result, or a failure text.
using WindowOp = std::function<CommandOutcome(UiWindow&)>;

}  // namespace

// Members are built from settings in declaration order. The Updater is held by shared_ptr so that
// detached updater threads can keep it alive on their own.
Facilities::Facilities(HostApp& app, const Settings& settings)
    : app_(app),
      settings_(settings),
      http_(httpAllowList(settings.origins),
            HttpBridgeOptions{settings.trustedCertificatePem, settings.identity.executable + "/" + settings.identity.version}),
      stores_(dataDirectory(settings)),
      opener_(openerAllowList(settings.origins)),
      updater_(std::make_shared<Updater>(updaterConfig(settings))) {
  // The first start of a newly installed version removes the old executable kept beside it.
  if (finishPendingInstall(InstallPaths{launchedExecutablePath()}, settings.identity.version)) {
    // finishPendingInstall reports true only when it removed a previous executable, so this line
    // is logged once after an update.
    processDiagnostics().line("updated to version " + settings.identity.version + "; the previous executable was removed");
  }
}

void Facilities::call(UiWindow& window, const std::string& facility, const std::string& operation, const json& args,
                      std::optional<std::string> attachment, const CommandReply& reply) {
  // The main-window check comes before everything else, including the app version and unknown
  // operations, so other windows only ever see the "not available" failure.
  if (!forMainWindow(window, facility, reply)) return;
  // Arguments that are not a JSON object are replaced by an empty object, so each handler below
  // can call find and contains without type checks.
  const json& given = args.is_object() ? args : json::object();
  if (facility == "http") return callHttp(window, operation, given, reply);
  if (facility == "store") return callStore(operation, given, std::move(attachment), reply);
  if (facility == "opener") return callOpener(operation, given, reply);
  if (facility == "window") return callWindow(window, operation, given, reply);
  // The app facility has only the version operation; any other app operation falls through to the
  // unknown-operation failure at the end.
  if (facility == "app" && operation == "version") return reply(CommandOutcome::success(settings_.identity.version));
  // callProcess and callUpdater check the operation name themselves, so a wrong name still gets a
  // specific failure text.
  if (facility == "process") return callProcess(operation, reply);
  if (facility == "updater") return callUpdater(operation, given, reply);
  reply(CommandOutcome::failure("unknown facility operation " + facility + "." + operation));
}

void Facilities::callHttp(UiWindow& window, const std::string& operation, const json& args,
                          const CommandReply& reply) {
  if (operation == "cancel") {
    // The transfer is looked up by id together with the window label. A missing id becomes an
    // empty string, and the reply is success whatever cancel found.
    http_.cancel(stringArg(args, "id").value_or(""), window.label());
    return reply(CommandOutcome::success());
  }
  if (operation == "ack") {
    const auto received = args.find("received");
    // is_number_unsigned rejects negative, fractional and string values, so acknowledge only ever
    // receives a whole byte count.
    if (received == args.end() || !received->is_number_unsigned()) {
      return reply(CommandOutcome::failure("http.ack needs a whole number `received`"));
    }
    http_.acknowledge(stringArg(args, "id").value_or(""), window.label(), received->get<std::uint64_t>());
    return reply(CommandOutcome::success());
  }
  // Any operation other than cancel, ack and send is refused here, before any request is built.
  if (operation != "send") return reply(CommandOutcome::failure("unknown facility operation http." + operation));
  HttpRequest request;
  request.method = stringArg(args, "method").value_or("GET");
  request.url = stringArg(args, "url").value_or("");
  const std::string redirect = stringArg(args, "redirect").value_or("follow");
  // Missing redirect means "follow". Only "error", "manual" and "follow" are accepted; any other
  // text refuses the request.
  if (redirect == "error") request.redirect = RedirectMode::Error;
  else if (redirect == "manual") request.redirect = RedirectMode::Manual;
  else if (redirect != "follow") return reply(CommandOutcome::failure("HTTP request refused: unknown redirect mode"));
  const auto flow = args.find("flowControl");
  // Flow control is on only for a literal JSON true; a missing value or a value of any other type
  // turns it off.
  request.flowControl = flow != args.end() && flow->is_boolean() && flow->get<bool>();
  if (const auto headers = args.find("headers"); headers != args.end() && headers->is_array()) {
    for (const auto& pair : *headers) {
      // Malformed header entries (not a pair, or not both strings) are skipped silently rather
      // than failing the request.
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
        request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
  }
  // A text body takes precedence; bodyBase64 is read only when "body" is absent or not a string.
  // With neither, the request has no body.
  if (const auto body = stringArg(args, "body")) {
    request.body = *body;
  } else if (const auto encoded = stringArg(args, "bodyBase64")) {
    const auto decoded = decodeBase64(*encoded);
    if (!decoded) return reply(CommandOutcome::failure("HTTP request refused: the body is not valid base64"));
    request.body = *decoded;
  }
  // The id is shared between this frame, start() and onHead, so it outlives this call while the
  // transfer thread still holds the callback.
  auto id = std::make_shared<std::string>();
  auto onHead = [reply, id](const std::optional<HttpHead>& head, const std::string& error) {
    // With no head, the transfer failed before a response arrived, and the error text becomes the
    // reply.
    if (!head) return reply(CommandOutcome::failure(error));
    reply(CommandOutcome::success({{"id", *id},
                                   {"status", head->status},
                                   {"statusText", head->statusText},
                                   {"url", head->url},
                                   {"headers", headersToJson(head->headers)}}));
  };
  // The id is known before the transfer thread can report its head: it is set inside start().
  if (const auto refused = http_.start(window.label(), std::move(request), onHead, id.get())) {
    // A non-empty result from start() means the request never began, so onHead will not run and
    // this is the only reply for the call.
    processDiagnostics().line("HTTP bridge refused a URL outside its allow-list");
    reply(CommandOutcome::failure(*refused));
  }
}

void Facilities::callStore(const std::string& operation, const json& args, std::optional<std::string> attachment,
                           const CommandReply& reply) {
  // The lambda is mutable so that the captured attachment can be moved into runStore instead of
  // copied a second time.
  storeQueue_.post([this, operation, args, attachment = std::move(attachment), reply]() mutable {
    runStore(operation, args, std::move(attachment), reply);
  });
}

void Facilities::callStoreLoading(UiWindow& window, const std::string& operation, const json& args,
                                  std::function<std::string()> loadAttachment, const CommandReply& reply) {
  // This entry point does its own main-window check because it does not go through call().
  if (!forMainWindow(window, "store", reply)) return;
  storeQueue_.post([this, operation, args, loadAttachment = std::move(loadAttachment), reply] {
    std::optional<std::string> attachment;
    try {
      // The attachment is loaded on the store queue rather than by the caller. A loader that
      // throws becomes a failure reply, and no store operation runs.
      attachment = loadAttachment();
    } catch (const std::exception& e) {
      return reply(CommandOutcome::failure(e.what()));
    }
    // Arguments are normalized to an object here, as call() does for the other store path.
    runStore(operation, args.is_object() ? args : json::object(), std::move(attachment), reply);
  });
}

void Facilities::readStoreText(UiWindow& window, const json& args, std::function<void(std::string_view)> useText,
                               const CommandReply& reply) {
  if (!forMainWindow(window, "store", reply)) return;
  storeQueue_.post([this, args, useText = std::move(useText), reply] {
    // useText lives in the lambda's captures for the whole runStore call, so the pointer passed to
    // it stays valid while it is used.
    runStore("get-text", args.is_object() ? args : json::object(), std::nullopt, reply, &useText);
  });
}

void Facilities::runStore(const std::string& operation, const json& args, std::optional<std::string> attachment,
                          const CommandReply& reply, const std::function<void(std::string_view)>* useText) {
  // A missing path becomes the empty string and is looked up like any other path.
  const std::string path = stringArg(args, "path").value_or("");
  try {
    if (operation == "load") {
      // Auto-save defaults to 100 ms. false turns it off, and a number of zero or more sets it in
      // whole milliseconds (250.7 becomes 250). true, a negative number or any other type keeps
      // the default.
      std::optional<std::chrono::milliseconds> autoSave = std::chrono::milliseconds(100);
      if (const auto it = args.find("autoSave"); it != args.end()) {
        if (it->is_boolean() && !it->get<bool>()) autoSave.reset();
        else if (it->is_number() && it->get<double>() >= 0) autoSave = std::chrono::milliseconds(it->get<long long>());
      }
      // Defaults other than an object are ignored and replaced by an empty object.
      const json defaults = args.contains("defaults") && args.at("defaults").is_object() ? args.at("defaults") : json::object();
      try {
        stores_.load(path, defaults, autoSave);
      } catch (const std::invalid_argument& e) {
        // Load failures are reported in two forms: std::invalid_argument gets one text, and any
        // other exception gets a text that includes the path.
        return reply(CommandOutcome::failure(std::string("无法打开存储文件：") + e.what()));
      } catch (const std::exception& e) {
        return reply(CommandOutcome::failure("无法读取存储文件 " + path + "：" + e.what()));
      }
      return reply(CommandOutcome::success({{"path", path}}));
    }
    if (operation == "get-store") {
      // Answers { path } when the store is loaded and null otherwise; this is a query, not a
      // failure.
      return reply(CommandOutcome::success(stores_.find(path) ? json{{"path", path}} : json(nullptr)));
    }
    const auto store = stores_.find(path);
    // Every operation below this point needs a store that was already opened with "load".
    if (!store) return reply(CommandOutcome::failure("the store " + path + " is not loaded"));
    const std::string key = stringArg(args, "key").value_or("");
    const bool needsKey = operation == "get" || operation == "set" || operation == "has" || operation == "delete" ||
                          operation == "get-text" || operation == "set-text";
    // Only the presence of "key" is checked. A key that is not a string passes and is used as the
    // empty string.
    if (needsKey && !args.contains("key")) return reply(CommandOutcome::failure("the store operation needs a key"));
    if (operation == "get-text") {
      // When useText is given and withText reports true, no reply is sent from here. When it
      // reports false, an empty success is sent.
      if (useText) return store->withText(key, *useText) ? void() : reply(CommandOutcome::success());
      auto text = store->getText(key);
      // Without useText, the text is returned as a binary outcome, or as an empty success when
      // there is no text for the key.
      return reply(text ? CommandOutcome::binary(std::move(text)) : CommandOutcome::success());
    }
    if (operation == "set-text") {
      if (!attachment) return reply(CommandOutcome::failure("store.set-text needs the text beside its arguments"));
      // refusedStoreText can reject the text with a reason, in which case the store is left
      // unchanged.
      if (const auto refused = refusedStoreText(*attachment)) return reply(CommandOutcome::failure(*refused));
      // The text is stored as a JSON string value.
      store->set(key, json(std::move(*attachment)));
      const auto save = args.find("save");
      // The store is written to disk only when save is literally true. If that write fails, the
      // value stays set in memory and the reply is a failure.
      if (save != args.end() && save->is_boolean() && save->get<bool>()) {
        try {
          store->save();
        } catch (const std::exception& e) {
          return reply(CommandOutcome::failure("无法保存存储文件 " + path + "：" + e.what()));
        }
      }
      return reply(CommandOutcome::success());
    }
    if (operation == "get") {
      const auto value = store->get(key);
      // value_or(nullptr) cannot tell a stored null from a missing key, so "exists" carries that
      // difference.
      return reply(CommandOutcome::success({{"exists", value.has_value()}, {"value", value.value_or(nullptr)}}));
    }
    if (operation == "set") {
      // A missing "value" stores JSON null; the key is still created.
      store->set(key, args.contains("value") ? args.at("value") : json(nullptr));
      return reply(CommandOutcome::success());
    }
    if (operation == "has") return reply(CommandOutcome::success(store->has(key)));
    if (operation == "delete") return reply(CommandOutcome::success(store->remove(key)));
    // The comma operator runs clear() and then sends the reply, so the reply follows the change.
    if (operation == "clear") return store->clear(), reply(CommandOutcome::success());
    if (operation == "reset") return store->reset(), reply(CommandOutcome::success());
    if (operation == "keys") return reply(CommandOutcome::success(store->keys()));
    if (operation == "values") return reply(CommandOutcome::success(store->values()));
    if (operation == "entries") return reply(CommandOutcome::success(store->entries()));
    if (operation == "length") return reply(CommandOutcome::success(store->length()));
    if (operation == "reload") {
      try {
        store->reload();
      } catch (const std::exception& e) {
        return reply(CommandOutcome::failure("无法读取存储文件 " + path + "：" + e.what()));
      }
      return reply(CommandOutcome::success());
    }
    if (operation == "save") {
      try {
        store->save();
      } catch (const std::exception& e) {
        return reply(CommandOutcome::failure("无法保存存储文件 " + path + "：" + e.what()));
      }
      return reply(CommandOutcome::success());
    }
  } catch (const std::exception& e) {
    // Any exception not caught by the narrower handlers above becomes one generic failure, so
    // every operation sends a reply.
    return reply(CommandOutcome::failure(std::string("store operation failed: ") + e.what()));
  }
  // Reached only when the operation name matched none of the branches above.
  reply(CommandOutcome::failure("unknown facility operation store." + operation));
}

void Facilities::callOpener(const std::string& operation, const json& args, const CommandReply& reply) {
  if (operation != "open-url") return reply(CommandOutcome::failure("unknown facility operation opener." + operation));
  const std::string url = stringArg(args, "url").value_or("");
  const auto parsed = parseUrl(url);
  // The URL must parse, use http or https, and pass the opener allow-list. Any failure gets the
  // same refusal text.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !opener_.admits(*parsed)) {
    processDiagnostics().line("the URL opener refused a URL outside its allow-list");
    return reply(CommandOutcome::failure("打开外部链接失败：地址不在允许范围内"));
  }
#ifdef NIVRA_TEST_HOOKS
  // In test builds, an environment variable redirects accepted URLs to a log file instead of
  // launching them.
  if (const char* log = std::getenv("NIVRA_TEST_OPENER_LOG")) {
    std::ofstream(log, std::ios::app) << parsed->text << "\n";
    return reply(CommandOutcome::success());
  }
#endif
  // The launch is posted to the main thread with the normalized parsed text, not the raw input
  // string.
  postToMainThread([target = parsed->text, reply] {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) return reply(CommandOutcome::success());
    const std::string text = std::string("打开外部链接失败：") + (error ? error->message : "unknown error");
    // GLib leaves error null only if the launch failed without setting it; the fallback text
    // covers that case.
    if (error) g_error_free(error);
    reply(CommandOutcome::failure(text));
  });
}

void Facilities::callWindow(UiWindow& window, const std::string& operation, const json& args,
                            const CommandReply& reply) {
  // The label is copied rather than holding a reference to the window, because the window can be
  // destroyed before the posted work runs.
  const std::string label = window.label();
  WindowOp op;
  // Inner and outer sizes are not told apart here: both report the window widget's size.
  if (operation == "inner-size" || operation == "outer-size") {
    op = [](UiWindow& w) { return CommandOutcome::success(sizeOf(GTK_WIDGET(w.window()), scaleOf(w))); };
  } else if (operation == "inner-position" || operation == "outer-position") {
    // Inner and outer positions are also the same value, taken from positionOf.
    op = [](UiWindow& w) {
      json p = positionOf(w);
      return CommandOutcome::success(p);
    };
  } else if (operation == "scale-factor") {
    op = [](UiWindow& w) { return CommandOutcome::success(scaleOf(w)); };
  } else if (operation == "is-maximized") {
    op = [](UiWindow& w) { return CommandOutcome::success(bool(gtk_window_is_maximized(w.window()))); };
  } else if (operation == "is-minimized") {
    op = [](UiWindow& w) { return CommandOutcome::success(toplevelState(w, GDK_TOPLEVEL_STATE_MINIMIZED)); };
  } else if (operation == "is-fullscreen") {
    op = [](UiWindow& w) { return CommandOutcome::success(bool(gtk_window_is_fullscreen(w.window()))); };
  } else if (operation == "is-focused") {
    op = [](UiWindow& w) { return CommandOutcome::success(bool(gtk_window_is_active(w.window()))); };
  } else if (operation == "is-visible") {
    op = [](UiWindow& w) { return CommandOutcome::success(bool(gtk_widget_get_visible(GTK_WIDGET(w.window())))); };
  } else if (operation == "is-decorated") {
    op = [](UiWindow& w) { return CommandOutcome::success(bool(gtk_window_get_decorated(w.window()))); };
  } else if (operation == "is-resizable") {
    op = [](UiWindow& w) { return CommandOutcome::success(bool(gtk_window_get_resizable(w.window()))); };
  } else if (operation == "title") {
    op = [](UiWindow& w) {
      const char* title = gtk_window_get_title(w.window());
      return CommandOutcome::success(title ? title : "");
    };
  } else if (operation == "theme") {
    op = [](UiWindow&) {
      gboolean preferDark = FALSE;
      gchar* themeName = nullptr;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                   &themeName, nullptr);
      // Dark when the prefer-dark setting is on or the theme name ends in "-dark", for example
      // "Adwaita-dark".
      const bool dark = preferDark || (themeName && g_str_has_suffix(themeName, "-dark"));
      g_free(themeName);
      return CommandOutcome::success(dark ? "dark" : "light");
    };
  } else if (operation == "current-monitor") {
    op = [](UiWindow& w) {
      GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
      GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface) : nullptr;
      return CommandOutcome::success(monitorJson(monitor));
    };
  } else if (operation == "primary-monitor" || operation == "available-monitors") {
    const bool all = operation == "available-monitors";
    op = [all](UiWindow&) {
      // The monitor list is read on the main thread at the time of the call, so it reflects
      // monitors added or removed since startup.
      GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
      json list = json::array();
      for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
        list.push_back(monitorJson(monitor));
        // g_list_model_get_item returns a new reference, which is released once the monitor has
        // been turned into JSON.
        g_object_unref(monitor);
      }
      if (all) return CommandOutcome::success(list);
      // The primary monitor is taken to be the first one in the list; with no monitors the answer
      // is null.
      return CommandOutcome::success(list.empty() ? json(nullptr) : list.front());
    };
  } else if (operation == "cursor-position") {
    op = [](UiWindow& w) {
#ifdef GDK_WINDOWING_X11
      GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
      if (Display* display = xDisplayOf(surface)) {
        ::Window root, child;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        // The root-relative coordinates are returned. The window-relative x and y and the button
        // mask are filled in but unused.
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
        return CommandOutcome::success({{"x", rootX}, {"y", rootY}});
      }
#endif
      (void)w;
      // On non-X11 window systems this is reported as a failure, unlike positionOf, which answers
      // the origin.
      return CommandOutcome::failure("the cursor position is not available on this window system");
    };
  } else if (operation == "webview-size") {
    op = [](UiWindow& w) { return CommandOutcome::success(sizeOf(GTK_WIDGET(w.view()), scaleOf(w))); };
  } else if (operation == "webview-position") {
    // The web view is reported at the window's origin without asking GTK.
    op = [](UiWindow&) { return CommandOutcome::success({{"x", 0}, {"y", 0}}); };
  } else if (operation == "minimize") {
    op = [](UiWindow& w) {
      gtk_window_minimize(w.window());
      return CommandOutcome::success();
    };
  } else if (operation == "toggle-maximize") {
    op = [](UiWindow& w) {
      if (gtk_window_is_maximized(w.window())) gtk_window_unmaximize(w.window());
      else gtk_window_maximize(w.window());
      return CommandOutcome::success();
    };
  } else if (operation == "close") {
    op = [](UiWindow& w) {
      gtk_window_close(w.window());
      return CommandOutcome::success();
    };
  } else if (operation == "set-fullscreen") {
    // The argument is checked before anything is posted, so a bad call fails at once and nothing
    // runs on the main thread.
    const auto value = args.find("fullscreen");
    if (value == args.end() || !value->is_boolean()) {
      return reply(CommandOutcome::failure("window.set-fullscreen needs a boolean `fullscreen`"));
    }
    const bool fullscreen = value->get<bool>();
    op = [fullscreen](UiWindow& w) {
      if (fullscreen) gtk_window_fullscreen(w.window());
      else gtk_window_unfullscreen(w.window());
      return CommandOutcome::success();
    };
  } else if (operation == "start-dragging") {
    op = [](UiWindow& w) {
      GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
      // A move needs a realized toplevel surface; before the window is shown there is none.
      if (!surface || !GDK_IS_TOPLEVEL(surface)) return CommandOutcome::failure("the window is not shown");
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_surface_get_display(surface)));
      double x = 0, y = 0;
      gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
      // The move starts from the pointer's current position on the surface, with the primary
      // button and the current time.
      gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
      return CommandOutcome::success();
    };
  } else {
    // Unknown operations are refused here, so only a built op is ever posted.
    return reply(CommandOutcome::failure("unknown facility operation window." + operation));
  }
  postToMainThread([this, label, op = std::move(op), reply] {
    // The window is looked up again by label on the main thread. If it closed in the meantime, the
    // reply says so instead of using a stale reference.
    UiWindow* target = app_.findWindow(label);
    reply(target ? op(*target) : CommandOutcome::failure("the window no longer exists"));
  });
}

void Facilities::callProcess(const std::string& operation, const CommandReply& reply) {
  if (operation != "restart") return reply(CommandOutcome::failure("unknown facility operation process." + operation));
  postToMainThread([this, reply] {
    std::string error;
    // Only a failed restart sends a reply; it carries the error text that restart filled in.
    if (!app_.restart(error)) reply(CommandOutcome::failure("无法重新启动应用：" + error));
    // On success the process is about to end; the page never sees an answer.
  });
}

void Facilities::callUpdater(const std::string& operation, const json& args, const CommandReply& reply) {
  const std::string handle = stringArg(args, "handle").value_or("");
  if (operation == "cancel" || operation == "close") {
    // cancel and close always answer success, whether or not the handle is known to the updater.
    if (operation == "cancel") updater_->cancel(handle);
    else updater_->close(handle);
    return reply(CommandOutcome::success());
  }
  const bool known = operation == "check" || operation == "download" || operation == "install" ||
                     operation == "download-and-install";
  if (!known) return reply(CommandOutcome::failure("unknown facility operation updater." + operation));
  // Only check can run without a handle; the other three updater operations need one.
  if (operation != "check" && handle.empty()) return reply(CommandOutcome::failure("updater." + operation + " needs a `handle`"));
  // Progress goes to the page as events carrying the handle, so a page follows its own update only.
  HostApp* app = &app_;
  UpdateProgress progress = [app, handle](const json& event) {
    json payload = event;
    payload["handle"] = handle;
    // Progress goes out through the app's emit, with the handle added to each event payload.
    app->emit("nivra://updater/progress", payload);
  };
  // Network and file work blocks: it runs on a thread of its own, and always answers.
  std::thread([updater = updater_, operation, handle, progress, reply] {
    CommandOutcome outcome;
    try {
      if (operation == "check") outcome = updater->check();
      else if (operation == "download") outcome = updater->download(handle, progress);
      else if (operation == "install") outcome = updater->install(handle);
      else outcome = updater->downloadAndInstall(handle, progress);
    } catch (const std::exception& e) {
      // An exception is turned into a failure outcome, so the reply below is sent in every case.
      outcome = CommandOutcome::failure(std::string("更新失败：") + e.what());
    }
    // Failed outcomes are also written to the process diagnostics, tagged with the operation name.
    if (!outcome.ok) processDiagnostics().line("updater." + operation + ": " + outcome.error);
    reply(std::move(outcome));
  }).detach();
}

void Facilities::attachWindowEvents(UiWindow& window) {
  // The window pointer is the signal data, passed as the handlers' first argument by the swapped
  // connections.
  UiWindow* w = &window;
  g_signal_connect_swapped(window.window(), "notify::is-active", G_CALLBACK(+[](UiWindow* self) {
                             // The payload is the JSON text "true" or "false", read again from the
                             // window when the notification arrives.
                             self->emit("nivra://window/focus-changed", gtk_window_is_active(self->window()) ? "true" : "false");
                           }),
                           w);
  g_signal_connect_swapped(window.window(), "notify::maximized", G_CALLBACK(+[](UiWindow* self) {
                             self->emit("nivra://window/maximized-changed",
                                        gtk_window_is_maximized(self->window()) ? "true" : "false");
                           }),
                           w);
  g_signal_connect_swapped(window.window(), "notify::fullscreened", G_CALLBACK(+[](UiWindow* self) {
                             self->emit("nivra://window/fullscreen-changed",
                                        gtk_window_is_fullscreen(self->window()) ? "true" : "false");
                           }),
                           w);
  // The surface exists only after the window is realized, so its layout and scale signals are
  // connected from the realize handler.
  g_signal_connect_swapped(window.window(), "realize", G_CALLBACK(+[](UiWindow* self) {
                             GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(self->window()));
                             g_signal_connect_swapped(surface, "layout", G_CALLBACK(+[](UiWindow* s, int width, int height) {
                                                        // The layout size is in logical pixels and is
                                                        // multiplied by the current scale: 800×600 at scale
                                                        // 2 is sent as 1600×1200.
                                                        const int scale = scaleOf(*s);
                                                        s->emit("nivra://window/resized",
                                                                json{{"width", width * scale}, {"height", height * scale}}.dump());
                                                      }),
                                                      self);
                             g_signal_connect_swapped(surface, "notify::scale-factor", G_CALLBACK(+[](UiWindow* s) {
                                                        // The new scale factor is sent as plain decimal
                                                        // text, for example "2".
                                                        s->emit("nivra://window/scale-factor-changed",
                                                                std::to_string(scaleOf(*s)));
                                                      }),
                                                      self);
                           }),
                           w);
}

}  // namespace nivra::gtk
