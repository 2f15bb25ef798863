// Demo employees, SMS sign-in codes and the access/refresh token sessions of the app API.
#pragma once

#include "http_common.h"
#include "util.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nivra::demo {

namespace permission {
inline constexpr const char* kAccess = "nivra.app.access";
inline constexpr const char* kShowroom = "nivra.showroom.read";
inline constexpr const char* kFactoryLive = "nivra.factory_live.view";
inline constexpr const char* kKnowledge = "nivra.knowledge.use";
inline constexpr const char* kSpeech = "nivra.speech.use";
inline constexpr const char* kPai = "nivra.pai.use";
}  // namespace permission

struct PaiAccount {
  std::string username;
  std::string password;
  std::uint32_t credential_version = 1;
};

struct Employee {
  std::int64_t user_id = 0;
  std::int64_t tenant_id = 0;
  std::int64_t dealer_id = 0;
  std::string tenant_code, tenant_name, dealer_code, dealer_name;
  std::string mobile, username, nickname;
  std::optional<std::string> avatar;
  std::vector<std::string> roles;
  // Absent: the account predates permissions and has every right; an empty list grants nothing.
  std::optional<std::vector<std::string>> permissions;
  std::optional<PaiAccount> pai;

  bool has_permission(const std::string& id) const;
  json app_user() const;
};

struct DemoData {
  std::vector<Employee> employees;
  json ezviz;  // appKey and the camera list of the factory
};

// Reads the demo accounts file (employees, tenants, dealers, PAI accounts, factory cameras).
DemoData load_demo_data(const std::filesystem::path& path);

struct AuthSettings {
  std::chrono::seconds access_ttl{600};
  std::chrono::seconds refresh_ttl{7 * 24 * 3600};
  std::chrono::seconds sms_ttl{300};
  std::chrono::seconds sms_interval{60};
  std::chrono::seconds sms_lockout{300};
  int max_wrong_codes = 5;
  // Bounds of the in-memory tables: numbers with SMS state, open sign-ins per employee.
  std::size_t max_sms_entries = 10000;
  std::size_t max_sessions_per_user = 20;
};

// Receives every SMS code that would be sent (the console in the demo, a recorder in tests).
using SmsSink = std::function<void(const std::string& mobile, const std::string& code, std::chrono::seconds ttl)>;

template <typename T>
using Outcome = std::variant<T, ApiError>;

class AuthService {
 public:
  AuthService(std::vector<Employee> employees, AuthSettings settings, SmsSink sink);

  Outcome<json> request_code(const std::string& mobile);
  Outcome<json> login(const std::string& mobile, const std::string& code);
  Outcome<json> refresh(const std::string& refresh_token);
  // The employee behind a valid, unexpired access token.
  Outcome<Employee> authenticate(const std::string& access_token);
  // Revokes the sessions named by either token. Fails only when neither token is known.
  std::optional<ApiError> logout(const std::optional<std::string>& access_token,
                                 const std::optional<std::string>& refresh_token);

  // Controls for tests and demonstrations.
  std::size_t revoke_user_sessions(std::int64_t user_id);
  // kind: "access", "refresh" or "all"; user 0 means every user.
  std::size_t expire_tokens(std::int64_t user_id, const std::string& kind);
  bool set_disabled(std::int64_t user_id, bool disabled);
  std::optional<PaiAccount> rotate_pai(std::int64_t user_id);

  std::optional<PaiAccount> pai_account(std::int64_t user_id) const;
  // The user whose PAI account matches, for the design site's sign-in form.
  std::optional<std::string> check_pai_login(const std::string& username, const std::string& password) const;
  std::optional<Employee> employee(std::int64_t user_id) const;
  json summary() const;

 private:
  enum class RefreshState { Active, Rotated, Revoked };
  struct Session {
    std::int64_t user_id = 0;
    bool revoked = false;
  };
  struct AccessRecord {
    std::uint64_t session = 0;
    TimePoint expires;
  };
  struct RefreshRecord {
    std::uint64_t session = 0;
    TimePoint expires;
    RefreshState state = RefreshState::Active;
  };
  struct SmsState {
    std::string code_hash;
    TimePoint expires;
    TimePoint last_sent;
    TimePoint locked_until;
    bool used = false;
    int wrong = 0;
  };

  const Employee* find_by_mobile(const std::string& mobile) const;
  const Employee* find_by_id(std::int64_t user_id) const;
  json issue_tokens(std::uint64_t session, const Employee& employee, TimePoint now);
  void purge_expired(TimePoint now);
  void limit_sessions(std::int64_t user_id);

  mutable std::mutex mutex_;
  std::vector<Employee> employees_;
  std::map<std::int64_t, bool> disabled_;
  AuthSettings settings_;
  SmsSink sink_;
  std::map<std::string, SmsState> sms_;
  std::map<std::uint64_t, Session> sessions_;
  std::map<std::string, AccessRecord> access_;    // key: SHA-256 of the token
  std::map<std::string, RefreshRecord> refresh_;  // key: SHA-256 of the token
  std::uint64_t next_session_ = 1;
  std::size_t operations_since_purge_ = 0;
};

}  // namespace nivra::demo
