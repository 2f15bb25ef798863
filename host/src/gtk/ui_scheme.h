#pragma once
// The UI scheme: serves the stored UI files to the host's own web views, HTML pages
// with the content-security policy, a fresh nonce and the hashes of their inline scripts.
#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/ui_assets.h"

namespace nivra::gtk {

inline constexpr const char* kUiScheme = "nivra";
inline constexpr const char* kUiHost = "app";

std::string uiUrl(std::string_view path);  // "/index.html" → "nivra://app/index.html"
bool isUiUrl(std::string_view url);
// The user-script URL pattern of the UI's own documents: page scripts (the launch secret among
// them) go into these documents only, never into an about:, blob: or data: top document.
inline constexpr const char* kUiDocumentPattern = "nivra://app/*";

inline constexpr std::string_view kHostRoutePrefix = "/__host/";

// The label of the UI window a web view belongs to; nothing for other views.
using WindowLabelOf = std::function<std::optional<std::string>(WebKitWebView*)>;
// Answers requests under kHostRoutePrefix (for example HTTP bridge bodies); returns false
// when it has no answer (the request then gets 404).
using HostRoute = std::function<bool(WebKitURISchemeRequest*, const std::string& windowLabel, const std::string& path)>;

void registerUiScheme(WebKitWebContext* context, const UiAssets& assets, const Settings& settings,
                      WindowLabelOf windowLabelOf, HostRoute hostRoute);

// Answers a scheme request with a body stream of unknown length (takes a reference).
void finishWithStream(WebKitURISchemeRequest* request, GInputStream* stream, const char* contentType);

}  // namespace nivra::gtk
