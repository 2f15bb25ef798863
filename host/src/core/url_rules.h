#pragma once
// URL admission for the host's allow-lists, on a real URL parser (libcurl's).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace nivra {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 literals in brackets
  int port = -1;       // the effective port (default port of the scheme when none is given)
  bool explicitPort = false;
  bool hasUserInfo = false;
  std::string path;    // normalised (dot segments removed), still percent-encoded
  bool hasQuery = false;
  bool hasFragment = false;
  std::string text;    // the normalised absolute URL, without the fragment
};

// Nothing for text that is not an absolute http(s)/ws(s)/mailto/tel/... URL.
std::optional<ParsedUrl> parseUrl(std::string_view text);

// Resolves `reference` (absolute or relative, e.g. a Location header) against `base`.
std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference);

// The one path rule of every host allow-list and download check: a path is decided on as it
// stands only when no server could read it as another path, so it holds no percent-encoded
// dot, slash or backslash, no backslash and no empty segment ("//").
bool isPlainPath(std::string_view path);

// An origin "scheme://host[:port]" or a pattern "scheme://*.domain[:port|:*]".
struct OriginPattern {
  std::string scheme;
  std::string host;             // exact host, or the domain after "*." for wildcards
  bool anySubdomain = false;
  int port = -1;                // effective port; -1 with anyPort
  bool anyPort = false;

  static std::optional<OriginPattern> parse(std::string_view text);
  bool matches(const ParsedUrl& url) const;
};

struct AllowRule {
  OriginPattern origin;
  std::string pathPrefix;  // the path must start with it ...
  bool exactPath = false;  // ... or equal it
};

class AllowList {
 public:
  void add(std::string_view origin, std::string_view path, bool exactPath = false);
  // The URL is admitted when it has no user info, its path is plain (isPlainPath), and some
  // rule matches its origin and path.
  bool admits(std::string_view url) const;
  bool admits(const ParsedUrl& url) const;

 private:
  std::vector<AllowRule> rules_;
};

// The two lists of the host configuration.
AllowList httpAllowList(const OriginSettings& origins);
AllowList openerAllowList(const OriginSettings& origins);

}  // namespace nivra
