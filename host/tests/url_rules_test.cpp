#include "core/url_rules.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace nivra;

namespace {

OriginSettings origins(const std::string& profile) {
  std::ifstream in(std::string(NIVRA_SOURCE_DIR) + "/config/profiles/" + profile + ".json");
  return settingsFromProfileJson(nlohmann::json::parse(in), false).origins;
}

// "{cdn}", "{api}", "{ezopen}", "{maker}", "{ezcloud-sub}" are replaced per profile.
std::string expand(std::string text, const OriginSettings& o, bool production) {
  auto replace = [&](const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
  };
  const auto cdn = parseUrl(o.contentCdn + "/");
  replace("{cdn-host}", cdn->host);
  replace("{cdn}", o.contentCdn);
  replace("{api}", o.appApi);
  replace("{ezopen}", o.ezvizOpenApi);
  replace("{maker}", o.makerSite);
  replace("{ezcloud-sub}", production ? "https://live.ezvizcloud.example:8443" : o.ezvizCloudDomain.front());
  return text;
}

struct UrlCase {
  const char* url;
  bool http;    // admitted by the HTTP bridge
  bool opener;  // admitted by the URL opener
};

class AllowLists : public ::testing::TestWithParam<std::string> {};

TEST_P(AllowLists, AdmitExactlyTheListedOriginsAndPaths) {
  const bool production = GetParam() == "production";
  const auto o = origins(GetParam());
  const auto http = httpAllowList(o);
  const auto opener = openerAllowList(o);
  const UrlCase cases[] = {
      {"{api}/app/v1/nivra/auth/login", true, false},
      {"{api}/app/v1/nivra/content/modules/products?revision=3&scope=public", true, false},
      {"{api}/app/v1/nivraX/auth/login", false, false},
      {"{api}/app/v1/", false, false},
      {"http://127.0.0.1:4096/app/v1/nivra/auth/me", true, false},
      {"http://127.0.0.1:4097/app/v1/nivra/auth/me", false, false},
      {"{cdn}/nivra/app-content/2026-08-04-v1/catalogs/x.json", true, true},
      {"{cdn}/nivra/app-content/x.json#fragment", true, true},
      {"{cdn}/nivra/videos/ai-tutorials/a/master.mp4", true, true},
      // Brand videos: not fetchable through the bridge, but the opener may open them.
      {"{cdn}/nivra/videos/brand/intro/master.mp4", false, true},
      {"{cdn}/nivra/app-content/../videos/brand/intro/master.mp4", false, true},
      {"{cdn}/nivra/app-content/%2e%2e/videos/brand/x.mp4", false, false},
      {"{cdn}/nivra/app-content/%2E%2E%2Fvideos/x.mp4", false, false},
      {"{cdn}/nivra/app-content/a%5cb", false, false},
      {"{cdn}/nivra/app-content//x.json", false, false},
      {"{api}/app/v1/nivra//auth/me", false, false},
      {"{cdn}/nivra/APP-CONTENT/x.json", false, true},
      {"https://user@{cdn-host}/nivra/app-content/x.json", false, false},
      {"https://user:pw@{cdn-host}/nivra/app-content/x.json", false, false},
      {"https://{cdn-host}.attacker.example/nivra/app-content/x.json", false, false},
      {"https://{cdn-host}:1/nivra/app-content/x.json", false, false},
      {"http://{cdn-host}/nivra/app-content/x.json", false, false},
      // The open API lies within an EZVIZ domain, which the opener allows on every path.
      {"{ezopen}/api/lapp/v2/live/address/get", true, true},
      {"{ezopen}/api/lapp/v2/live/address/get?accessToken=x", true, true},
      {"{ezopen}/api/lapp/v2/live/address/get/more", false, true},
      {"{ezopen}/api/lapp/v2/live/address", false, true},
      {"{maker}/", false, true},
      {"{maker}/about/us", false, true},
      {"{ezcloud-sub}/player", false, true},
      {"mailto:sales@nivra.example", false, false},
      {"tel:+861234", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const std::string url = expand(c.url, o, production);
    EXPECT_EQ(http.admits(url), c.http) << "HTTP bridge, " << GetParam() << ": " << url;
    EXPECT_EQ(opener.admits(url), c.opener) << "opener, " << GetParam() << ": " << url;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, AllowLists, ::testing::Values("demo", "production"));

TEST(AllowLists, ProductionHostRulesNormaliseDefaultPortAndCase) {
  const auto o = origins("production");
  const auto http = httpAllowList(o);
  EXPECT_TRUE(http.admits("https://STATIC.nivra.example:443/nivra/app-content/x.json"));
  EXPECT_FALSE(http.admits("https://static.nivra.example:8443/nivra/app-content/x.json"));
  EXPECT_FALSE(http.admits("https://static.nivra.example./nivra/app-content/x.json"));
  EXPECT_FALSE(http.admits("https://[::1]/nivra/app-content/x.json"));
  const auto opener = openerAllowList(o);
  EXPECT_TRUE(opener.admits("https://a.b.ezvizcloud.example:9443/x"));
  EXPECT_FALSE(opener.admits("https://ezvizcloud.example/x")) << "the bare domain is not a subdomain";
  EXPECT_FALSE(opener.admits("https://evilezvizcloud.example/x"));
  EXPECT_FALSE(opener.admits("https://x.ezviz.example:8443/x")) << "only the cloud domain allows any port";
}

TEST(UrlParsing, ResolvesRedirectTargets) {
  EXPECT_EQ(resolveUrl("https://a.example/x/y?q", "../z"), "https://a.example/z");
  EXPECT_EQ(resolveUrl("https://a.example/x", "https://b.example/"), "https://b.example/");
  const auto parsed = parseUrl("HTTPS://Example.COM:443/a/./b/../c?x#y");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->host, "example.com");
  EXPECT_EQ(parsed->path, "/a/c");
  EXPECT_FALSE(parsed->explicitPort);
  EXPECT_TRUE(parsed->hasQuery);
  EXPECT_EQ(parsed->text.find('#'), std::string::npos);
  EXPECT_FALSE(parseUrl("https://exa mple.com/"));
}

}  // namespace
