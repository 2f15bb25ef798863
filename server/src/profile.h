// The deployment profile: which role answers on which loopback origin.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nivra::demo {

struct RoleOrigin {
  std::string role;    // "appApi", "contentCdn", ... or a domain name such as "ezvizMain"
  std::string scheme;  // "http" or "https"
  int port = 0;        // 0: any free port (tests); the effective origin is known after binding
  std::string origin() const;
};

struct Profile {
  std::vector<RoleOrigin> roles;  // in profile order, one entry per distinct origin
  const RoleOrigin* find(const std::string& role) const;
};

// Reads the profile. Every origin must be a concrete http(s) origin on 127.0.0.1 (or localhost);
// anything else (wildcard domains, other hosts) is refused with an explanatory exception.
Profile load_profile(const std::filesystem::path& path);

}  // namespace nivra::demo
