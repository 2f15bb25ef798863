# Embeds config/profiles/<profile>.json (the single source of the application
# identity and every outside origin) into a generated header; the host parses it
# once at start-up with the same code the tests use on both profiles.
set(_profile_file "${CMAKE_SOURCE_DIR}/config/profiles/${NIVRA_PROFILE}.json")
if(NOT EXISTS "${_profile_file}")
  message(FATAL_ERROR "unknown build profile ${NIVRA_PROFILE}: ${_profile_file} is missing")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_profile_file}")
file(READ "${_profile_file}" _profile)
string(JSON NIVRA_APP_VERSION GET "${_profile}" identity version)
string(JSON NIVRA_EXECUTABLE GET "${_profile}" identity executable)

string(JSON _trust_demo GET "${_profile}" tls trustDemoCertificate)
set(_demo_cert "")
if(_trust_demo)
  set(NIVRA_DEMO_CERT "${CMAKE_SOURCE_DIR}/build/demo-certs/demo-cert.pem" CACHE FILEPATH "Certificate the demo build trusts")
  if(NOT EXISTS "${NIVRA_DEMO_CERT}")
    message(FATAL_ERROR "the demo profile trusts ${NIVRA_DEMO_CERT}, which does not exist: run scripts/setup.sh first")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NIVRA_DEMO_CERT}")
  file(READ "${NIVRA_DEMO_CERT}" _demo_cert)
endif()

if(NIVRA_DEVELOPMENT)
  set(_development true)
else()
  set(_development false)
endif()

file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/build_profile.h" @ONLY CONTENT
"// Generated from config/profiles/${NIVRA_PROFILE}.json; do not edit.
#pragma once
#include <string_view>

namespace nivra::build {
inline constexpr std::string_view profileName = \"${NIVRA_PROFILE}\";
inline constexpr bool developmentBuild = ${_development};
inline constexpr std::string_view profileJson = R\"JSON(${_profile})JSON\";
// PEM text of the one extra certificate this build trusts (empty: the system store only).
inline constexpr std::string_view trustedCertificatePem = R\"PEM(${_demo_cert})PEM\";
}
")
