/*
 * Checks the Content-Security-Policy string built from Settings, which are read from the profile
 * JSON files in the source tree, in release and development builds. It fixes the exact production
 * release policy and the directive order. It also checks where each configured origin appears and
 * that no directive lists a source twice. Separate tests cover the inline script hashes and the
 * nonce helpers that fill page placeholders.
 */
#include "core/content_security_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace nivra;

namespace {

// Reads config/profiles/<name>.json under NIVRA_SOURCE_DIR. A missing or malformed file makes the
// parse throw, which fails the test.
Settings profile(const std::string& name, bool development) {
  std::ifstream in(std::string(NIVRA_SOURCE_DIR) + "/config/profiles/" + name + ".json");
  return settingsFromProfileJson(nlohmann::json::parse(in), development);
}

// Splits on "; " and then at the first space in each part, mapping the directive name to its
// sources. For example, "a x y; b z" gives {a: "x y", b: "z"}. A repeated name keeps the last
// value, so order and repeats are checked separately.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    const std::string part = policy.substr(start, end - start);
    const auto space = part.find(' ');
    out[part.substr(0, space)] = part.substr(space + 1);
    start = end + 2;
  }
  return out;
}

// Keeps every directive name in order, repeats included, taking the text up to the first space of
// each part.
std::vector<std::string> directiveOrder(const std::string& policy) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < policy.size()) {
    names.push_back(policy.substr(start, policy.find(' ', start) - start));
    const auto next = policy.find("; ", start);
    if (next == std::string::npos) break;
    start = next + 2;
  }
  return names;
}

TEST(ContentSecurityPolicy, ProductionReleasePolicyIsExact) {
  // The nonce appears as 'nonce-N0NCE' in both script-src and style-src, but the given hash is
  // added to script-src only, after the nonce.
  const auto policy = contentSecurityPolicy(profile("production", false), "N0NCE", {"sha256-abc"});
  EXPECT_EQ(policy,
            "default-src 'self'; base-uri 'self'; object-src 'none'; frame-ancestors 'none'; form-action 'self'; "
            "script-src 'self' 'wasm-unsafe-eval' https://static.ezvizcloud.example 'nonce-N0NCE' 'sha256-abc'; "
            "style-src 'self' 'unsafe-inline' 'nonce-N0NCE'; "
            "font-src 'self' data:; "
            "worker-src 'self' blob: https://static.ezvizcloud.example; "
            "img-src 'self' data: blob: https://static.nivra.example https://docs-analysis.oss.example "
            "https://www.maker.example https://www.nivra.example https://www.partner.example https://*.3vjia.example "
            "https://*.ezviziot.example https://static.ezvizcloud.example; "
            "media-src 'self' blob: https://static.nivra.example https://vod.nivra.example "
            "https://*.ezvizcloud.example:* https://*.ezviz.example https://*.ezvizlife.example; "
            "connect-src 'self' https://static.nivra.example https://vod.nivra.example https://api.nivra.example "
            "https://www.maker.example https://*.3vjia.example https://*.ezvizcloud.example:* "
            "wss://*.ezvizcloud.example:* https://*.ezviz.example wss://*.ezviz.example https://*.ezvizlife.example "
            "wss://*.ezvizlife.example https://*.ezviziot.example wss://*.ezviziot.example "
            "https://static.ezvizcloud.example; "
            "frame-src 'self' https://www.maker.example https://www.nivra.example https://www.partner.example "
            "https://design.3vjia.example https://xr.3vjia.example https://login.3vjia.example");
}

struct BuildKind {
  const char* profile;
  bool development;
};

class PolicyKinds : public ::testing::TestWithParam<BuildKind> {};

// Each profile is built with no hashes. Each role's origin must appear in its directive, and the
// content CDN must never appear in script-src. 'unsafe-eval', 'unsafe-inline' and the loopback
// port 1420 over ws and http must appear exactly when the build is a development one.
TEST_P(PolicyKinds, OrderSourcesAndDevelopmentWidening) {
  const auto& k = GetParam();
  const Settings s = profile(k.profile, k.development);
  const auto policy = contentSecurityPolicy(s, "abc", {});
  EXPECT_EQ(directiveOrder(policy),
            (std::vector<std::string>{"default-src", "base-uri", "object-src", "frame-ancestors", "form-action",
                                      "script-src", "style-src", "font-src", "worker-src", "img-src", "media-src",
                                      "connect-src", "frame-src"}));
  const auto d = directives(policy);
  EXPECT_NE(d.at("connect-src").find(s.origins.appApi), std::string::npos);
  EXPECT_NE(d.at("img-src").find(s.origins.contentCdn), std::string::npos);
  EXPECT_NE(d.at("media-src").find(s.origins.videoOnDemand), std::string::npos);
  EXPECT_NE(d.at("frame-src").find(s.origins.threeVjiaSignIn), std::string::npos);
  EXPECT_EQ(d.at("script-src").find(s.origins.contentCdn), std::string::npos) << "the CDN never supplies script";
  const bool widened = d.at("script-src").find("'unsafe-eval'") != std::string::npos;
  EXPECT_EQ(widened, k.development);
  EXPECT_EQ(d.at("script-src").find("'unsafe-inline'") != std::string::npos, k.development);
  EXPECT_EQ(d.at("connect-src").find("ws://127.0.0.1:1420") != std::string::npos, k.development);
  EXPECT_EQ(d.at("connect-src").find("http://127.0.0.1:1420") != std::string::npos, k.development);
  // No source is listed twice in a directive, even where roles share an origin.
  for (const auto& [name, sources] : d) {
    std::set<std::string> seen;
    std::size_t start = 0;
    // Using <= lets the final token after the last space be read. Once it is read, start becomes
    // size + 1 and the loop ends. A doubled space would yield an empty token twice and be flagged.
    while (start <= sources.size()) {
      auto end = sources.find(' ', start);
      if (end == std::string::npos) end = sources.size();
      EXPECT_TRUE(seen.insert(sources.substr(start, end - start)).second) << name << ": " << sources;
      start = end + 1;
    }
  }
}

// All four combinations of the two profiles and the development flag.
INSTANTIATE_TEST_SUITE_P(Profiles, PolicyKinds,
                         ::testing::Values(BuildKind{"demo", false}, BuildKind{"demo", true},
                                           BuildKind{"production", false}, BuildKind{"production", true}));

TEST(ContentSecurityPolicy, InlineScriptHashesCoverOnlyInlineScripts) {
  // Only script elements without a src attribute are hashed. The tag match ignores case, and
  // data-src does not count as src. The two hashes come out in document order.
  const std::string html =
      "<html><head><script type=\"module\" src=\"/assets/a.js\"></script>"
      "<SCRIPT>window.x = 1;</SCRIPT>"
      "<script data-src=\"x\">\n  console.log(\"hi\")\n</script></head></html>";
  EXPECT_EQ(inlineScriptHashes(html),
            (std::vector<std::string>{"sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw=",
                                      "sha256-kZpxTcbVYbvHo7begmchDOuDmqxf4WLFicUMhP1ya3k="}));
  EXPECT_TRUE(inlineScriptHashes("<script src=/a.js></script>").empty());
}

TEST(ContentSecurityPolicy, NonceFillsEveryPlaceholderAndIsFresh) {
  // Every placeholder is replaced, not just the first. Each new nonce is 24 characters, and two
  // calls give different values.
  const std::string page = "<style nonce=\"__NIVRA_CSP_NONCE__\">a{}</style><style nonce=\"__NIVRA_CSP_NONCE__\"></style>";
  EXPECT_EQ(withNonce(page, "Zm9v"), "<style nonce=\"Zm9v\">a{}</style><style nonce=\"Zm9v\"></style>");
  const auto a = newCspNonce();
  const auto b = newCspNonce();
  EXPECT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
}

}  // namespace
