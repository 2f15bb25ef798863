/*
 * Builds the content-security-policy text for stored UI pages and prepares each page to match it.
 * contentSecurityPolicy assembles directives from the configured origin lists and adds the
 * per-response nonce and the hashes that inlineScriptHashes takes from the page. withNonce writes
 * that same nonce from newCspNonce into the page's placeholders. One nonce per response must
 * therefore go into both the header and the page.
 */
#include "core/content_security_policy.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>

#include "core/text.h"

namespace nivra {
namespace {

// One directive's text: its name followed by each distinct source once, in first-added order.
// Repeats across origin lists are dropped, so adding 'self' twice still yields "img-src 'self'".
class Directive {
 public:
  explicit Directive(std::string name) : text_(std::move(name)) {}
  Directive& add(const std::string& source) {
    if (std::find(seen_.begin(), seen_.end(), source) == seen_.end()) {
      seen_.push_back(source);
      text_ += ' ';
      text_ += source;
    }
    return *this;
  }
  Directive& add(const std::vector<std::string>& sources) {
    for (const auto& s : sources) add(s);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> seen_;
};

// "https://x" patterns of a domain role rewritten for WebSocket connections.
std::vector<std::string> asWebSocket(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const auto& p : patterns) {
    if (startsWith(p, "https://")) out.push_back("wss://" + p.substr(8));
    else if (startsWith(p, "http://")) out.push_back("ws://" + p.substr(7));
  }
  return out;
}

}  // namespace

std::string contentSecurityPolicy(const Settings& settings, std::string_view nonce,
                                  const std::vector<std::string>& scriptHashes) {
  const auto& o = settings.origins;
  const bool dev = settings.developmentBuild;
  // An empty nonce adds no nonce source to any directive.
  const std::string nonceSource = nonce.empty() ? std::string{} : "'nonce-" + std::string(nonce) + "'";

  // The vector's order is the output order: five fixed directives, then script, style, font,
  // worker, img, media, connect and frame.
  std::vector<Directive> d;
  d.emplace_back("default-src");
  d.back().add("'self'");
  d.emplace_back("base-uri");
  d.back().add("'self'");
  d.emplace_back("object-src");
  d.back().add("'none'");
  d.emplace_back("frame-ancestors");
  d.back().add("'none'");
  d.emplace_back("form-action");
  d.back().add("'self'");

  Directive script("script-src");
  script.add("'self'").add("'wasm-unsafe-eval'").add(o.ezvizPlayerStatic);
  // Development builds also allow any inline script and eval, on top of the nonce and hashes.
  if (dev) script.add("'unsafe-inline'").add("'unsafe-eval'");
  if (!nonceSource.empty()) script.add(nonceSource);
  // Hashes arrive unquoted and are quoted here, as CSP hash sources require.
  for (const auto& h : scriptHashes) script.add("'" + h + "'");
  d.push_back(script);

  Directive style("style-src");
  // Under CSP Level 2 and later, a nonce in the same directive makes browsers ignore
  // 'unsafe-inline', so with a nonce only inline styles carrying it apply.
  style.add("'self'").add("'unsafe-inline'");
  if (!nonceSource.empty()) style.add(nonceSource);
  d.push_back(style);

  d.emplace_back("font-src");
  d.back().add("'self'").add("data:");
  d.emplace_back("worker-src");
  d.back().add("'self'").add("blob:").add(o.ezvizPlayerStatic);

  d.emplace_back("img-src");
  d.back()
      .add("'self'").add("data:").add("blob:")
      .add(o.contentCdn).add(o.documentStorage).add(o.makerSite).add(o.brandSite).add(o.partnerSite)
      .add(o.threeVjiaDomain).add(o.ezvizIotDomain).add(o.ezvizPlayerStatic);

  d.emplace_back("media-src");
  d.back()
      .add("'self'").add("blob:")
      .add(o.contentCdn).add(o.videoOnDemand).add(o.ezvizCloudDomain).add(o.ezvizMainDomain).add(o.ezvizLifeDomain);

  Directive connect("connect-src");
  // Each domain role that carries WebSocket traffic is listed both as configured and in its ws/wss
  // form from asWebSocket.
  connect.add("'self'")
      .add(o.contentCdn).add(o.videoOnDemand).add(o.appApi).add(o.makerSite).add(o.threeVjiaDomain)
      .add(o.ezvizCloudDomain).add(asWebSocket(o.ezvizCloudDomain))
      .add(o.ezvizMainDomain).add(asWebSocket(o.ezvizMainDomain))
      .add(o.ezvizLifeDomain).add(asWebSocket(o.ezvizLifeDomain))
      .add(o.ezvizIotDomain).add(asWebSocket(o.ezvizIotDomain))
      .add(o.ezvizPlayerStatic);
  // The local development server addresses are added only in development builds.
  if (dev) connect.add("http://127.0.0.1:1420").add("ws://127.0.0.1:1420").add("http://127.0.0.1:4096");
  d.push_back(connect);

  d.emplace_back("frame-src");
  d.back()
      .add("'self'").add(o.makerSite).add(o.brandSite).add(o.partnerSite)
      .add(o.threeVjiaLayoutEditor).add(o.threeVjiaXrWorkspace).add(o.threeVjiaSignIn);

  std::string policy;
  for (const auto& directive : d) {
    if (!policy.empty()) policy += "; ";
    policy += directive.text();
  }
  return policy;
}

std::vector<std::string> inlineScriptHashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Searches a lowercased copy so <SCRIPT> and </Script> are found. The hashed body is cut from
  // the original html at the same offsets, because the digest must match the bytes the browser
  // sees.
  const std::string lower = asciiLower(html);
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    const std::size_t tagEnd = lower.find('>', pos);
    // A tag without '>' or an element without a closing tag ends the scan, and later elements get
    // no hash.
    if (tagEnd == std::string::npos) break;
    const std::string_view tag(lower.data() + pos, tagEnd - pos);
    const std::size_t close = lower.find("</script", tagEnd + 1);
    if (close == std::string::npos) break;
    // An attribute named src (preceded by white space) makes the element external.
    bool external = false;
    // src counts only after white space and before '=', a space, '>' or '/': <script type="module"
    // src="a.js"> is external, while data-src="x" is not, since a hyphen precedes src. The tag
    // view stops before '>', so src at its end is treated as followed by '>'.
    for (std::size_t i = tag.find("src"); i != std::string_view::npos; i = tag.find("src", i + 1)) {
      const char before = tag[i - 1];
      const char after = i + 3 < tag.size() ? tag[i + 3] : '>';
      if ((before == ' ' || before == '\t' || before == '\n' || before == '\r') &&
          (after == '=' || after == ' ' || after == '>' || after == '/')) {
        external = true;
        break;
      }
    }
    if (!external) {
      const std::string_view body = html.substr(tagEnd + 1, close - tagEnd - 1);
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
      // The digest covers the raw element text, white space included; contentSecurityPolicy quotes
      // the token later.
      hashes.push_back("sha256-" + base64(digest, sizeof digest));
    }
    // Scanning resumes just past the start of the closing tag.
    pos = close + 1;
  }
  return hashes;
}

std::string withNonce(std::string_view html, std::string_view nonce) {
  std::string out;
  out.reserve(html.size() + 32);
  std::size_t pos = 0;
  while (true) {
    // Each occurrence is replaced left to right, and the inserted nonce text is never scanned
    // again.
    const std::size_t at = html.find(kCspNoncePlaceholder, pos);
    if (at == std::string_view::npos) break;
    out.append(html.substr(pos, at - pos));
    out.append(nonce);
    pos = at + kCspNoncePlaceholder.size();
  }
  out.append(html.substr(pos));
  return out;
}

std::string newCspNonce() {
  unsigned char bytes[16];
  // If no random bytes are available the function throws instead of returning a nonce.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the page nonce");
  return base64(bytes, sizeof bytes);
}

}  // namespace nivra
