#include "core/settings.h"

#include <stdexcept>

#include "build_profile.h"

namespace nivra {
namespace {

std::string requireString(const nlohmann::json& object, const char* section, const char* key) {
  const auto sectionIt = object.find(section);
  if (sectionIt == object.end() || !sectionIt->is_object()) {
    throw std::runtime_error(std::string("profile has no object `") + section + "`");
  }
  const auto it = sectionIt->find(key);
  if (it == sectionIt->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    throw std::runtime_error(std::string("profile member `") + section + "." + key + "` must be a non-empty string");
  }
  return it->get<std::string>();
}

std::vector<std::string> requirePatterns(const nlohmann::json& object, const char* key) {
  const auto domains = object.find("domains");
  if (domains == object.end() || !domains->is_object()) throw std::runtime_error("profile has no object `domains`");
  const auto it = domains->find(key);
  if (it == domains->end() || !it->is_array() || it->empty()) {
    throw std::runtime_error(std::string("profile member `domains.") + key + "` must be a non-empty array");
  }
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string()) throw std::runtime_error(std::string("profile member `domains.") + key + "` holds a non-string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

Settings settingsFromProfileJson(const nlohmann::json& p, bool developmentBuild) {
  Settings s;
  s.profileName = p.value("profile", std::string{});
  s.developmentBuild = developmentBuild;
  s.identity = {requireString(p, "identity", "productName"), requireString(p, "identity", "executable"),
                requireString(p, "identity", "applicationId"), requireString(p, "identity", "version"),
                requireString(p, "identity", "permissionDescription")};
  auto& o = s.origins;
  o.appApi = requireString(p, "origins", "appApi");
  o.contentCdn = requireString(p, "origins", "contentCdn");
  o.videoOnDemand = requireString(p, "origins", "videoOnDemand");
  o.makerSite = requireString(p, "origins", "makerSite");
  o.brandSite = requireString(p, "origins", "brandSite");
  o.partnerSite = requireString(p, "origins", "partnerSite");
  o.threeVjiaLayoutEditor = requireString(p, "origins", "threeVjiaLayoutEditor");
  o.threeVjiaXrWorkspace = requireString(p, "origins", "threeVjiaXrWorkspace");
  o.threeVjiaSignIn = requireString(p, "origins", "threeVjiaSignIn");
  o.kujialeSite = requireString(p, "origins", "kujialeSite");
  o.kujialeCloud = requireString(p, "origins", "kujialeCloud");
  o.ezvizPlayerStatic = requireString(p, "origins", "ezvizPlayerStatic");
  o.ezvizOpenApi = requireString(p, "origins", "ezvizOpenApi");
  o.documentStorage = requireString(p, "origins", "documentStorage");
  o.threeVjiaDomain = requirePatterns(p, "threeVjia");
  o.ezvizCloudDomain = requirePatterns(p, "ezvizCloud");
  o.ezvizMainDomain = requirePatterns(p, "ezvizMain");
  o.ezvizLifeDomain = requirePatterns(p, "ezvizLife");
  o.ezvizIotDomain = requirePatterns(p, "ezvizIot");
  if (const auto updater = p.find("updater"); updater != p.end() && updater->is_object()) {
    s.updaterPublicKey = updater->value("publicKey", std::string{});
  }
  return s;
}

const Settings& buildSettings() {
  static const Settings settings = [] {
    Settings s = settingsFromProfileJson(nlohmann::json::parse(build::profileJson), build::developmentBuild);
    s.trustedCertificatePem = std::string(build::trustedCertificatePem);
    // A key made at set-up (demo builds) or given to the build replaces the profile's.
    if (!build::updaterPublicKey.empty()) s.updaterPublicKey = std::string(build::updaterPublicKey);
    if (!build::versionOverride.empty()) s.identity.version = std::string(build::versionOverride);
    return s;
  }();
  return settings;
}

}  // namespace nivra
