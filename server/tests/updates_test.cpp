// The update channel of the content CDN: the release description for a client's version, the
// artifact download, and the admin switches to the faults a client must refuse (no update, a
// tampered artifact, a signed older release, a description that disagrees with its signature).
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nivra::demo::test {

namespace {

void write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string artifact_name(const std::string& version, const std::string& target = "linux") {
  return "nivra-desktop-" + version + "-" + target + "-x86_64.gz";
}

std::string artifact_bytes(const std::string& version) { return "gzip bytes of " + version + " with some padding"; }

// A release folder as scripts/demo-release.sh lays it out: the artifacts, their signatures
// (here plain text standing in for minisign's, which the channel passes on untouched) and the index.
void write_releases(const fs::path& dir) {
  fs::create_directories(dir);
  json releases = json::array();
  auto add = [&](const std::string& version, const std::string& target) {
    const std::string file = artifact_name(version, target);
    write(dir / file, artifact_bytes(version));
    write(dir / (file + ".minisig"), "signature of " + version + " " + target);
    releases.push_back({{"version", version}, {"target", target}, {"arch", "x86_64"}, {"file", file},
                        {"notes", "说明 " + version}, {"pubDate", "2026-12-01T00:00:00Z"}});
  };
  add("0.8.0", "linux");
  add("0.9.0", "linux");
  add("1.2.0", "linux");
  add("1.5.0", "linux");
  add("3.0.0", "windows");  // another target is never offered to Linux
  write(dir / "releases.json", json{{"releases", releases}}.dump());
}

std::string base64(const std::string& text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) value |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) value |= static_cast<unsigned char>(text[i + 2]);
    out += alphabet[(value >> 18) & 63];
    out += alphabet[(value >> 12) & 63];
    out += i + 1 < text.size() ? alphabet[(value >> 6) & 63] : '=';
    out += i + 2 < text.size() ? alphabet[value & 63] : '=';
  }
  return out;
}

}  // namespace

class UpdateChannelTest : public ::testing::Test {
 protected:
  UpdateChannelTest()
      : server_({.adjust = [this](ServerOptions& o) {
          write_releases(releases_.path());
          o.updates = releases_.path();
        }}) {}

  void set_mode(const std::string& mode) {
    auto res = server_.admin().Put("/admin/updates", json{{"mode", mode}}.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }

  httplib::Result feed(const std::string& current, const std::string& target = "linux") {
    return server_.https("contentCdn")->Get(("/nivra/desktop/update/" + target + "/x86_64/" + current).c_str());
  }

  std::string download(const std::string& url) {
    const std::string origin = server_.origin("contentCdn");
    EXPECT_EQ(url.rfind(origin, 0), 0u) << url;
    auto res = server_.https("contentCdn")->Get(url.substr(origin.size()).c_str());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200);
    return res->body;
  }

  TempDir releases_;
  TestServer server_;
};

TEST_F(UpdateChannelTest, EachModeAnswersAsTheClientMustSeeIt) {
  struct Case {
    std::string mode, current;
    int status;
    std::string version;         // in the description
    std::string signed_version;  // of the artifact and signature it points at
  };
  const Case cases[] = {
      {"normal", "1.0.0", 200, "1.5.0", "1.5.0"},   // the newest above the client
      {"normal", "1.5.0", 204, "", ""},             // already the newest: no update
      {"normal", "1.10.0", 204, "", ""},            // numeric, not text, comparison
      {"none", "1.0.0", 204, "", ""},
      {"tampered", "1.0.0", 200, "1.5.0", "1.5.0"},  // the description is sound; the bytes are not
      {"older", "1.0.0", 200, "0.9.0", "0.9.0"},    // the newest signed release below the client
      {"older", "0.8.0", 204, "", ""},
      {"mismatched", "1.0.0", 200, "2.0.0", "1.5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " at " + c.current);
    set_mode(c.mode);
    auto res = feed(c.current);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    if (c.status != 200) {
      EXPECT_EQ(res->body, "");
      continue;
    }
    const json body = parse_body(res);
    EXPECT_EQ(body["version"], c.version);
    const std::string file = artifact_name(c.signed_version);
    EXPECT_EQ(body["url"], server_.origin("contentCdn") + "/nivra/desktop/releases/" + file);
    EXPECT_EQ(body["size"], artifact_bytes(c.signed_version).size());
    EXPECT_EQ(body["signature"], base64("signature of " + c.signed_version + " linux"));
    EXPECT_EQ(body["notes"], "说明 " + c.signed_version);

    const std::string bytes = download(body["url"]);
    const std::string original = artifact_bytes(c.signed_version);
    ASSERT_EQ(bytes.size(), original.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) differing += bytes[i] != original[i];
    EXPECT_EQ(differing, c.mode == "tampered" ? 1u : 0u);
  }
}

TEST_F(UpdateChannelTest, OnlyTheClientsOwnTargetIsOffered) {
  auto res = feed("2.0.0", "windows");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(parse_body(res)["version"], "3.0.0");
  res = feed("2.0.0", "macos");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
}

TEST_F(UpdateChannelTest, RefusesBadVersionsNamesAndModes) {
  for (const char* version : {"1.0", "abc", "1.x.0"}) {
    auto res = feed(version);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << version;
  }
  auto cdn = server_.https("contentCdn");
  // Signatures and the index are not artifacts; a name that would leave the folder is refused.
  for (const std::string name : {artifact_name("1.5.0") + ".minisig", std::string("releases.json"), std::string(".hidden"),
                                 std::string("..%2Freleases.json"), std::string("missing.gz")}) {
    auto res = cdn->Get(("/nivra/desktop/releases/" + name).c_str());
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->status == 404 || res->status == 400) << name << " -> " << res->status;
    EXPECT_EQ(res->body.find("releases"), std::string::npos) << name;
  }
  auto admin = server_.admin();
  auto res = admin.Put("/admin/updates", json{{"mode", "downgrade"}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  set_mode("older");
  EXPECT_EQ(parse_body(admin.Get("/admin/updates"))["mode"], "older");
}

TEST(UpdateChannelEmpty, NoReleaseFolderMeansNoUpdate) {
  TempDir missing;
  TestServer server({.adjust = [&](ServerOptions& o) { o.updates = missing.path() / "absent"; }});
  auto res = server.https("contentCdn")->Get("/nivra/desktop/update/linux/x86_64/1.0.0");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
}

}  // namespace nivra::demo::test
