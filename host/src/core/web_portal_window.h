#pragma once
// `open_web_portal_window`: the web portal page opens a trusted outside page (above all the
// brand's website, which refuses to be framed) in a separate top-level window. The window is one
// of the portal windows (no command bridge, a web context and network session that are not the
// UI's); only the main UI window may ask for it.
#include <optional>
#include <string>

#include "core/ai_portal_commands.h"
#include "core/command_table.h"
#include "core/settings.h"

namespace nivra {

inline constexpr const char* kWebPortalWindowCallerMessage = "当前窗口不能打开应用窗口";

// Window sizes the page may ask for; a missing size takes the lower bound.
inline constexpr int kWebPortalMinWidth = 1024;
inline constexpr int kWebPortalMinHeight = 700;
inline constexpr int kWebPortalMaxSide = 16384;

// The window to create for the command's arguments, or the one failure text. The label is
// "portal-" and 1 to 16 base-36 digits; the URL an https page of a trusted portal origin without
// user information; the title 1 to 80 characters without control characters.
struct WebPortalWindowCheck {
  std::optional<PortalWindowSpec> spec;
  std::string error;
};
WebPortalWindowCheck checkWebPortalWindowRequest(const nlohmann::json& args, const OriginSettings& origins);

void registerWebPortalWindowCommand(CommandTable& table, PortalPlatform& platform, const Settings& settings,
                                    std::function<void(std::function<void()>)> dispatch);

}  // namespace nivra
