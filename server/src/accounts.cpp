#include "accounts.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

namespace nivra::demo {

namespace {

int seconds_until(TimePoint later, TimePoint now) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(later - now).count();
  if (std::chrono::duration_cast<std::chrono::milliseconds>(later - now).count() % 1000 != 0) ++s;
  return static_cast<int>(std::max<std::int64_t>(1, s));
}

bool valid_mobile(const std::string& mobile) {
  static const std::regex pattern("^1[3-9][0-9]{9}$");
  return std::regex_match(mobile, pattern);
}

ApiError invalid_session(const std::string& code, const std::string& message) {
  return ApiError{401, code, message, false, std::nullopt};
}

ApiError invalid_mobile() { return ApiError{400, "invalid_mobile", "请输入正确的 11 位手机号码", false, std::nullopt}; }

ApiError code_locked(int wait) {
  return ApiError{429, "sms_code_locked", "验证码错误次数过多，请 " + std::to_string(wait) + " 秒后再试", true, wait};
}

ApiError account_unavailable() {
  return ApiError{403, "account_unavailable", "账号已停用，请联系经销商管理员", false, std::nullopt};
}

}  // namespace

bool Employee::has_permission(const std::string& id) const {
  if (!permissions) return true;
  return std::find(permissions->begin(), permissions->end(), id) != permissions->end();
}

json Employee::app_user() const {
  json user = {
      {"userId", user_id},         {"tenantId", tenant_id},       {"tenantCode", tenant_code},
      {"tenantName", tenant_name}, {"dealerId", dealer_id},       {"dealerCode", dealer_code},
      {"dealerName", dealer_name}, {"username", username},        {"nickname", nickname},
      {"mobile", mobile},          {"roles", roles},
  };
  if (avatar) user["avatar"] = *avatar;
  if (permissions) user["permissions"] = *permissions;
  return user;
}

DemoData load_demo_data(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read demo accounts file " + path.string());
  auto doc = json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("demo accounts file is not a JSON object");

  std::map<std::int64_t, json> tenants, dealers;
  for (const auto& t : doc.at("tenants")) tenants[t.at("tenantId").get<std::int64_t>()] = t;
  for (const auto& d : doc.at("dealers")) dealers[d.at("dealerId").get<std::int64_t>()] = d;

  DemoData data;
  std::set<std::string> mobiles;
  for (const auto& e : doc.at("employees")) {
    Employee emp;
    emp.user_id = e.at("userId").get<std::int64_t>();
    emp.dealer_id = e.at("dealerId").get<std::int64_t>();
    const auto& dealer = dealers.at(emp.dealer_id);
    emp.tenant_id = dealer.at("tenantId").get<std::int64_t>();
    const auto& tenant = tenants.at(emp.tenant_id);
    emp.tenant_code = tenant.at("tenantCode").get<std::string>();
    emp.tenant_name = tenant.at("tenantName").get<std::string>();
    emp.dealer_code = dealer.at("dealerCode").get<std::string>();
    emp.dealer_name = dealer.at("dealerName").get<std::string>();
    emp.mobile = e.at("mobile").get<std::string>();
    if (!valid_mobile(emp.mobile) || !mobiles.insert(emp.mobile).second) {
      throw std::runtime_error("demo account " + std::to_string(emp.user_id) + " has an invalid or repeated mobile number");
    }
    emp.username = e.at("username").get<std::string>();
    emp.nickname = e.at("nickname").get<std::string>();
    if (e.contains("avatar")) emp.avatar = e.at("avatar").get<std::string>();
    emp.roles = e.value("roles", std::vector<std::string>{});
    if (e.contains("permissions")) emp.permissions = e.at("permissions").get<std::vector<std::string>>();
    if (e.contains("pai") && e.at("pai").is_object()) {
      const auto& p = e.at("pai");
      emp.pai = PaiAccount{p.at("username").get<std::string>(), p.at("password").get<std::string>(),
                           p.value("credentialVersion", 1u)};
    }
    data.employees.push_back(std::move(emp));
  }
  data.ezviz = doc.value("ezviz", json::object());
  return data;
}

AuthService::AuthService(std::vector<Employee> employees, AuthSettings settings, SmsSink sink)
    : employees_(std::move(employees)), settings_(settings), sink_(std::move(sink)) {}

const Employee* AuthService::find_by_mobile(const std::string& mobile) const {
  for (const auto& e : employees_) {
    if (e.mobile == mobile) return &e;
  }
  return nullptr;
}

const Employee* AuthService::find_by_id(std::int64_t user_id) const {
  for (const auto& e : employees_) {
    if (e.user_id == user_id) return &e;
  }
  return nullptr;
}

Outcome<json> AuthService::request_code(const std::string& raw_mobile) {
  auto mobile = trim(raw_mobile);
  if (!valid_mobile(mobile)) return invalid_mobile();
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  if (!sms_.count(mobile) && sms_.size() >= settings_.max_sms_entries) {
    purge_expired(now);
    if (sms_.size() >= settings_.max_sms_entries) {
      return ApiError{429, "sms_rate_limited", "验证码发送过于频繁，请 60 秒后再试", true, 60};
    }
  }
  auto& state = sms_[mobile];
  if (state.locked_until > now) return code_locked(seconds_until(state.locked_until, now));
  if (state.last_sent.time_since_epoch().count() != 0 && state.last_sent + settings_.sms_interval > now) {
    int wait = seconds_until(state.last_sent + settings_.sms_interval, now);
    return ApiError{429, "sms_rate_limited", "验证码发送过于频繁，请 " + std::to_string(wait) + " 秒后再试", true, wait};
  }
  state.last_sent = now;
  // Unknown numbers get the same answer as demo accounts, so the endpoint does not reveal which
  // numbers have an account; only the console says that nothing was sent.
  if (find_by_mobile(mobile)) {
    auto code = random_digits(6);
    state.code_hash = sha256_hex(mobile + ":" + code);
    state.expires = now + settings_.sms_ttl;
    state.used = false;
    // The wrong-code count stays: asking for a new code must not buy more guesses.
    sink_(mobile, code, settings_.sms_ttl);
  } else {
    state.code_hash.clear();
    sink_(mobile, "", settings_.sms_ttl);
  }
  return json{{"retryAfter", settings_.sms_interval.count()},
              {"expiresIn", settings_.sms_ttl.count()},
              {"message", "验证码已发送，请注意查收"}};
}

Outcome<json> AuthService::login(const std::string& raw_mobile, const std::string& raw_code) {
  auto mobile = trim(raw_mobile);
  auto code = trim(raw_code);
  if (!valid_mobile(mobile)) return invalid_mobile();
  static const std::regex code_pattern("^[0-9]{6}$");
  if (!std::regex_match(code, code_pattern)) return ApiError{400, "invalid_sms_code", "请输入 6 位短信验证码", false, std::nullopt};

  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto found = sms_.find(mobile);
  if (found == sms_.end()) return ApiError{400, "invalid_sms_code", "验证码错误，请重新输入", false, std::nullopt};
  auto& state = found->second;
  if (state.locked_until > now) return code_locked(seconds_until(state.locked_until, now));
  bool active = !state.code_hash.empty() && !state.used;
  if (active && constant_time_equal(state.code_hash, sha256_hex(mobile + ":" + code))) {
    if (state.expires <= now) {
      state.code_hash.clear();
      return ApiError{400, "sms_code_expired", "验证码已过期，请重新获取", false, std::nullopt};
    }
    state.used = true;
    state.code_hash.clear();
    state.wrong = 0;
    const Employee* employee = find_by_mobile(mobile);
    if (!employee) return ApiError{400, "invalid_sms_code", "验证码错误，请重新输入", false, std::nullopt};
    if (disabled_[employee->user_id]) return account_unavailable();
    purge_expired(now);
    limit_sessions(employee->user_id);
    auto session = next_session_++;
    sessions_[session] = Session{employee->user_id, false};
    return issue_tokens(session, *employee, now);
  }
  state.wrong += 1;
  if (state.wrong >= settings_.max_wrong_codes) {
    state.wrong = 0;
    state.code_hash.clear();
    state.locked_until = now + settings_.sms_lockout;
    return code_locked(static_cast<int>(settings_.sms_lockout.count()));
  }
  if (active && state.expires <= now) {
    return ApiError{400, "sms_code_expired", "验证码已过期，请重新获取", false, std::nullopt};
  }
  return ApiError{400, "invalid_sms_code", "验证码错误，请重新输入", false, std::nullopt};
}

json AuthService::issue_tokens(std::uint64_t session, const Employee& employee, TimePoint now) {
  auto access = "nva_" + random_token(32);
  auto refresh = "nvr_" + random_token(32);
  access_[sha256_hex(access)] = AccessRecord{session, now + settings_.access_ttl};
  refresh_[sha256_hex(refresh)] = RefreshRecord{session, now + settings_.refresh_ttl, RefreshState::Active};
  return json{{"accessToken", access},
              {"tokenType", "Bearer"},
              {"expiresIn", settings_.access_ttl.count()},
              {"refreshToken", refresh},
              {"refreshExpiresIn", settings_.refresh_ttl.count()},
              {"user", employee.app_user()}};
}

Outcome<json> AuthService::refresh(const std::string& raw_token) {
  auto token = trim(raw_token);
  if (token.empty()) return ApiError{400, "invalid_request", "缺少续期凭证", false, std::nullopt};
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto it = refresh_.find(sha256_hex(token));
  if (it == refresh_.end()) return invalid_session("invalid_refresh_token", "登录凭证无效，请重新登录");
  auto& record = it->second;
  auto& session = sessions_[record.session];
  if (session.revoked || record.state == RefreshState::Revoked) {
    return invalid_session("refresh_token_revoked", "登录已退出或被撤销，请重新登录");
  }
  if (record.state == RefreshState::Rotated) {
    // A refresh token used twice was copied: the whole family (every token of this sign-in,
    // the rightful holder's newest ones included) is revoked.
    session.revoked = true;
    return invalid_session("refresh_token_revoked", "登录凭证已被使用，请重新登录");
  }
  if (record.expires <= now) return invalid_session("refresh_token_expired", "登录已过期，请重新登录");
  const Employee* employee = find_by_id(session.user_id);
  if (!employee || disabled_[session.user_id]) {
    return account_unavailable();
  }
  record.state = RefreshState::Rotated;
  // The access tokens issued before stay valid until they expire; only the refresh token rotates.
  auto answer = issue_tokens(it->second.session, *employee, now);
  if (++operations_since_purge_ > 256) purge_expired(now);
  return answer;
}

Outcome<Employee> AuthService::authenticate(const std::string& token) {
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto it = access_.find(sha256_hex(token));
  if (it == access_.end()) return invalid_session("invalid_token", "登录已失效，请重新登录");
  auto sit = sessions_.find(it->second.session);
  if (sit == sessions_.end() || sit->second.revoked) return invalid_session("session_revoked", "登录已被撤销，请重新登录");
  if (it->second.expires <= now) return invalid_session("token_expired", "登录已过期，请重新登录");
  const Employee* employee = find_by_id(sit->second.user_id);
  if (!employee || disabled_[employee->user_id]) {
    return account_unavailable();
  }
  return *employee;
}

std::optional<ApiError> AuthService::logout(const std::optional<std::string>& access_token,
                                            const std::optional<std::string>& refresh_token) {
  std::lock_guard lock(mutex_);
  bool found = false;
  // Possession of either token identifies its session; an expired access token still does.
  if (access_token) {
    if (auto it = access_.find(sha256_hex(*access_token)); it != access_.end()) {
      sessions_[it->second.session].revoked = true;
      found = true;
    }
  }
  if (refresh_token) {
    if (auto it = refresh_.find(sha256_hex(trim(*refresh_token))); it != refresh_.end()) {
      it->second.state = RefreshState::Revoked;
      sessions_[it->second.session].revoked = true;
      found = true;
    }
  }
  if (!found) return invalid_session("invalid_token", "登录已失效，请重新登录");
  return std::nullopt;
}

std::size_t AuthService::revoke_user_sessions(std::int64_t user_id) {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& [id, s] : sessions_) {
    if (s.user_id == user_id && !s.revoked) {
      s.revoked = true;
      ++n;
    }
  }
  return n;
}

std::size_t AuthService::expire_tokens(std::int64_t user_id, const std::string& kind) {
  auto past = Clock::now() - std::chrono::seconds(1);
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  auto matches = [&](std::uint64_t session) {
    auto it = sessions_.find(session);
    return it != sessions_.end() && (user_id == 0 || it->second.user_id == user_id);
  };
  if (kind == "access" || kind == "all") {
    for (auto& [hash, r] : access_) {
      if (matches(r.session) && r.expires > past) { r.expires = past; ++n; }
    }
  }
  if (kind == "refresh" || kind == "all") {
    for (auto& [hash, r] : refresh_) {
      if (matches(r.session) && r.expires > past) { r.expires = past; ++n; }
    }
  }
  return n;
}

bool AuthService::set_disabled(std::int64_t user_id, bool disabled) {
  std::lock_guard lock(mutex_);
  if (!find_by_id(user_id)) return false;
  disabled_[user_id] = disabled;
  return true;
}

std::optional<PaiAccount> AuthService::rotate_pai(std::int64_t user_id) {
  std::lock_guard lock(mutex_);
  for (auto& e : employees_) {
    if (e.user_id == user_id && e.pai) {
      e.pai->password = "Pai-" + random_token(12);
      e.pai->credential_version += 1;
      return e.pai;
    }
  }
  return std::nullopt;
}

std::optional<PaiAccount> AuthService::pai_account(std::int64_t user_id) const {
  std::lock_guard lock(mutex_);
  const Employee* e = find_by_id(user_id);
  if (!e) return std::nullopt;
  return e->pai;
}

std::optional<std::string> AuthService::check_pai_login(const std::string& username, const std::string& password) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> match;
  for (const auto& e : employees_) {
    if (!e.pai) continue;
    bool user_ok = constant_time_equal(e.pai->username, username);
    bool pass_ok = constant_time_equal(e.pai->password, password);
    if (user_ok && pass_ok && !match) match = e.pai->username;
  }
  return match;
}

std::optional<Employee> AuthService::employee(std::int64_t user_id) const {
  std::lock_guard lock(mutex_);
  const Employee* e = find_by_id(user_id);
  if (!e) return std::nullopt;
  return *e;
}

json AuthService::summary() const {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  json users = json::array();
  for (const auto& e : employees_) {
    std::size_t active = 0;
    for (const auto& [id, s] : sessions_) {
      if (s.user_id == e.user_id && !s.revoked) ++active;
    }
    auto it = disabled_.find(e.user_id);
    users.push_back({{"userId", e.user_id},
                     {"mobile", e.mobile},
                     {"nickname", e.nickname},
                     {"disabled", it != disabled_.end() && it->second},
                     {"activeSessions", active},
                     {"paiConfigured", e.pai.has_value()}});
  }
  std::size_t live_access = 0;
  for (const auto& [h, r] : access_) live_access += r.expires > now ? 1 : 0;
  return json{{"users", users}, {"liveAccessTokens", live_access}};
}

void AuthService::purge_expired(TimePoint now) {
  operations_since_purge_ = 0;
  for (auto it = access_.begin(); it != access_.end();) {
    it = it->second.expires + std::chrono::hours(1) < now ? access_.erase(it) : std::next(it);
  }
  for (auto it = refresh_.begin(); it != refresh_.end();) {
    it = it->second.expires + std::chrono::hours(1) < now ? refresh_.erase(it) : std::next(it);
  }
  // A session without any token left can never be used again.
  std::set<std::uint64_t> live;
  for (const auto& [hash, r] : access_) live.insert(r.session);
  for (const auto& [hash, r] : refresh_) live.insert(r.session);
  std::erase_if(sessions_, [&live](const auto& entry) { return !live.count(entry.first); });
  // SMS state ends with its code, its throttle and its lock-out.
  std::erase_if(sms_, [now, this](const auto& entry) {
    const SmsState& state = entry.second;
    return state.expires <= now && state.locked_until <= now && state.last_sent + settings_.sms_interval <= now;
  });
}

void AuthService::limit_sessions(std::int64_t user_id) {
  // The oldest sign-ins of an employee end once there are too many (session ids grow with time).
  std::vector<std::uint64_t> open;
  for (const auto& [id, s] : sessions_) {
    if (s.user_id == user_id && !s.revoked) open.push_back(id);
  }
  for (std::size_t i = 0; i + settings_.max_sessions_per_user <= open.size(); ++i) sessions_[open[i]].revoked = true;
}

}  // namespace nivra::demo
