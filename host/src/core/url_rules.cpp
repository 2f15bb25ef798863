#include "core/url_rules.h"

#include <curl/curl.h>

#include <memory>

#include "core/text.h"

namespace nivra {
namespace {

struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

int defaultPort(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  return -1;
}

}  // namespace

bool isPlainPath(std::string_view path) {
  const std::string lower = asciiLower(path);
  return lower.find("%2e") == std::string::npos && lower.find("%2f") == std::string::npos &&
         lower.find("%5c") == std::string::npos && lower.find('\\') == std::string::npos &&
         lower.find("//") == std::string::npos;
}

std::optional<ParsedUrl> parseUrl(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;  // no spaces or controls anywhere
  }
  UrlHandle h;
  const std::string input(text);
  if (curl_url_set(h.url, CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  ParsedUrl out;
  out.scheme = asciiLower(h.get(CURLUPART_SCHEME).value_or(""));
  out.host = asciiLower(h.get(CURLUPART_HOST).value_or(""));
  const auto port = h.get(CURLUPART_PORT);
  out.explicitPort = port.has_value();
  out.port = port ? std::stoi(*port) : defaultPort(out.scheme);
  if (out.explicitPort && out.port == defaultPort(out.scheme)) out.explicitPort = false;  // ":443" normalises away
  out.hasUserInfo = h.get(CURLUPART_USER).has_value() || h.get(CURLUPART_PASSWORD).has_value() ||
                    h.get(CURLUPART_OPTIONS).has_value();
  out.path = h.get(CURLUPART_PATH).value_or("/");
  out.hasQuery = h.get(CURLUPART_QUERY).has_value();
  out.hasFragment = h.get(CURLUPART_FRAGMENT).has_value();
  if (out.scheme.empty()) return std::nullopt;
  curl_url_set(h.url, CURLUPART_FRAGMENT, nullptr, 0);
  out.text = h.get(CURLUPART_URL).value_or(input);
  return out;
}

std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference) {
  UrlHandle h;
  const std::string b(base), r(reference);
  if (curl_url_set(h.url, CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(h.url, CURLUPART_URL, r.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return h.get(CURLUPART_URL);
}

std::optional<OriginPattern> OriginPattern::parse(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  OriginPattern p;
  p.scheme = asciiLower(text.substr(0, sep));
  std::string rest(text.substr(sep + 3));
  if (rest.empty() || rest.find('/') != std::string::npos || rest.find('@') != std::string::npos) return std::nullopt;
  if (startsWith(rest, "*.")) {
    p.anySubdomain = true;
    rest = rest.substr(2);
  }
  const bool bracketed = startsWith(rest, "[");
  const auto colon = bracketed ? rest.find("]:") : rest.rfind(':');
  if (colon != std::string::npos) {
    const std::string portText = rest.substr(colon + (bracketed ? 2 : 1));
    rest = rest.substr(0, colon + (bracketed ? 1 : 0));
    if (portText == "*") {
      p.anyPort = true;
    } else {
      if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      p.port = std::stoi(portText);
    }
  }
  if (!p.anyPort && p.port < 0) p.port = defaultPort(p.scheme);
  if (rest.empty()) return std::nullopt;
  p.host = asciiLower(rest);
  return p;
}

bool OriginPattern::matches(const ParsedUrl& url) const {
  if (url.scheme != scheme) return false;
  if (!anyPort && url.port != port) return false;
  if (anySubdomain) {
    const std::string suffix = "." + host;
    return url.host.size() > suffix.size() && url.host.compare(url.host.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  return url.host == host;
}

void AllowList::add(std::string_view origin, std::string_view path, bool exactPath) {
  const auto pattern = OriginPattern::parse(origin);
  if (!pattern) throw std::invalid_argument("invalid origin in an allow-list: " + std::string(origin));
  rules_.push_back({*pattern, std::string(path), exactPath});
}

bool AllowList::admits(std::string_view text) const {
  const auto url = parseUrl(text);
  return url && admits(*url);
}

bool AllowList::admits(const ParsedUrl& url) const {
  if (url.hasUserInfo || !isPlainPath(url.path)) return false;
  for (const auto& rule : rules_) {
    if (!rule.origin.matches(url)) continue;
    if (rule.exactPath ? url.path == rule.pathPrefix : startsWith(url.path, rule.pathPrefix)) return true;
  }
  return false;
}

AllowList httpAllowList(const OriginSettings& o) {
  AllowList list;
  list.add(o.appApi, "/app/v1/nivra/");
  list.add("http://127.0.0.1:4096", "/app/v1/nivra/");  // the development app API
  list.add(o.contentCdn, "/nivra/app-content/");
  list.add(o.contentCdn, "/nivra/videos/ai-tutorials/");
  list.add(o.ezvizOpenApi, "/api/lapp/v2/live/address/get", /*exactPath=*/true);
  return list;
}

AllowList openerAllowList(const OriginSettings& o) {
  AllowList list;
  for (const auto& origin : {o.contentCdn, o.makerSite, o.brandSite, o.partnerSite, o.threeVjiaLayoutEditor,
                             o.threeVjiaXrWorkspace}) {
    list.add(origin, "/");
  }
  for (const auto* domain : {&o.ezvizCloudDomain, &o.ezvizMainDomain, &o.ezvizLifeDomain}) {
    for (const auto& pattern : *domain) list.add(pattern, "/");
  }
  return list;
}

}  // namespace nivra
