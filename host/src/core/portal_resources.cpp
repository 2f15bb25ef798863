#include "core/portal_resources.h"

#include "portal_script_sources.h"  // generated: the scripts of host/src/portal_scripts and the logo

namespace nivra {

PortalResources builtInPortalResources() {
  return {std::string(build::paiWorkspaceScript), std::string(build::paiLoaderScript),
          std::string(reinterpret_cast<const char*>(build::brandLogoPng), sizeof build::brandLogoPng)};
}

}  // namespace nivra
