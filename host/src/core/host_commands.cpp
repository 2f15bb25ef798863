/*
 * Registers the host's commands: complete_startup always, and the download commands only when the
 * shell set download services. Every body captures services by reference, so it must outlive the
 * table.
 */
#include "core/host_commands.h"

#include "core/download_commands.h"

namespace nivra {

void registerHostCommands(CommandTable& table, HostServices& services) {
  table.add({"complete_startup", {}, std::nullopt,
             [&services](const CallContext&, const nlohmann::json&, CommandReply reply) {
               // Idempotent and cheap once revealed: no window is touched.
               if (services.startup.phase() != StartupPhase::Waiting) {
                 reply(CommandOutcome::success());
                 return;
               }
               // The reveal runs on a runtime task. The reply is moved into that task and answers
               // there with the reveal's error or with success.
               services.runtime.spawn([&services, reply = std::move(reply)] {
                 const auto error =
                     revealMainWindow(services.startup, services.windows, services.sleeper, services.log);
                 reply(error ? CommandOutcome::failure(*error) : CommandOutcome::success());
               });
             }});
  if (services.downloads) registerDownloadCommands(table, *services.downloads, services.emitEvent);
}

}  // namespace nivra
