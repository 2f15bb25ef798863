#include "core/windows_titlebar.h"

#include <limits>

namespace nivra {

void registerTitleBarCommands(CommandTable& table, TitleBarPlatform& platform) {
  table.add({"windows_titlebar_set_snap_rect", {{"rect", ArgKind::PhysicalRect}}, std::string(kSnapCallerMessage),
             [&platform](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               std::string reason;
               const PhysicalRect rect = *decodePhysicalRect(args.at("rect"), reason);
               if (rect.width == 0 || rect.height == 0) {
                 return reply(CommandOutcome::failure("the snap-layout rectangle must have a positive size"));
               }
               constexpr auto win32Max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
               if (rect.width > win32Max || rect.height > win32Max) {
                 return reply(CommandOutcome::failure("the snap-layout rectangle is outside the Win32 coordinate range"));
               }
               if (const auto error = platform.postSnapUpdate(rect)) {
                 return reply(CommandOutcome::failure("failed to schedule the snap-layout update: " + *error));
               }
               reply(CommandOutcome::success());
             }});
  table.add({"windows_titlebar_clear_snap_rect", {}, std::string(kSnapCallerMessage),
             [&platform](const CallContext&, const nlohmann::json&, CommandReply reply) {
               if (const auto error = platform.postSnapClear()) {
                 return reply(CommandOutcome::failure("failed to schedule the snap-layout cleanup: " + *error));
               }
               reply(CommandOutcome::success());
             }});
  table.add({"windows_titlebar_show_system_menu", {{"position", ArgKind::MenuPosition}}, std::string(kMenuCallerMessage),
             [&platform](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               std::string reason;
               const MenuPosition position = *decodeMenuPosition(args.at("position"), reason);
               if (const auto error = platform.postSystemMenu(position)) {
                 return reply(CommandOutcome::failure("failed to schedule the Windows system menu: " + *error));
               }
               reply(CommandOutcome::success());
             }});
}

}  // namespace nivra
