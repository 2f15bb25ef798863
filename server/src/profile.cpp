#include "profile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

namespace nivra::demo {

std::string RoleOrigin::origin() const { return scheme + "://127.0.0.1:" + std::to_string(port); }

const RoleOrigin* Profile::find(const std::string& role) const {
  for (const auto& r : roles) {
    if (r.role == role) return &r;
  }
  return nullptr;
}

namespace {

RoleOrigin parse_origin(const std::string& role, const std::string& text) {
  static const std::regex pattern(R"(^(https?)://(127\.0\.0\.1|localhost):([0-9]{1,5})/?$)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) {
    throw std::runtime_error("profile origin of " + role + " is not a concrete loopback origin: " + text);
  }
  int port = std::stoi(m[3]);
  if (port > 65535) throw std::runtime_error("profile origin of " + role + " has an invalid port: " + text);
  return RoleOrigin{role, m[1], port};
}

}  // namespace

Profile load_profile(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read profile " + path.string());
  auto doc = nlohmann::ordered_json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("profile is not a JSON object: " + path.string());
  auto origins = doc.find("origins");
  if (origins == doc.end() || !origins->is_object()) throw std::runtime_error("profile has no origins object");

  Profile profile;
  std::set<std::string> seen;
  auto add = [&](const std::string& role, const nlohmann::ordered_json& value) {
    if (!value.is_string()) throw std::runtime_error("profile origin of " + role + " is not a string");
    auto ro = parse_origin(role, value.get<std::string>());
    auto key = ro.scheme + ":" + std::to_string(ro.port);
    if (ro.port != 0 && seen.count(key)) return;  // a domain entry naming an origin already listed
    if (ro.port != 0) {
      for (const auto& other : profile.roles) {
        if (other.port == ro.port) throw std::runtime_error("port " + std::to_string(ro.port) + " is given to two schemes");
      }
    }
    seen.insert(key);
    profile.roles.push_back(ro);
  };
  for (auto it = origins->begin(); it != origins->end(); ++it) add(it.key(), it.value());
  if (auto domains = doc.find("domains"); domains != doc.end() && domains->is_object()) {
    for (auto it = domains->begin(); it != domains->end(); ++it) {
      if (!it.value().is_array()) throw std::runtime_error("profile domain " + it.key() + " is not a list");
      // Domain entries that repeat an origin of the origins table are skipped by `add`; the
      // others get the domain's name, numbered from the second one on.
      std::size_t added = 0;
      for (const auto& entry : it.value()) {
        std::string role = it.key();
        if (added > 0) role += "-" + std::to_string(added + 1);
        std::size_t before = profile.roles.size();
        add(role, entry);
        if (profile.roles.size() > before) ++added;
      }
    }
  }
  if (!profile.find("appApi")) throw std::runtime_error("profile has no appApi origin");
  return profile;
}

}  // namespace nivra::demo
