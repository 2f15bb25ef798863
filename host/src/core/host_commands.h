#pragma once
// Registers the host's command bodies in the command table. Each body lands here
// when its feature is built; no name is registered without a working body.
#include <functional>
#include <string>

#include "core/command_table.h"
#include "core/diagnostics.h"
#include "core/startup.h"
#include "core/task_runtime.h"

namespace nivra {

struct DownloadServices;

struct HostServices {
  TaskRuntime& runtime;
  StartupState& startup;
  StartupWindows& windows;
  Sleeper& sleeper;
  Diagnostics& log;
  // Host → page event to every UI window, the payload as JSON text (it keeps its key order).
  std::function<void(const std::string& event, const std::string& payloadJson)> emitEvent;
  // Saving images and videos (`download_image`, `download_video`); set by the shell.
  DownloadServices* downloads = nullptr;
};

void registerHostCommands(CommandTable& table, HostServices& services);

}  // namespace nivra
