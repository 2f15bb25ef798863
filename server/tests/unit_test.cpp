// Pure helpers: term splitting, safe path resolution, profile reading and log masking.
#include "knowledge.h"
#include "profile.h"
#include "static_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nivra::demo::test {

TEST(KnowledgeTerms, SplitsCjkIntoBigramsAndLatinIntoWords) {
  struct Case {
    std::string text;
    std::vector<std::string> terms;
  };
  const std::vector<Case> cases = {
      {"E0 级环保板材", {"e0", "级环", "环保", "保板", "板材"}},
      {"门，窗", {"门", "窗"}},
      {"交付周期25天", {"交付", "付周", "周期", "25", "天"}},
      {"Hello, WORLD!", {"hello", "world"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(knowledge_terms(c.text), c.terms) << c.text;
}

class ResolveUnder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path() / "root";
    fs::create_directories(root_ / "nivra" / "media");
    std::ofstream(root_ / "nivra" / "media" / "a b.txt") << "inside";
    std::ofstream(temp_.path() / "secret.txt") << "outside";
    fs::create_symlink(temp_.path() / "secret.txt", root_ / "nivra" / "escape.txt");
  }
  TempDir temp_;
  fs::path root_;
};

TEST_F(ResolveUnder, RefusesEverythingThatCouldLeaveTheRoot) {
  struct Case {
    std::string target;
    int status;  // 0: resolved
  };
  const std::vector<Case> cases = {
      {"/nivra/media/a%20b.txt", 0},
      {"/nivra/media/a%20b.txt?pv=1", 0},
      {"/nivra/../secret.txt", 400},
      {"/nivra/./media/a%20b.txt", 400},
      {"/nivra/%2e%2e/secret.txt", 400},
      {"/nivra/%2E%2E/secret.txt", 400},
      {"/nivra%2fmedia%2fa%20b.txt", 400},
      {"/nivra/media%5ca%20b.txt", 400},
      {"/nivra/media/a%00.txt", 400},
      {"/nivra\\media\\a%20b.txt", 400},
      {"/nivra/media/a%2", 400},
      {"/nivra/escape.txt", 404},
      {"/nivra/media", 404},
      {"/nivra/media/missing.txt", 404},
  };
  for (const auto& c : cases) {
    auto result = resolve_under(root_, c.target);
    if (c.status == 0) {
      ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << c.target;
      EXPECT_EQ(std::get<fs::path>(result).filename(), "a b.txt");
    } else {
      ASSERT_TRUE(std::holds_alternative<ApiError>(result)) << c.target;
      EXPECT_EQ(std::get<ApiError>(result).status, c.status) << c.target;
    }
  }
}

TEST(ContentTypes, FollowTheFileExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.m3u8", "application/vnd.apple.mpegurl"}, {"a.ts", "video/mp2t"},       {"a.m4s", "video/iso.segment"},
      {"a.mp4", "video/mp4"},                      {"a.PDF", "application/pdf"},  {"a.webp", "image/webp"},
      {"a.json", "application/json; charset=utf-8"}, {"a.unknown", "application/octet-stream"},
  };
  for (const auto& [file, type] : cases) EXPECT_EQ(content_type_for(file), type) << file;
}

TEST(Profile, AcceptsConcreteLoopbackOriginsOnly) {
  TempDir dir;
  auto write = [&](const json& doc) {
    auto p = dir.path() / "p.json";
    std::ofstream(p) << doc.dump();
    return p;
  };
  auto ok = load_profile(write({{"origins", {{"appApi", "http://127.0.0.1:4096"}, {"contentCdn", "https://127.0.0.1:4097"}}},
                                {"domains", {{"cdnAlias", {"https://127.0.0.1:4097"}}, {"ezvizMain", {"https://127.0.0.1:4113"}}}}}));
  ASSERT_EQ(ok.roles.size(), 3u);
  EXPECT_EQ(ok.roles[2].role, "ezvizMain");
  EXPECT_EQ(ok.find("contentCdn")->origin(), "https://127.0.0.1:4097");

  const std::vector<json> refused = {
      {{"origins", {{"appApi", "https://api.nivra.example"}}}},
      {{"origins", {{"appApi", "http://0.0.0.0:4096"}}}},
      {{"origins", {{"appApi", "http://127.0.0.1:4096"}}}, {"domains", {{"threeVjia", {"https://*.3vjia.example"}}}}},
      {{"origins", {{"contentCdn", "https://127.0.0.1:4097"}}}},
  };
  for (const auto& doc : refused) EXPECT_THROW(load_profile(write(doc)), std::runtime_error) << doc.dump();
}

TEST(RequestLog, MasksSecretQueryValues) {
  httplib::Request req;
  req.target = "/app/v1/nivra/content/assets/x/download?ticket=nvt_secret&pv=2&sig=abc";
  EXPECT_EQ(loggable_target(req), "/app/v1/nivra/content/assets/x/download?ticket=***&pv=2&sig=***");
}

}  // namespace nivra::demo::test
