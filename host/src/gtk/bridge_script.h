#pragma once
#include <string>
#include <string_view>

namespace nivra::gtk {

inline constexpr const char* kBridgeHandlerName = "nivraBridge";

// The page-side bridge, injected into the top frame of UI windows before any page
// script. It holds the per-launch secret that the host requires on every message.
std::string bridgeScript(std::string_view launchSecret);

// Body for webkit_web_view_call_async_javascript_function that delivers one event
// (arguments "name" and "payload", the payload as JSON text).
inline constexpr const char* kDispatchEventBody =
    "const dispatch = globalThis.__nivraHostDispatch__;"
    "return typeof dispatch === 'function' ? dispatch(name, payload) : false;";

}  // namespace nivra::gtk
