#include "core/updater_release.h"

#include <charconv>

#include "core/text.h"
#include "core/url_rules.h"

namespace nivra {
namespace {

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::uint64_t> numberOf(std::string_view s) {
  if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  v.text = std::string(text);
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!isIdentifier(id)) return std::nullopt;
    }
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!isIdentifier(id) || (isDigits(id) && !numberOf(id))) return std::nullopt;
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numberOf(core[0]), minor = numberOf(core[1]), patch = numberOf(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A pre-release comes before its release.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  }
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xNum = isDigits(x), yNum = isDigits(y);
    if (xNum && yNum) {
      if (int c = cmp(*numberOf(x), *numberOf(y))) return c;
    } else if (xNum != yNum) {
      return xNum ? -1 : 1;  // numeric identifiers come first
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return cmp(a.prerelease.size(), b.prerelease.size());
}

std::string_view updateTarget() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view updateArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#else
  return "unknown";
#endif
}

std::string updateFeedUrl(std::string_view origin, std::string_view target, std::string_view arch,
                          std::string_view currentVersion) {
  std::string path = "/nivra/desktop/update/{{target}}/{{arch}}/{{current_version}}";
  auto fill = [&path](std::string_view name, std::string_view value) {
    const auto at = path.find(name);
    path.replace(at, name.size(), value);
  };
  fill("{{target}}", target);
  fill("{{arch}}", arch);
  fill("{{current_version}}", currentVersion);
  return std::string(origin) + path;
}

std::optional<SignedRelease> parseSignedRelease(std::string_view comment, std::string& error) {
  SignedRelease out;
  bool seen[6] = {};
  static constexpr std::string_view keys[6] = {"version", "target", "arch", "size", "file", "timestamp"};
  for (auto field : split(comment, ' ')) {
    const auto eq = field.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == field.size()) {
      error = "签名数据格式无效";
      return std::nullopt;
    }
    const auto key = field.substr(0, eq), value = field.substr(eq + 1);
    std::size_t index = 0;
    while (index < 6 && keys[index] != key) ++index;
    if (index == 6 || seen[index]) {
      error = "签名数据含有未知或重复的字段";
      return std::nullopt;
    }
    seen[index] = true;
    if (key == "version") out.version = std::string(value);
    else if (key == "target") out.target = std::string(value);
    else if (key == "arch") out.arch = std::string(value);
    else if (key == "size") {
      const auto size = numberOf(value);
      if (!size) {
        error = "签名数据中的文件大小无效";
        return std::nullopt;
      }
      out.size = *size;
    }
  }
  if (!seen[0] || !seen[1] || !seen[2] || !seen[3]) {
    error = "签名数据缺少版本、平台、架构或文件大小";
    return std::nullopt;
  }
  return out;
}

std::optional<OfferedRelease> checkOfferedRelease(const nlohmann::json& d, const ReleaseRules& rules,
                                                  std::string& error) {
  auto refuse = [&error](std::string text) {
    error = "更新被拒绝：" + std::move(text);
    return std::nullopt;
  };
  if (!d.is_object()) return refuse("发布说明不是 JSON 对象");
  auto text = [&d](const char* key) -> const std::string* {
    const auto it = d.find(key);
    return it != d.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const auto* version = text("version");
  const auto* url = text("url");
  const auto* signature = text("signature");
  const auto sizeIt = d.find("size");
  if (!version || !url || !signature || sizeIt == d.end() || !sizeIt->is_number_unsigned()) {
    return refuse("发布说明缺少 version、url、size 或 signature");
  }
  if (const auto notes = d.find("notes"); notes != d.end() && !notes->is_string() && !notes->is_null()) {
    return refuse("发布说明中的 notes 不是文本");
  }
  OfferedRelease release;
  release.version = *version;
  release.url = *url;
  release.size = sizeIt->get<std::uint64_t>();
  if (const auto* notes = text("notes")) release.notes = *notes;

  const auto offered = SemanticVersion::parse(release.version);
  const auto current = SemanticVersion::parse(rules.currentVersion);
  if (!offered) return refuse("版本号 " + release.version + " 无效");
  if (!current) return refuse("当前版本号 " + rules.currentVersion + " 无效");
  if (release.size == 0 || release.size > rules.maximumSize) return refuse("安装包大小超出允许范围");

  const auto parsed = parseUrl(release.url);
  const auto cdn = OriginPattern::parse(rules.contentCdnOrigin);
  if (!parsed || parsed->scheme != "https" || !cdn || cdn->anySubdomain || !cdn->matches(*parsed) ||
      parsed->hasUserInfo || !startsWith(parsed->path, "/nivra/desktop/")) {
    return refuse("安装包地址不在内容服务器的更新目录下");
  }
  release.url = parsed->text;

  // The signature travels as the Base64 text of the .minisig file.
  const auto sigText = decodeMinisignBase64(*signature);
  if (!sigText) return refuse("签名不是有效的 Base64 文本");
  std::string parseError;
  const auto sig = parseMinisignSignature(*sigText, parseError);
  if (!sig) return refuse("签名无法解析（" + parseError + "）");
  if (const auto bad = verifyMinisignTrustedComment(rules.key, *sig)) return refuse("签名无效（" + *bad + "）");
  release.signature = *sig;

  const auto signedData = parseSignedRelease(sig->trustedComment, parseError);
  if (!signedData) return refuse(parseError);
  if (signedData->version != release.version) {
    return refuse("发布说明的版本 " + release.version + " 与签名版本 " + signedData->version + " 不一致");
  }
  if (signedData->size != release.size) return refuse("发布说明的文件大小与签名数据不一致");
  if (signedData->target != rules.target || signedData->arch != rules.arch) {
    return refuse("安装包适用于 " + signedData->target + "/" + signedData->arch + "，与本机 " + rules.target + "/" +
                  rules.arch + " 不符");
  }
  if (compareVersions(*offered, *current) <= 0) {
    return refuse("签名版本 " + signedData->version + " 不高于当前版本 " + rules.currentVersion);
  }
  return release;
}

std::optional<std::string> checkDownloadedSize(const OfferedRelease& release, std::uint64_t size) {
  if (size != release.size) return "更新被拒绝：下载的文件大小与签名数据不一致";
  return std::nullopt;
}

}  // namespace nivra
