/*
 * Checks the JSON arguments of host commands against declared shapes. checkArgs walks an ArgShape
 * in order and applies each field's nullable flag to absent and null keys. It sends each present
 * value to a per-kind check, and the structured kinds use the same decoders that give command
 * bodies their typed values. Each decoder stops at its first problem and reports it through the
 * caller's reason string. Every numeric member goes through integerIn, which sets the accepted
 * number forms and the range for each target type.
 */
#include "core/command_args.h"

#include <cmath>
#include <limits>
#include <set>

namespace nivra {
namespace {

// An integer-valued JSON number within [min, max]; JavaScript sends whole doubles as integers,
// but 3.0 arrives as a float, so whole floats are accepted too.
template <typename T>
std::optional<T> integerIn(const nlohmann::json& v, std::string& reason, const char* field) {
  // The bounds and the value are compared as long double, so one comparison serves both signed and
  // unsigned targets. For int32 the range is -2147483648 to 2147483647: 3000000000 is refused as
  // out of range, while 3.0 passes as 3.
  constexpr auto lo = static_cast<long double>(std::numeric_limits<T>::min());
  constexpr auto hi = static_cast<long double>(std::numeric_limits<T>::max());
  long double n = 0;
  if (v.is_number_unsigned()) n = static_cast<long double>(v.get<std::uint64_t>());
  else if (v.is_number_integer()) n = static_cast<long double>(v.get<std::int64_t>());
  else if (v.is_number_float() && std::isfinite(v.get<double>()) && std::floor(v.get<double>()) == v.get<double>())
    n = static_cast<long double>(v.get<double>());
  else {
    reason = std::string("`") + field + "` must be an integer";
    return std::nullopt;
  }
  // A negative value for an unsigned target fails here rather than as a type error: -1 for width
  // is below lo, which is 0, so the reason is "out of range".
  if (n < lo || n > hi) {
    reason = std::string("`") + field + "` is out of range";
    return std::nullopt;
  }
  return static_cast<T>(n);
}

// Object members of a fixed record; unknown members are refused.
bool exactMembers(const nlohmann::json& v, const std::set<std::string>& keys, std::string& reason) {
  // Unknown members are checked before missing ones, so {"x":1,"z":2} for a menu position reports
  // unknown `z`, not missing `y`.
  for (const auto& [key, _] : v.items()) {
    if (!keys.count(key)) {
      reason = "unknown field `" + key + "`";
      return false;
    }
  }
  // Keys are visited in std::set order, so when several are missing the alphabetically first is
  // reported; an empty object checked against the rectangle keys reports `height`.
  for (const auto& key : keys) {
    if (!v.contains(key)) {
      reason = "missing field `" + key + "`";
      return false;
    }
  }
  return true;
}

// at() throws on an absent key, so callers use this only after exactMembers has confirmed every
// key is present.
const nlohmann::json& member(const nlohmann::json& v, const char* key) { return v.at(key); }

}  // namespace

// Both accepted forms set the same four pointers, so the integer checks below are shared; the
// array order is x, y, width, height.
std::optional<PhysicalRect> decodePhysicalRect(const nlohmann::json& v, std::string& reason) {
  const nlohmann::json *x, *y, *w, *h;
  if (v.is_array()) {
    if (v.size() != 4) {
      reason = "expected an array of 4 numbers, got " + std::to_string(v.size());
      return std::nullopt;
    }
    x = &v[0], y = &v[1], w = &v[2], h = &v[3];
  } else if (v.is_object()) {
    if (!exactMembers(v, {"x", "y", "width", "height"}, reason)) return std::nullopt;
    x = &member(v, "x"), y = &member(v, "y"), w = &member(v, "width"), h = &member(v, "height");
  } else {
    reason = "expected an object or an array of 4 numbers";
    return std::nullopt;
  }
  PhysicalRect r;
  // Checks run in field order and stop at the first failure, so reason names only that field. x
  // and y are signed and width and height unsigned, so [0,0,-5,10] fails on width as out of range.
  auto rx = integerIn<std::int32_t>(*x, reason, "x");
  if (!rx) return std::nullopt;
  auto ry = integerIn<std::int32_t>(*y, reason, "y");
  if (!ry) return std::nullopt;
  auto rw = integerIn<std::uint32_t>(*w, reason, "width");
  if (!rw) return std::nullopt;
  auto rh = integerIn<std::uint32_t>(*h, reason, "height");
  if (!rh) return std::nullopt;
  r.x = *rx, r.y = *ry, r.width = *rw, r.height = *rh;
  return r;
}

// Same two forms as the rectangle, with two members that are both signed 32-bit.
std::optional<MenuPosition> decodeMenuPosition(const nlohmann::json& v, std::string& reason) {
  const nlohmann::json *x, *y;
  if (v.is_array()) {
    if (v.size() != 2) {
      reason = "expected an array of 2 numbers, got " + std::to_string(v.size());
      return std::nullopt;
    }
    x = &v[0], y = &v[1];
  } else if (v.is_object()) {
    if (!exactMembers(v, {"x", "y"}, reason)) return std::nullopt;
    x = &member(v, "x"), y = &member(v, "y");
  } else {
    reason = "expected an object or an array of 2 numbers";
    return std::nullopt;
  }
  auto px = integerIn<std::int32_t>(*x, reason, "x");
  if (!px) return std::nullopt;
  auto py = integerIn<std::int32_t>(*y, reason, "y");
  if (!py) return std::nullopt;
  return MenuPosition{*px, *py};
}

// Only the object form is accepted here, with exactly these five members.
std::optional<PortalSessionScope> decodePortalSessionScope(const nlohmann::json& v, std::string& reason) {
  if (!v.is_object()) {
    reason = "expected an object";
    return std::nullopt;
  }
  if (!exactMembers(v, {"tenantId", "dealerId", "userId", "credentialVersion", "apiOrigin"}, reason)) {
    return std::nullopt;
  }
  PortalSessionScope s;
  // The ids take the full uint64 range, and a whole float such as 7.0 is taken as 7.
  auto tenant = integerIn<std::uint64_t>(v.at("tenantId"), reason, "tenantId");
  if (!tenant) return std::nullopt;
  auto dealer = integerIn<std::uint64_t>(v.at("dealerId"), reason, "dealerId");
  if (!dealer) return std::nullopt;
  auto user = integerIn<std::uint64_t>(v.at("userId"), reason, "userId");
  if (!user) return std::nullopt;
  auto version = integerIn<std::uint32_t>(v.at("credentialVersion"), reason, "credentialVersion");
  if (!version) return std::nullopt;
  // Any string value is accepted; its contents are not checked here.
  if (!v.at("apiOrigin").is_string()) {
    reason = "`apiOrigin` must be a string";
    return std::nullopt;
  }
  s.tenantId = *tenant, s.dealerId = *dealer, s.userId = *user, s.credentialVersion = *version;
  s.apiOrigin = v.at("apiOrigin").get<std::string>();
  return s;
}

std::optional<PaiAutoLoginCredentials> decodePaiAutoLoginCredentials(const nlohmann::json& v, std::string& reason) {
  if (!v.is_object()) {
    reason = "expected an object";
    return std::nullopt;
  }
  if (!exactMembers(v, {"username", "password"}, reason)) return std::nullopt;
  // One shared reason covers both members, whichever is not a string.
  if (!v.at("username").is_string() || !v.at("password").is_string()) {
    reason = "`username` and `password` must be strings";
    return std::nullopt;
  }
  return PaiAutoLoginCredentials{v.at("username").get<std::string>(), v.at("password").get<std::string>()};
}

// Fields are checked in shape order and the first mismatch is returned. Keys in args that the
// shape does not list are neither checked nor refused.
std::optional<ArgError> checkArgs(const ArgShape& shape, const nlohmann::json& args) {
  for (const auto& field : shape) {
    const auto it = args.find(field.key);
    // Absent and null are treated alike for nullable fields but reported differently otherwise: an
    // absent key gives "missing required key", and an explicit null gives "must not be null".
    if (it == args.end() || it->is_null()) {
      if (field.nullable) continue;
      return ArgError{field.key, it == args.end() ? "missing required key" : "must not be null"};
    }
    std::string reason;
    bool ok = true;
    switch (field.kind) {
      case ArgKind::String:
        ok = it->is_string();
        if (!ok) reason = "expected a string";
        break;
      case ArgKind::Boolean:
        ok = it->is_boolean();
        if (!ok) reason = "expected a boolean";
        break;
      // Only whether decoding succeeds matters here; the decoded value is discarded and the
      // decoder fills reason.
      case ArgKind::PortalSessionScope:
        ok = decodePortalSessionScope(*it, reason).has_value();
        break;
      case ArgKind::PaiAutoLoginCredentials:
        ok = decodePaiAutoLoginCredentials(*it, reason).has_value();
        break;
      case ArgKind::PhysicalRect:
        ok = decodePhysicalRect(*it, reason).has_value();
        break;
      case ArgKind::MenuPosition:
        ok = decodeMenuPosition(*it, reason).has_value();
        break;
    }
    if (!ok) return ArgError{field.key, reason};
  }
  return std::nullopt;
}

}  // namespace nivra
