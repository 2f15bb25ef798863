# Embeds the two scripts injected into the PAI window (host/src/portal_scripts) and the brand
# logo into a generated header. A change to any of them reconfigures and rebuilds.
set(_portal_dir "${CMAKE_SOURCE_DIR}/host/src/portal_scripts")
set(_logo_file "${CMAKE_SOURCE_DIR}/public/assets/brand/nivra-logo.png")
foreach(_file "${_portal_dir}/pai_workspace.js" "${_portal_dir}/pai_loader_overlay.js" "${_logo_file}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
endforeach()
file(READ "${_portal_dir}/pai_workspace.js" _workspace_js)
file(READ "${_portal_dir}/pai_loader_overlay.js" _loader_js)
file(READ "${_logo_file}" _logo_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _logo_bytes "${_logo_hex}")
# Written as it stands (no @-substitution in the scripts) and copied only when it changed.
set(_out "${CMAKE_CURRENT_BINARY_DIR}/generated/portal_script_sources.h")
file(WRITE "${_out}.new"
"// Generated from host/src/portal_scripts and the brand logo; do not edit.
#pragma once
#include <string_view>

namespace nivra::build {
inline constexpr std::string_view paiWorkspaceScript = R\"NIVRAJS(${_workspace_js})NIVRAJS\";
inline constexpr std::string_view paiLoaderScript = R\"NIVRAJS(${_loader_js})NIVRAJS\";
inline constexpr unsigned char brandLogoPng[] = {${_logo_bytes}};
}
")
file(COPY_FILE "${_out}.new" "${_out}" ONLY_IF_DIFFERENT)
