#pragma once
// What the host accepts from the UI before a download starts: the source URL (scheme, CDN
// origin, path prefixes, extension), the download id, the image digest, and the file name
// proposed in the save dialog (cleaned, never used as a path).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace nivra {

struct DownloadUrlRules {
  std::vector<std::string> pathPrefixes;
  std::vector<std::string> extensions;  // lower case, in the order they are tried
  // Images: no query, no fragment and no "%" in the path.
  bool plainFileOnly = false;
};

enum class UrlAdmission { Admitted, NotAUrl, Refused };

struct AdmittedUrl {
  UrlAdmission verdict = UrlAdmission::NotAUrl;
  std::string url;        // the normalised URL that is requested (without a fragment)
  std::string extension;  // lower case
};

// `contentCdn` is the configured origin ("https://host[:port]"): the URL's normalised origin
// must equal it, which with a port-less production origin means "that host, no explicit port"
// (an explicit ":443" normalises away).
AdmittedUrl admitDownloadUrl(std::string_view text, std::string_view contentCdn, const DownloadUrlRules& rules);

// The text after the last "." of the last path segment; nothing when the segment has no "."
// or its only "." is its first character. Not lower-cased.
std::optional<std::string> lastSegmentExtension(std::string_view path);

// 1 to 80 characters, each an ASCII letter, digit, "-" or "_".
bool isValidDownloadId(std::string_view id);
// Exactly 64 lower-case hexadecimal digits.
bool isValidSha256Hex(std::string_view digest);

enum class StemLimit { Bytes, Characters };

struct FileNameRules {
  std::vector<std::string> extensions;  // a trailing ".ext" of these (any case) is cut off
  std::size_t stemLimit = 0;
  StemLimit limitUnit = StemLimit::Bytes;
  std::string defaultStem;
};

// The longest file name (in bytes) that file systems take as one path component.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The name proposed in the save dialog: `suggested` cleaned of control and reserved
// characters, its own image/video extension cut off, trimmed, shortened at a character
// boundary, the default stem when nothing is left, then "." and `extension`; never more than
// kMaxFileNameBytes bytes in all.
std::string proposedFileName(std::string_view suggested, const FileNameRules& rules, std::string_view extension);

// UTF-8 helpers shared by the download code (isValidUtf8 comes with core/text.h).
// The longest prefix of at most `maxBytes` bytes that ends on a character boundary.
std::string_view utf8PrefixByBytes(std::string_view text, std::size_t maxBytes);

}  // namespace nivra
