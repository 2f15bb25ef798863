#pragma once
// The refresh-token commands against the system's real credential store, shared by every
// platform's credential test program (secure_refresh_token_cases.cpp holds the cases).
#include <future>
#include <memory>
#include <string>

#include "core/secure_refresh_token.h"

namespace nivra::testing {

inline const std::string kTestService = "com.nivra.showroom.test";

struct CredentialCommands {
  TaskRuntime runtime{2};
  std::unique_ptr<CredentialStore> store = systemCredentialStore();
  CommandTable table;
  CredentialCommands() { registerSecureRefreshTokenCommands(table, runtime, *store, kTestService); }

  CommandOutcome invoke(const std::string& name, nlohmann::json args = nullptr) {
    std::promise<CommandOutcome> done;
    table.invoke(name, args, {"main"}, [&done](CommandOutcome o) { done.set_value(std::move(o)); });
    return done.get_future().get();
  }

  // The entry the commands use, for writing by other means.
  std::unique_ptr<CredentialEntry> entry() {
    std::string description;
    return store->open(kTestService, std::string(kRefreshTokenAccount), description);
  }
};

inline CredentialCommands& credentialCommands() {
  static CredentialCommands instance;
  return instance;
}

}  // namespace nivra::testing
