#pragma once
// The PAI window's two scripts and the brand logo, as built into this executable.
#include "core/ai_portal_commands.h"

namespace nivra {

PortalResources builtInPortalResources();

}  // namespace nivra
