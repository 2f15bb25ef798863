/*
 * Decides whether a download URL may be fetched and which file name to propose for it.
 * admitDownloadUrl accepts only https URLs on the exact content CDN origin, under a listed path
 * prefix and with a listed extension, and returns the parsed URL text with its lowercase
 * extension. proposedFileName then cleans a suggested name, drops a matching extension, trims it,
 * limits its stem and appends the admitted extension. The id and digest checks validate
 * identifiers the caller supplies.
 */
#include "core/download_admission.h"

#include <algorithm>

#include "core/text.h"
#include "core/url_rules.h"

namespace nivra {
namespace {

// Each entry keeps its original bytes, so the text can be rebuilt or cut at character boundaries.
std::vector<Utf8Char> decode(std::string_view text) {
  std::vector<Utf8Char> out;
  for (std::size_t at = 0; at < text.size();) {
    auto c = decodeUtf8At(text, at);
    at += c.bytes.size();
    out.push_back(c);
  }
  return out;
}

bool isRemovedFromFileName(char32_t c) {
  // C0 and C1 control characters, then characters that common file systems reserve.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'\\': case U'/': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
      return true;
    default:
      return false;
  }
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view utf8PrefixByBytes(std::string_view text, std::size_t maxBytes) {
  // For example, with maxBytes 4, "aé€" (1, 2 and 3 bytes) yields "aé" rather than part of the
  // euro sign.
  if (text.size() <= maxBytes) return text;
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decodeUtf8At(text, at);
    if (at + c.bytes.size() > maxBytes) break;
    at += c.bytes.size();
    end = at;
  }
  return text.substr(0, end);
}

std::optional<std::string> lastSegmentExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = segment.rfind('.');
  // "a.tar.gz" gives "gz", a leading dot as in ".profile" gives none, and "file." gives an empty
  // extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(segment.substr(dot + 1));
}

AdmittedUrl admitDownloadUrl(std::string_view text, std::string_view contentCdn, const DownloadUrlRules& rules) {
  AdmittedUrl out;
  const auto url = parseUrl(text);
  if (!url) return out;  // NotAUrl
  out.verdict = UrlAdmission::Refused;
  const auto cdn = OriginPattern::parse(contentCdn);
  // The CDN setting must be one exact origin; a wildcard subdomain or port refuses every URL.
  if (!cdn || cdn->anySubdomain || cdn->anyPort) return out;
  if (url->scheme != "https" || !cdn->matches(*url) || url->hasUserInfo || !isPlainPath(url->path)) return out;
  if (rules.plainFileOnly) {
    if (url->hasQuery || url->hasFragment) return out;
    // Any byte outside printable ASCII would reach the server percent-encoded.
    for (char c : url->path) {
      // For example, "/a%20b.pdf" and a path containing é are both refused.
      if (c == '%' || static_cast<unsigned char>(c) >= 0x7F) return out;
    }
  }
  // An empty prefix list refuses every URL.
  if (std::none_of(rules.pathPrefixes.begin(), rules.pathPrefixes.end(),
                   [&](const std::string& prefix) { return startsWith(url->path, prefix); })) {
    return out;
  }
  const auto extension = lastSegmentExtension(url->path);
  if (!extension) return out;
  const std::string lower = asciiLower(*extension);
  // Only the URL's extension is lowercased, so entries in rules.extensions match only when written
  // in lowercase.
  if (std::find(rules.extensions.begin(), rules.extensions.end(), lower) == rules.extensions.end()) return out;
  out.verdict = UrlAdmission::Admitted;
  out.url = url->text;
  out.extension = lower;
  return out;
}

bool isValidDownloadId(std::string_view id) {
  // One to 80 ASCII letters, digits, hyphens or underscores.
  if (id.empty() || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool isValidSha256Hex(std::string_view digest) {
  // Exactly 64 lowercase hexadecimal digits; uppercase digits are refused.
  return digest.size() == 64 &&
         std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string proposedFileName(std::string_view suggested, const FileNameRules& rules, std::string_view extension) {
  // 1. Control characters and the characters no file name may hold.
  std::string cleaned;
  for (const auto& c : decode(suggested)) {
    if (isRemovedFromFileName(c.code)) continue;
    cleaned.append(c.code == 0xFFFD ? std::string_view("\xEF\xBF\xBD") : c.bytes);  // malformed bytes become U+FFFD
  }
  // 2. The name's own extension, when it is one of the kind's.
  const std::string lower = asciiLower(cleaned);
  for (const auto& ext : rules.extensions) {
    // Matched against the lowercased name: with extensions {"pdf"}, "Report.PDF" becomes "Report".
    // Only the first match in list order is removed.
    if (endsWith(lower, "." + ext)) {
      cleaned.resize(cleaned.size() - ext.size() - 1);
      break;
    }
  }
  // 3. Spaces and full stops at both ends, then Unicode white space at both ends.
  auto chars = decode(cleaned);
  auto trim = [&chars](auto&& drop) {
    auto first = std::find_if_not(chars.begin(), chars.end(), [&](const Utf8Char& c) { return drop(c.code); });
    chars.erase(chars.begin(), first);
    while (!chars.empty() && drop(chars.back().code)) chars.pop_back();
  };
  trim([](char32_t c) { return c == U' ' || c == U'.'; });
  // Each pass runs once, so a space or dot exposed by the white-space pass stays.
  trim(isUnicodeWhiteSpace);
  // 4. The length limit, at a character boundary.
  std::string stem;
  std::size_t count = 0;
  for (const auto& c : chars) {
    // Byte mode stops before a character that would pass stemLimit bytes, and character mode stops
    // after stemLimit characters; a 3-byte limit turns "aé€" into "aé".
    if (rules.limitUnit == StemLimit::Bytes ? stem.size() + c.bytes.size() > rules.stemLimit : count == rules.stemLimit) break;
    stem.append(c.bytes);
    ++count;
  }
  // 5, 6. The whole name must also fit one file-name component of the file system.
  if (stem.empty()) stem = rules.defaultStem;
  // The stem's room is kMaxFileNameBytes minus the extension and its dot. When the extension alone
  // takes all of it, room is 0 and the name is just a dot and the extension.
  const std::size_t room = kMaxFileNameBytes > extension.size() + 1 ? kMaxFileNameBytes - extension.size() - 1 : 0;
  stem = std::string(utf8PrefixByBytes(stem, room));
  return stem + "." + std::string(extension);
}

}  // namespace nivra
