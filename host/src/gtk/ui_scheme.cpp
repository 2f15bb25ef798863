#include "gtk/ui_scheme.h"

#include <libsoup/soup.h>

#include "core/content_security_policy.h"
#include "core/diagnostics.h"
#include "core/text.h"

namespace nivra::gtk {
namespace {

struct SchemeContext {
  const UiAssets* assets;
  const Settings* settings;
  WindowLabelOf windowLabelOf;
  HostRoute hostRoute;
};

void finish(WebKitURISchemeRequest* request, guint status, const std::string& contentType, std::string body,
            const std::string& policy) {
  const gsize size = body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // WebKit does not turn the content type into a header; scripts and styles need it.
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* ctx = static_cast<SchemeContext*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto label = view ? ctx->windowLabelOf(view) : std::nullopt;
  if (!label) {
    finish(request, 403, "text/plain; charset=utf-8", "forbidden", {});
    return;
  }
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool ourHost = uri && g_uri_get_host(uri) && std::string_view(g_uri_get_host(uri)) == kUiHost;
  const std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (!ourHost) {
    finish(request, 404, "text/plain; charset=utf-8", "not found", {});
    return;
  }
  if (startsWith(path, kHostRoutePrefix)) {
    if (!ctx->hostRoute(request, *label, path)) finish(request, 404, "text/plain; charset=utf-8", "not found", {});
    return;
  }
  auto asset = ctx->assets->load(path);
  if (!asset) {
    finish(request, 404, "text/plain; charset=utf-8", "not found", {});
    return;
  }
  if (startsWith(asset->contentType, "text/html")) {
    const std::string nonce = newCspNonce();
    const auto hashes = inlineScriptHashes(asset->bytes);
    std::string policy = contentSecurityPolicy(*ctx->settings, nonce, hashes);
    finish(request, 200, asset->contentType, withNonce(asset->bytes, nonce), policy);
    return;
  }
  finish(request, 200, asset->contentType, std::move(asset->bytes), {});
}

}  // namespace

std::string uiUrl(std::string_view path) {
  return std::string(kUiScheme) + "://" + kUiHost + std::string(path);
}

bool isUiUrl(std::string_view url) { return startsWith(url, std::string(kUiScheme) + "://" + kUiHost + "/"); }

void finishWithStream(WebKitURISchemeRequest* request, GInputStream* stream, const char* contentType) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, contentType);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void registerUiScheme(WebKitWebContext* context, const UiAssets& assets, const Settings& settings,
                      WindowLabelOf windowLabelOf, HostRoute hostRoute) {
  auto* ctx = new SchemeContext{&assets, &settings, std::move(windowLabelOf), std::move(hostRoute)};
  webkit_web_context_register_uri_scheme(context, kUiScheme, serve, ctx,
                                         [](gpointer p) { delete static_cast<SchemeContext*>(p); });
}

}  // namespace nivra::gtk
