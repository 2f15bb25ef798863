#include "core/ai_portal.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "core/url_rules.h"

namespace nivra {
namespace {

constexpr std::uint32_t kMaxScopeId = 4'294'967'295U;
constexpr std::size_t kMaxUsernameBytes = 256;
constexpr std::size_t kMaxPasswordBytes = 512;

// The prime of FNV-1a 128 is 2^88 + 315; multiplying by it is a shift by 88 plus a product with 315.
constexpr std::uint64_t kFnv128PrimeLow = 315;

// `value` * (2^88 + 315) modulo 2^128.
Fnv128 timesFnvPrime(const Fnv128& value) {
  // low * 315 as a 128-bit product, from its two 32-bit halves.
  const std::uint64_t lowLow = (value.low & 0xFFFFFFFFULL) * kFnv128PrimeLow;
  const std::uint64_t lowHigh = (value.low >> 32) * kFnv128PrimeLow;
  const std::uint64_t carry = (lowHigh + (lowLow >> 32)) >> 32;
  Fnv128 out;
  out.low = value.low * kFnv128PrimeLow;
  out.high = value.high * kFnv128PrimeLow + carry + (value.low << 24);  // value << 88 adds low << 24 to the high half
  return out;
}

bool blankAfterTrimming(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decodeUtf8At(text, at);
    if (!isUnicodeWhiteSpace(c.code)) return false;
    at += c.bytes.size();
  }
  return true;
}

void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// JSON text of a value that is safe inside a classic script: "</" and the two line separators
// that older engines do not accept in string literals are escaped as well.
template <typename Json>
std::string scriptJson(const Json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  replaceAll(text, "</", "<\\/");
  replaceAll(text, "\xE2\x80\xA8", "\\u2028");
  replaceAll(text, "\xE2\x80\xA9", "\\u2029");
  return text;
}

}  // namespace

const PortalDescriptor* findPortal(std::string_view portal) {
  for (const PortalDescriptor* d : {&kPaiPortal, &kKaiPortal, &kDreamerPortal}) {
    if (d->portal == portal) return d;
  }
  return nullptr;
}

std::string portalStartUrl(const PortalDescriptor& portal, const OriginSettings& origins) {
  const std::string& origin = portal.kind == PortalKind::Pai   ? origins.threeVjiaLayoutEditor
                              : portal.kind == PortalKind::Kai ? origins.kujialeSite
                                                               : origins.threeVjiaXrWorkspace;
  return canonicalOrigin(origin).value_or(origin) + std::string(portal.startPath);
}

std::optional<std::string> canonicalOrigin(std::string_view origin) {
  const auto url = parseUrl(origin);
  if (!url || url->host.empty()) return std::nullopt;
  std::string text = url->scheme + "://" + url->host;
  if (url->explicitPort) text += ":" + std::to_string(url->port);
  return text;
}

bool isValidPortalScope(const PortalSessionScope& scope, const OriginSettings& origins) {
  const auto inRange = [](std::uint64_t id) { return id >= 1 && id <= kMaxScopeId; };
  if (!inRange(scope.tenantId) || !inRange(scope.dealerId) || !inRange(scope.userId)) return false;
  // Exactly the bare canonical origin: "https://api.example/" or "https://api.example:443"
  // name the same server but are refused, so one employee never has two spellings (and folders).
  const auto expected = canonicalOrigin(origins.appApi);
  if (!expected || scope.apiOrigin != *expected) return false;
  const auto url = parseUrl(scope.apiOrigin);
  return url && !url->hasUserInfo && url->path == "/" && !url->hasQuery && !url->hasFragment;
}

bool isValidPaiCredentials(const PaiAutoLoginCredentials& c) {
  const auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  return c.username.size() <= kMaxUsernameBytes && c.password.size() <= kMaxPasswordBytes && !hasNul(c.username) &&
         !hasNul(c.password) && !blankAfterTrimming(c.username) && !blankAfterTrimming(c.password);
}

std::string invalidScopeMessage(const PortalDescriptor& portal) { return std::string(portal.title) + "会话范围无效"; }

std::optional<std::string> checkOpenArguments(const PortalDescriptor& portal,
                                              const std::optional<PaiAutoLoginCredentials>& credentials,
                                              const std::optional<PortalSessionScope>& scope,
                                              const OriginSettings& origins) {
  static const std::string kKaiNeedsScope = "酷设计需要当前员工的手动登录会话范围";
  if (credentials) {
    if (portal.kind != PortalKind::Pai) return "该设计平台不接受派设计账号";
    if (!isValidPaiCredentials(*credentials)) return "派设计账号格式无效";
  }
  if (scope) {
    if (portal.kind == PortalKind::Dreamer) return "该设计平台不接受账号会话范围";
    if (!isValidPortalScope(*scope, origins)) return invalidScopeMessage(portal);
    if (portal.kind == PortalKind::Kai && scope->credentialVersion != 0) return kKaiNeedsScope;
    if (portal.kind == PortalKind::Pai && credentials && scope->credentialVersion == 0) {
      return "派设计自动登录缺少凭据版本";
    }
  } else {
    if (portal.kind == PortalKind::Kai) return kKaiNeedsScope;
    if (portal.kind == PortalKind::Pai && credentials) return "派设计自动登录缺少会话范围";
  }
  return std::nullopt;
}

Fnv128 fnv1a128(std::string_view bytes, Fnv128 basis) {
  Fnv128 hash = basis;
  for (unsigned char byte : bytes) {
    hash.low ^= byte;
    hash = timesFnvPrime(hash);
  }
  return hash;
}

std::string fnv128Hex(const Fnv128& value) {
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(value.high >> (8 * (7 - i)));
    bytes[8 + i] = static_cast<unsigned char>(value.low >> (8 * (7 - i)));
  }
  return lowerHex(bytes, sizeof bytes);
}

std::string portalProfileHash(const PortalSessionScope& scope, PortalKind kind) {
  std::string input = scope.apiOrigin;
  appendBigEndian(input, scope.tenantId, 8);
  appendBigEndian(input, scope.dealerId, 8);
  appendBigEndian(input, scope.userId, 8);
  appendBigEndian(input, scope.credentialVersion, 4);
  return fnv128Hex(fnv1a128(input, kind == PortalKind::Kai ? kKaiProfileOffsetBasis : kPaiProfileOffsetBasis));
}

std::string_view portalProfileFolder(PortalKind kind) { return kind == PortalKind::Kai ? "kai-webview" : "pai-webview"; }

std::string buildPaiInitScript(std::string_view workspaceScript, std::string_view loaderScript,
                               const PaiScriptValues& values) {
  std::string credentials = "null";
  if (values.credentials) {
    // `username` before `password`, as the page reads them.
    nlohmann::ordered_json ordered;
    ordered["username"] = values.credentials->username;
    ordered["password"] = values.credentials->password;
    credentials = scriptJson(ordered);
  }
  // Each placeholder stands for a whole JSON value: a string literal for the logo (its quotes
  // are part of the placeholder) and bare expressions for the rest. Values go in as JSON text, so
  // quotes, backslashes and "</script>" in them stay data.
  const std::pair<std::string_view, std::string> fills[] = {
      {"\"__NIVRA_LOGO_DATA_URI__\"", scriptJson(nlohmann::json(values.logoDataUri))},
      {"__NIVRA_PAI_AUTO_LOGIN_CONFIG__", credentials},
      {"__NIVRA_WEBVIEW_LABEL__", scriptJson(nlohmann::json(values.windowLabel))},
      {"__NIVRA_PAI_SIGN_IN_ORIGIN__", scriptJson(nlohmann::json(values.signInOrigin))},
      {"__NIVRA_PAI_EDITOR_ORIGIN__", scriptJson(nlohmann::json(values.editorOrigin))},
  };
  std::string source;
  source.reserve(workspaceScript.size() + loaderScript.size() + 1);
  source.append(workspaceScript).append("\n").append(loaderScript);
  // One pass over the scripts' own text: a value that happens to contain a placeholder's name is
  // never filled in again.
  std::string script;
  script.reserve(source.size() + 2 * values.logoDataUri.size() + 1024);
  for (std::size_t at = 0; at < source.size();) {
    bool filled = false;
    if (source[at] == '"' || source[at] == '_') {
      for (const auto& [name, value] : fills) {
        if (source.compare(at, name.size(), name) == 0) {
          script += value;
          at += name.size();
          filled = true;
          break;
        }
      }
    }
    if (!filled) script.push_back(source[at++]);
  }
  return script;
}

bool kaiMayNavigateTo(std::string_view url, const OriginSettings& origins) {
  const auto parsed = parseUrl(url);
  if (!parsed || parsed->scheme != "https" || parsed->hasUserInfo || parsed->host.empty()) return false;
  const auto origin = canonicalOrigin(url);
  return origin && (origin == canonicalOrigin(origins.kujialeSite) || origin == canonicalOrigin(origins.kujialeCloud));
}

}  // namespace nivra
