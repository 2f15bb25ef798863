#pragma once
// Registers the host's command bodies in the command table. Each body lands here
// when its feature is built; no name is registered without a working body.
#include "core/command_table.h"
#include "core/diagnostics.h"
#include "core/startup.h"
#include "core/task_runtime.h"

namespace nivra {

struct HostServices {
  TaskRuntime& runtime;
  StartupState& startup;
  StartupWindows& windows;
  Sleeper& sleeper;
  Diagnostics& log;
};

void registerHostCommands(CommandTable& table, HostServices& services);

}  // namespace nivra
