#pragma once
// The system's credential store, one backend per system (Secret Service on Linux,
// Credential Manager on Windows). Descriptions are the store's own failure texts.
#include <memory>
#include <optional>
#include <string>

namespace nivra {

struct CredentialRead {
  enum class State { Found, Missing, Failed } status = State::Missing;
  std::string secret;       // when Found
  std::string description;  // when Failed
};

struct CredentialDelete {
  enum class State { Deleted, Missing, Failed } status = State::Deleted;
  std::string description;
};

// One (service, account) entry, opened afresh for every operation.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  virtual CredentialRead read() = 0;
  virtual std::optional<std::string> write(const std::string& secret) = 0;  // failure description
  virtual CredentialDelete remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry, or nothing with `description` set when the store cannot be reached.
  virtual std::unique_ptr<CredentialEntry> open(const std::string& service, const std::string& account,
                                                std::string& description) = 0;
};

// The store of this system.
std::unique_ptr<CredentialStore> systemCredentialStore();

}  // namespace nivra
