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

# The key that signs releases. The demo profile names the key pair made at set-up
# (scripts/setup.sh: build/demo-keys); other profiles carry their public key as "updater.publicKey".
set(_updater_key "")
string(JSON _updater_key_file ERROR_VARIABLE _no_key_file GET "${_profile}" updater publicKeyFile)
if(NOT _no_key_file AND _updater_key_file)
  set(NIVRA_UPDATER_KEY "${CMAKE_SOURCE_DIR}/${_updater_key_file}" CACHE FILEPATH "Base64 of the minisign public key the build trusts")
  if(NOT EXISTS "${NIVRA_UPDATER_KEY}")
    message(FATAL_ERROR "the ${NIVRA_PROFILE} profile trusts the update key ${NIVRA_UPDATER_KEY}, which does not exist: run scripts/setup.sh first")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NIVRA_UPDATER_KEY}")
  file(READ "${NIVRA_UPDATER_KEY}" _updater_key)
  string(STRIP "${_updater_key}" _updater_key)
endif()
# Builds of a later demo release (scripts/demo-release.sh) set another version.
set(NIVRA_VERSION_OVERRIDE "" CACHE STRING "Application version instead of the profile's")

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
// Base64 of the minisign public key file of releases (empty: the profile's own, if any).
inline constexpr std::string_view updaterPublicKey = \"${_updater_key}\";
inline constexpr std::string_view versionOverride = \"${NIVRA_VERSION_OVERRIDE}\";
}
")
