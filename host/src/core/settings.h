#pragma once
// Application identity and outside origins of one build profile.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nivra {

struct Identity {
  std::string productName;
  std::string executable;
  std::string applicationId;
  std::string version;
  std::string permissionDescription;
};

// Every outside origin is "scheme://host[:port]"; domain roles are lists of CSP-style
// patterns ("https://*.example.com", optionally ":*" for any port, or exact origins).
struct OriginSettings {
  std::string appApi;
  std::string contentCdn;
  std::string videoOnDemand;
  std::string makerSite;
  std::string brandSite;
  std::string partnerSite;
  std::string threeVjiaLayoutEditor;
  std::string threeVjiaXrWorkspace;
  std::string threeVjiaSignIn;
  std::string kujialeSite;
  std::string kujialeCloud;
  std::string ezvizPlayerStatic;
  std::string ezvizOpenApi;
  std::string documentStorage;
  std::vector<std::string> threeVjiaDomain;
  std::vector<std::string> ezvizCloudDomain;
  std::vector<std::string> ezvizMainDomain;
  std::vector<std::string> ezvizLifeDomain;
  std::vector<std::string> ezvizIotDomain;
};

struct Settings {
  std::string profileName;
  Identity identity;
  OriginSettings origins;
  bool developmentBuild = false;
  std::string trustedCertificatePem;  // empty: trust the system store only
  // Base64 of the minisign public key file that signs releases; empty: no updates are offered.
  std::string updaterPublicKey;
};

// Throws std::runtime_error naming the missing or malformed member.
Settings settingsFromProfileJson(const nlohmann::json& profile, bool developmentBuild);

// The settings compiled into this executable.
const Settings& buildSettings();

}  // namespace nivra
