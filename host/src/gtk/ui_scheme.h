#pragma once
// The UI scheme: serves the stored UI files to the host's own web views, HTML pages
// with the content-security policy, a fresh nonce and the hashes of their inline scripts.
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/ui_assets.h"

namespace nivra::gtk {

inline constexpr const char* kUiScheme = "nivra";
inline constexpr const char* kUiHost = "app";

std::string uiUrl(std::string_view path);  // "/index.html" → "nivra://app/index.html"
bool isUiUrl(std::string_view url);

// `isUiView` tells whether a web view belongs to a UI window; other views get nothing.
void registerUiScheme(WebKitWebContext* context, const UiAssets& assets, const Settings& settings,
                      std::function<bool(WebKitWebView*)> isUiView);

}  // namespace nivra::gtk
