// Controls for tests and demonstrations on a separate loopback port that the client never uses:
// publish, withdraw and restore content modules, revoke sessions, expire tokens, disable accounts,
// rotate PAI passwords and switch simulated failures. Every call needs the admin token.
#pragma once

#include "accounts.h"
#include "app_api.h"
#include "content.h"
#include "http_common.h"

namespace nivra::demo {

struct AdminContext {
  AuthService& auth;
  ContentStore& content;
  Faults& faults;
  std::string token;
};

void mount_admin(httplib::Server& server, Routes& routes, AdminContext& context);

}  // namespace nivra::demo
