/*
 * Runs the GTK application. Construction builds the command table and services. Activation creates
 * the WebKit network session and context, registers the UI scheme and opens the splash and the
 * hidden main window. Each window's bridge messages go through `onBridgeMessage`, which checks the
 * launch secret and passes commands to the command table and facility calls to Facilities;
 * requests from the web process extension go through `onExtensionMessage` with the same checks.
 * Outcomes can arrive on any thread and are delivered on the main thread by `replyOnMainThread`.
 * Navigation handlers keep each window's top frame on the UI scheme, and WebKit's own downloads
 * are cancelled.
 */
#include "gtk/host_app.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/diagnostics.h"
#include "core/download_commands.h"
#include "core/host_commands.h"
#include "core/json_strict.h"
#include "core/kv_store.h"
#include "core/portal_resources.h"
#include "core/secure_refresh_token.h"
#include "core/updater_install.h"
#include "core/web_portal_window.h"
#include "gtk/bridge_script.h"
#include "gtk/gtk_save_dialog.h"
#include "gtk/gtk_startup_windows.h"
#include "gtk/main_thread.h"
#include "gtk/http_body_channel.h"
#include "gtk/http_body_stream.h"
#include "gtk/linux_titlebar.h"
#include "gtk/page_scripts.h"
#include "gtk/store_text_channel.h"
#include "gtk/ui_scheme.h"
#include "core/text.h"

namespace nivra::gtk {
namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ; a length mismatch returns early and
// so reveals only the length.
bool sameSecret(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// Replies are WebKit calls: they must happen on the main thread, exactly once.
void replyOnMainThread(WebKitScriptMessageReply* reply, JSCContext* js, const CommandOutcome& outcome) {
  // Encoding runs on the calling thread and only the WebKit calls are posted. The posted task
  // drops the reply and context references the caller took.
  auto encoded = encodeOutcome(outcome);
  postToMainThread([reply, js, ok = encoded.ok, text = std::move(encoded.text), large = std::move(encoded.bytes)]() mutable {
    if (ok && large) {
      // A large text answers as a one-element array holding the JavaScript string made from its
      // bytes: no JSON escaping here and no JSON parsing in the page.
      auto* keep = new std::shared_ptr<const std::string>(std::move(large));
      GBytes* data = g_bytes_new_with_free_func((*keep)->data(), (*keep)->size(),
                                                [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                                keep);
      JSCValue* string = jsc_value_new_string_from_bytes(js, data);
      g_bytes_unref(data);
      JSCValue* value = jsc_value_new_array(js, G_TYPE_NONE);
      jsc_value_object_set_property_at_index(value, 0, string);
      g_object_unref(string);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else if (ok) {
      // From the bytes with their length: no scan for the end, and about half the time of
      // building the string from a C string for replies of many megabytes (store values).
      // The bytes own their text, so its lifetime does not hang on whether JavaScriptCore keeps them.
      auto* owned = new std::string(std::move(text));
      GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                 [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
      JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      // A failed outcome answers with its text as the reply's error message.
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
}

// Whether a JavaScript string has a UTF-8 form: no UTF-16 surrogate without its partner.
bool isWellFormedText(JSCValue* text) {
  // Calls the string's own isWellFormed method; anything other than a boolean true counts as not
  // well formed, so such text is refused rather than altered.
  JSCValue* answer = jsc_value_object_invoke_method(text, "isWellFormed", G_TYPE_NONE);
  const bool wellFormed = answer && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
  if (answer) g_object_unref(answer);
  return wellFormed;
}

bool isWebOrInternalUrl(std::string_view uri) {
  return isUiUrl(uri) || startsWith(uri, "https://") || startsWith(uri, "about:") || startsWith(uri, "blob:");
}

gboolean decideUiNavigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Requests for a new window are dropped outright.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response and other decisions keep WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only UI, https:, about: and blob: URLs go on; a mailto: or a plain http: link, for example, is
  // ignored here. FALSE leaves an allowed navigation to WebKit's default handling.
  if (!uri || !isWebOrInternalUrl(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void keepTopFrameOnUi(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Checked when a load starts and after each redirect, so a redirect away from the UI scheme is
  // stopped too.
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && !isUiUrl(uri)) {
    processDiagnostics().line("stopped a UI window from leaving the UI scheme");
    webkit_web_view_stop_loading(view);
  }
}

// Returning null from the create signal means WebKit opens no new view.
gboolean refuseNewWebView(WebKitWebView*, WebKitNavigationAction*, gpointer) { return FALSE; }

// The host saves files only through its own checked download commands; WebKit's download
// machinery (a link with a download attribute, an attachment response) never writes a file.
void cancelWebKitDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  // Cancelled twice: at once here, and again if WebKit still asks for a destination, where TRUE
  // means the handler decided and no destination is set.
  processDiagnostics().line("cancelled a download the host did not start");
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, const gchar*, gpointer) -> gboolean {
                     webkit_download_cancel(d);
                     return TRUE;  // no destination is ever chosen
                   }),
                   nullptr);
  webkit_download_cancel(download);
}

}  // namespace

HostApp::HostApp(AppContext context)
    : context_(std::move(context)), runtime_(new TaskRuntime(4)), launchSecret_(randomHex(32)) {
  // Order matters: the startup windows exist before HostServices, which takes a reference to them,
  // and every command is registered before any window can send a message.
  startupWindows_ = std::make_unique<GtkStartupWindows>(*this);
  // Command table and managed state exist before the first window.
  services_.reset(new HostServices{*runtime_, startup_, *startupWindows_, sleeper_, processDiagnostics()});
  services_->emitEvent = [this](const std::string& event, const std::string& payloadJson) {
    emitText(event, payloadJson);
  };
  // Looks the window up by label each time the dialog opens, so a window closed meanwhile gives a
  // dialog without a parent.
  auto* saveDialog = new GtkSaveDialog([this](const std::string& label) -> GtkWindow* {
    UiWindow* window = findWindow(label);
    return window ? window->window() : nullptr;
  });
  services_->downloads = new DownloadServices{imageDownloads_, *saveDialog, context_.settings.origins.contentCdn,
                                             context_.settings.trustedCertificatePem};
  registerHostCommands(commands_, *services_);
  credentials_ = systemCredentialStore();
  registerSecureRefreshTokenCommands(commands_, *runtime_, *credentials_, context_.settings.identity.applicationId);
  titleBar_ = std::make_unique<LinuxTitleBar>(*this);
  registerTitleBarCommands(commands_, *titleBar_);
  // Portal work runs on the task runtime, not on the main thread.
  auto dispatch = [this](std::function<void()> task) { runtime_->spawn(std::move(task)); };
  // application_ is read only when the lambda runs: it is still null here and is set in `run`.
  portalWindows_ = std::make_unique<GtkPortalWindows>(context_.settings, [this] { return application_; }, dispatch);
  aiPortals_ = std::make_unique<AiPortals>(*portalWindows_, context_.settings, builtInPortalResources(), dispatch);
  registerAiPortalCommands(commands_, *aiPortals_);
  registerWebPortalWindowCommand(commands_, *portalWindows_, context_.settings, dispatch);
}

HostApp::~HostApp() = default;

int HostApp::run(int argc, char** argv) {
  arguments_.assign(argv, argv + argc);
  // Called for its effect of recording the path now; `restart` relies on that recorded path later.
  launchedExecutablePath();  // read before an update can rename the running file
  // With NON_UNIQUE, each launch runs its own instance instead of handing over to one already
  // running.
  application_ = gtk_application_new(context_.settings.identity.applicationId.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application_, "activate", G_CALLBACK(onActivate), this);
  // Blocks until the application quits; application_ is released only after the loop has ended.
  const int status = g_application_run(G_APPLICATION(application_), argc, argv);
  g_object_unref(application_);
  return status;
}

void HostApp::onActivate(GtkApplication*, gpointer self) { static_cast<HostApp*>(self)->activate(); }

void HostApp::activate() {
  const std::string appId = context_.settings.identity.applicationId;
  // Web data and cache go into a "webview" folder under an application-id folder in the user's
  // data and cache directories.
  gchar* dataDir = g_build_filename(g_get_user_data_dir(), appId.c_str(), "webview", nullptr);
  gchar* cacheDir = g_build_filename(g_get_user_cache_dir(), appId.c_str(), "webview", nullptr);
  networkSession_ = webkit_network_session_new(dataDir, cacheDir);
  g_free(dataDir);
  g_free(cacheDir);
  g_signal_connect(networkSession_, "download-started", G_CALLBACK(cancelWebKitDownload), nullptr);

  if (!context_.settings.trustedCertificatePem.empty()) {
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_pem(context_.settings.trustedCertificatePem.c_str(), -1, &error);
    if (certificate) {
      webkit_network_session_allow_tls_certificate_for_host(networkSession_, certificate, "127.0.0.1");
      g_object_unref(certificate);
    } else {
      processDiagnostics().line(std::string("failed to load the trusted demo certificate: ") + error->message);
      g_error_free(error);
    }
  }

  webContext_ = webkit_web_context_new();
  gchar* extensionCache = g_build_filename(g_get_user_cache_dir(), appId.c_str(), nullptr);
  // When writing the extension yields no folder, no extension directory is set.
  if (const auto folder = writeWebExtension(extensionCache)) {
    webkit_web_context_set_web_process_extensions_directory(webContext_, folder->c_str());
  }
  g_free(extensionCache);
  // Facilities must exist before the scheme handler and the windows, whose handlers call into it.
  facilities_ = std::make_unique<Facilities>(*this, context_.settings);
  registerUiScheme(
      webContext_, context_.assets, context_.settings,
      [this](WebKitWebView* view) -> std::optional<std::string> {
        // Maps a view back to its label by a linear search of the open windows; an unknown view
        // gets no label.
        for (const auto& [label, window] : windows_) {
          if (window->view() == view) return label;
        }
        return std::nullopt;
      },
      [this](WebKitURISchemeRequest* request, const std::string& label, const std::string& path) {
        return serveHostRoute(request, label, path);
      });

  const std::string title = context_.settings.identity.productName;
  // The splash first, so it is on screen while the main page loads hidden.
  createWindow({.label = std::string(kSplashWindowLabel), .page = "/splashscreen.html", .title = title,
                .width = 440, .height = 280, .resizable = false, .visible = true, .listedInTaskbar = false,
                .background = "#171512"});
  // The main window starts hidden; the reveal procedure later shows it through GtkStartupWindows.
  createWindow({.label = std::string(kMainWindowLabel), .page = "/index.html", .title = title, .width = 1440,
                .height = 900, .minWidth = 1024, .minHeight = 640, .resizable = true, .visible = false,
                .listedInTaskbar = true, .background = "#ece9e3"});
  setup();
}

void HostApp::createWindow(const UiWindowConfig& config) {
  // Every window gets the bridge script with the launch secret; only the main window also gets the
  // link-opening and drag-region scripts.
  std::vector<std::string> scripts{bridgeScript(launchSecret_)};
  if (config.label == kMainWindowLabel) {
    scripts.emplace_back(kLinkOpenerScript);
    scripts.emplace_back(kDragRegionScript);
  }
  // Windows created after the first are given the view of the window first in the map; the first
  // window is given null.
  UiWindow* first = windows_.empty() ? nullptr : windows_.begin()->second.get();
  auto window = std::make_unique<UiWindow>(config, webContext_, networkSession_, scripts, first ? first->view() : nullptr);
  UiWindow* raw = window.get();
  gtk_window_set_application(raw->window(), application_);

  struct BridgeHook {
    HostApp* app;
    UiWindow* window;
  };
  auto* hook = new BridgeHook{this, raw};
  // Returning TRUE from the handler tells WebKit the message is handled and its reply will be
  // answered, possibly later.
  g_signal_connect_data(raw->contentManager(), (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       BridgeHook* h) -> gboolean {
                          h->app->onBridgeMessage(*h->window, value, reply);
                          return TRUE;
                        }),
                        hook, [](gpointer p, GClosure*) { delete static_cast<BridgeHook*>(p); }, GConnectFlags(0));

  g_signal_connect_data(raw->view(), "user-message-received",
                        G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, BridgeHook* h) -> gboolean {
                          return h->app->onExtensionMessage(*h->window, message);
                        }),
                        new BridgeHook{this, raw}, [](gpointer p, GClosure*) { delete static_cast<BridgeHook*>(p); },
                        GConnectFlags(0));

  // UI windows stay on the UI scheme. WebKit asks the same policy question for the top
  // frame and for frames inside the page without telling them apart, so frames (held to
  // the page's frame-src) may load web pages, and a top-frame load that leaves the UI
  // scheme is stopped before it commits.
  g_signal_connect(raw->view(), "decide-policy", G_CALLBACK(decideUiNavigation), nullptr);
  g_signal_connect(raw->view(), "load-changed", G_CALLBACK(keepTopFrameOnUi), nullptr);
  g_signal_connect(raw->view(), "create", G_CALLBACK(refuseNewWebView), nullptr);
  // A new load drops the old page's bridge. Its HTTP transfers end once another document has
  // replaced it (a navigation that is refused never commits): their bodies may be read through
  // the extension, which WebKit does not cancel with the page as it cancels a body URL's read.
  g_signal_connect_data(raw->view(), "load-changed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, BridgeHook* h) {
                          // Transfers are cancelled by window label, so each window cancels only
                          // its own.
                          if (event == WEBKIT_LOAD_STARTED) h->window->resetBridge();
                          if (event == WEBKIT_LOAD_COMMITTED) h->app->facilities_->http().cancelOwnedBy(h->window->label());
                        }),
                        new BridgeHook{this, raw}, [](gpointer p, GClosure*) { delete static_cast<BridgeHook*>(p); },
                        GConnectFlags(0));
  if (config.label == kMainWindowLabel) {
    // Closing the main window quits the whole application; any other window only leaves the map.
    g_signal_connect_swapped(raw->window(), "destroy", G_CALLBACK(+[](HostApp* app) {
                               app->windows_.erase(std::string(kMainWindowLabel));
                               g_application_quit(G_APPLICATION(app->application_));
                             }),
                             this);
  } else {
    struct Forget {
      HostApp* app;
      std::string label;
    };
    g_signal_connect_data(raw->window(), "destroy",
                          G_CALLBACK(+[](GtkWidget*, Forget* f) { f->app->windows_.erase(f->label); }),
                          new Forget{this, config.label}, [](gpointer p, GClosure*) { delete static_cast<Forget*>(p); },
                          GConnectFlags(0));
  }
  Facilities::attachWindowEvents(*raw);
  if (config.label == kMainWindowLabel) LinuxTitleBar::attachEvents(*raw);
  attachTestProbe(*raw);
  if (config.visible) gtk_window_present(raw->window());
  // The window is stored last; a window already stored under the same label would be replaced and
  // its UiWindow destroyed.
  windows_[config.label] = std::move(window);
}

void HostApp::onBridgeMessage(UiWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Refusals answer at once on the main thread; only calls that answer later take extra references
  // on the reply.
  auto refuse = [&](const std::string& text) { webkit_script_message_reply_return_error_message(reply, text.c_str()); };
  // A message is its JSON text, or [text, value text] when it carries a large text beside it.
  std::optional<std::string> attachment;
  bool attachmentHasNoUtf8Form = false;
  JSCValue* textValue = value;
  JSCValue* parts[2] = {nullptr, nullptr};
  // An array message is [JSON text, attachment]; a second part that is not a string leaves the
  // attachment empty, and the message is then refused below.
  if (jsc_value_is_array(value)) {
    parts[0] = jsc_value_object_get_property_at_index(value, 0);
    parts[1] = jsc_value_object_get_property_at_index(value, 1);
    textValue = parts[0];
    // Converting to UTF-8 would turn a lone surrogate into U+FFFD and store changed text:
    // such text is refused below, while the host can still tell.
    if (jsc_value_is_string(parts[1]) && !isWellFormedText(parts[1])) {
      attachmentHasNoUtf8Form = true;
    } else if (jsc_value_is_string(parts[1])) {
      GBytes* bytes = jsc_value_to_string_as_bytes(parts[1]);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      // data may be null for an empty string; the attachment is then empty, which still differs
      // from having no attachment.
      attachment.emplace(data ? data : "", data ? size : 0);
      g_bytes_unref(bytes);
    }
  }
  const auto releaseParts = [&] {
    for (JSCValue* part : parts) if (part) g_object_unref(part);
  };
  // Refused when the JSON part is not a string, or when an array came with a second part that is
  // neither usable text nor ill-formed text, such as a number.
  if (!jsc_value_is_string(textValue) || (textValue != value && !attachment && !attachmentHasNoUtf8Form)) {
    releaseParts();
    refuse("malformed bridge message");
    return;
  }
  gchar* raw = jsc_value_to_string(textValue);
  // The parts are released once the text is converted; `raw` is a separate copy that is freed
  // after parsing.
  releaseParts();
  std::string parseError;
  auto message = parseStrictJson(raw, parseError);
  g_free(raw);
  if (!message || !message->is_object()) {
    refuse("malformed bridge message: " + (message ? std::string("not an object") : parseError));
    return;
  }
  const auto secret = message->find("secret");
  // A missing, non-string or different secret is refused and logged with the window label, and the
  // answer does not say which check failed.
  if (secret == message->end() || !secret->is_string() || !sameSecret(secret->get<std::string>(), launchSecret_)) {
    processDiagnostics().line("refused a bridge message without the launch secret in window " + window.label());
    refuse("bridge access denied");
    return;
  }
  const auto textMember = [&](const char* key) {
    const auto it = message->find(key);
    return it != message->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string kind = textMember("kind");
  // "ready" needs no name: it marks the bridge ready and answers null at once.
  if (kind == "ready") {
    window.markBridgeReady();
    JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
    return;
  }
  const auto name = message->find("name");
  if (name == message->end() || !name->is_string()) {
    refuse("malformed bridge message: no name");
    return;
  }
  if (kind == "invoke") {
    // The reply and the JavaScript context are referenced because the outcome may come later from
    // another thread; replyOnMainThread releases both.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Missing args become JSON null.
    const nlohmann::json args = message->contains("args") ? message->at("args") : nlohmann::json();
    commands_.invoke(name->get<std::string>(), args, CallContext{window.label()},
                     [reply, js](CommandOutcome outcome) { replyOnMainThread(reply, js, outcome); });
    return;
  }
  if (kind == "facility") {
    // Ill-formed attachment text is refused only for facility calls; "invoke" never uses the
    // attachment.
    if (attachmentHasNoUtf8Form) {
      refuse(kNotUtf8StoreText);
      return;
    }
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    const nlohmann::json args = message->contains("args") ? message->at("args") : nlohmann::json();
    facilities_->call(window, name->get<std::string>(), textMember("operation"), args, std::move(attachment),
                      [reply, js](CommandOutcome outcome) { replyOnMainThread(reply, js, outcome); });
    return;
  }
  // Any other kind, including a missing one, is refused.
  refuse("malformed bridge message: unknown kind");
}

// Returns false for messages it does not recognise. Each recognised message is answered once, by
// `answerStore`, `refuse`, or the body or text answer.
bool HostApp::onExtensionMessage(UiWindow& window, WebKitUserMessage* message) {
  enum class Kind { StoreRead, StoreWrite, BodyRead };
  Kind kind;
  std::string argumentsText;
  StoreTextWrite write;
  bool asJson = false;
  // The message is tested as a store read, then a body read, then a store write; the first match
  // decides.
  if (isStoreTextRead(message, argumentsText, asJson)) {
    kind = Kind::StoreRead;
  } else if (isHttpBodyRead(message, argumentsText)) {
    kind = Kind::BodyRead;
  } else if (isStoreTextWrite(message, write)) {
    kind = Kind::StoreWrite;
    argumentsText = write.argumentsJson;
  } else {
    return false;
  }
  g_object_ref(message);  // released by the answer
  const auto answerStore = [message, kind, asJson](CommandOutcome outcome) {
    if (kind == Kind::StoreRead) answerStoreTextRead(message, std::move(outcome), asJson);
    else answerStoreTextWrite(message, std::move(outcome));
  };
  // Body reads and store requests are refused through different answers; a store refusal is a
  // failed outcome.
  const auto refuse = [&](const std::string& failure) {
    if (kind == Kind::BodyRead) refuseHttpBodyRead(message, failure);
    else answerStore(CommandOutcome::failure(failure));
  };
  // The same checks as a bridge message: a UI page in the top frame, holding the launch secret.
  const char* uri = webkit_web_view_get_uri(window.view());
  std::string parseError;
  auto arguments = parseStrictJson(argumentsText, parseError);
  const bool object = arguments && arguments->is_object();
  const auto secret = object ? arguments->find("secret") : nlohmann::json::iterator{};
  if (!uri || !isUiUrl(uri) || !object || secret == arguments->end() || !secret->is_string() ||
      !sameSecret(secret->get<std::string>(), launchSecret_)) {
    processDiagnostics().line("refused a web process extension request without the launch secret in window " + window.label());
    refuse("bridge access denied");
    return true;
  }
  // The secret is removed so that it does not reach the facilities.
  arguments->erase("secret");
  switch (kind) {
    case Kind::BodyRead: {
      const auto id = arguments->find("id");
      const auto received = arguments->find("received");
      // A transfer is found only under this window's label, so one window cannot read the body of
      // another window's transfer.
      auto transfer = id != arguments->end() && id->is_string()
                          ? facilities_->http().find(id->get<std::string>(), window.label())
                          : nullptr;
      // `received` must be an unsigned JSON number; a negative or fractional value is refused.
      if (!transfer || received == arguments->end() || !received->is_number_unsigned()) {
        refuse("HTTP response body unavailable");
      } else {
        answerHttpBodyRead(message, std::move(transfer), received->get<std::uint64_t>());
      }
      break;
    }
    case Kind::StoreRead:
      facilities_->readStoreText(window, *arguments, [message, asJson](std::string_view text) {
        answerStoreTextRead(message, text, asJson);
      }, answerStore);
      break;
    case Kind::StoreWrite:
      if (!write.failure.empty()) {
        refuse(write.failure);
      } else if (!write.wellFormed) {
        refuse(std::string(kNotUtf8StoreText));
      } else {
        // The text is copied out of its memory file on the store's queue, not here.
        facilities_->callStoreLoading(window, "set-text", *arguments, [write = std::move(write)]() mutable {
          loadStoreTextWrite(write);
          // A failure found while loading is thrown, and callStoreLoading turns it into the call's
          // answer.
          if (!write.failure.empty()) throw std::runtime_error(write.failure);
          return std::move(write.text);
        }, answerStore);
      }
      break;
  }
  return true;
}

void HostApp::setup() {
  // The set-up hook only starts the start-up timeout task.
  runtime_->spawn([this] { runStartupTimeout(startup_, *startupWindows_, sleeper_, processDiagnostics()); });
}

// Handles only paths that start with the host route prefix followed by "http/body/". It returns
// false for any other path, an unknown transfer or a body already claimed, so each body is
// streamed at most once.
bool HostApp::serveHostRoute(WebKitURISchemeRequest* request, const std::string& label, const std::string& path) {
  static const std::string bodyPrefix = std::string(kHostRoutePrefix) + "http/body/";
  if (!startsWith(path, bodyPrefix)) return false;
  auto transfer = facilities_->http().find(path.substr(bodyPrefix.size()), label);
  if (!transfer || !transfer->claimBody()) return false;
  GInputStream* stream = newHttpBodyStream(std::move(transfer));
  finishWithStream(request, stream, "application/octet-stream");
  g_object_unref(stream);
  return true;
}

bool HostApp::restart(std::string& error) {
  // The path the program was started from: after an update it holds the new executable, while
  // this process's own file now carries the backup name.
  gchar* executable = launchedExecutablePath().empty() ? nullptr : g_strdup(launchedExecutablePath().c_str());
  if (!executable) {
    error = "cannot find the running executable";
    return false;
  }
  std::vector<gchar*> argv{executable};
  // The stored arguments are passed on unchanged, and their buffers outlive the spawn call.
  for (std::size_t i = 1; i < arguments_.size(); ++i) argv.push_back(arguments_[i].data());
  argv.push_back(nullptr);
  GError* spawnError = nullptr;
  // Runs the new process without waiting for it; the application quits only after the spawn
  // succeeded, and on failure `error` holds GLib's message and the app keeps running.
  const gboolean started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                                         &spawnError);
  g_free(executable);
  if (!started) {
    error = spawnError ? spawnError->message : "unknown error";
    if (spawnError) g_error_free(spawnError);
    return false;
  }
  g_application_quit(G_APPLICATION(application_));
  return true;
}

UiWindow* HostApp::findWindow(const std::string& label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void HostApp::emit(const std::string& event, const nlohmann::json& payload) { emitText(event, payload.dump()); }

void HostApp::emitText(const std::string& event, const std::string& payloadJson) {
  // Copies the event and payload and posts the loop, so callers on any thread may emit; each
  // window open when the task runs receives it.
  postToMainThread([this, event, payloadJson] {
    for (auto& [label, window] : windows_) window->emit(event, payloadJson);
  });
}

}  // namespace nivra::gtk
