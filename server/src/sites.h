// The outside websites of the demo: the maker, brand and partner sites, the design sites (sign-in,
// layout editor, XR workspace, AI drawing site and its cloud host) and the remaining vendor hosts.
#pragma once

#include "accounts.h"
#include "http_common.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace nivra::demo {

class OutsideSites {
 public:
  // `origins`: role -> effective origin, used in links and redirects between the sites.
  OutsideSites(std::filesystem::path sites_dir, AuthService& auth, std::map<std::string, std::string> origins);

  // Registers the routes of one role on its listener; false when the role has no site.
  bool mount(const std::string& role, Routes& routes);

 private:
  void page(const httplib::Request& req, httplib::Response& res, const std::string& file,
            bool frameable = true) const;
  std::string origin(const std::string& role) const;
  std::string create_session(const std::string& cookie, const std::string& user);
  std::optional<std::string> session_user(const httplib::Request& req, const std::string& cookie);
  void end_session(const httplib::Request& req, const std::string& cookie);

  std::filesystem::path dir_;
  AuthService& auth_;
  std::map<std::string, std::string> origins_;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, TimePoint>> sessions_;  // key: SHA-256 of the cookie value
};

// Value of one cookie of the request, or "".
std::string cookie_value(const httplib::Request& req, const std::string& name);

}  // namespace nivra::demo
