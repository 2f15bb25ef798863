#include "core/kv_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using namespace nivra;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("nivra-store-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(std::random_device{}()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KvStore, OperationsDefaultsAndManualSave) {
  TempDir dir;
  KvStores stores(dir.path);
  auto store = stores.load("cache.json", {{"theme", "system"}}, std::nullopt);
  EXPECT_EQ(store->get("theme"), nlohmann::json("system"));
  store->set("a", 1);
  store->set("b", {{"nested", true}});
  EXPECT_TRUE(store->has("a"));
  EXPECT_EQ(store->length(), 3u);
  EXPECT_EQ(store->keys(), nlohmann::json({"a", "b", "theme"}));
  EXPECT_TRUE(store->remove("a"));
  EXPECT_FALSE(store->remove("a"));
  EXPECT_FALSE(fs::exists(dir.path / "cache.json")) << "auto-save is off";
  store->save();
  EXPECT_EQ(nlohmann::json::parse(readFile(dir.path / "cache.json")),
            nlohmann::json({{"b", {{"nested", true}}}, {"theme", "system"}}));
  store->clear();
  EXPECT_EQ(store->length(), 0u);
  store->reset();
  EXPECT_EQ(store->entries(), nlohmann::json::array({{"theme", "system"}}));
  store->reload();  // back to what is on disk
  EXPECT_TRUE(store->has("b"));
  EXPECT_EQ(stores.find("cache.json"), store);
  EXPECT_EQ(stores.load("cache.json", {}, std::nullopt), store) << "loading again re-uses the open store";
}

TEST(KvStore, AutoSaveIsDebounced) {
  TempDir dir;
  KvStores stores(dir.path);
  auto store = stores.load("auto.json", {}, 50ms);
  for (int i = 0; i < 5; ++i) store->set("n", i);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(nlohmann::json::parse(readFile(dir.path / "auto.json")).at("n"), 4);
}

TEST(KvStore, CorruptFileIsReportedAndKept) {
  TempDir dir;
  std::ofstream(dir.path / "broken.json") << "{\"a\": 1,";
  std::ofstream(dir.path / "array.json") << "[1, 2]";
  KvStores stores(dir.path);
  EXPECT_THROW(stores.load("broken.json", {}, std::nullopt), std::runtime_error);
  EXPECT_THROW(stores.load("array.json", {}, std::nullopt), std::runtime_error);
  EXPECT_EQ(readFile(dir.path / "broken.json"), "{\"a\": 1,");
  EXPECT_EQ(stores.find("broken.json"), nullptr);
}

TEST(KvStore, OnlyPlainFileNames) {
  for (const char* name : {"../x.json", "a/b.json", ".hidden", "", "x\\y", "name with space"}) {
    EXPECT_FALSE(KvStores::validName(name)) << name;
  }
  for (const char* name : {"nivra-desktop-cache.json", "a_b.1"}) EXPECT_TRUE(KvStores::validName(name)) << name;
  TempDir dir;
  KvStores stores(dir.path);
  EXPECT_THROW(stores.load("../escape.json", {}, std::nullopt), std::invalid_argument);
}

// A process killed while it saves over and over never leaves a broken store behind:
// every load sees one of the two contents it alternated between.
TEST(KvStore, KilledWhileSavingLeavesOldOrNewContent) {
  TempDir dir;
  const fs::path file = dir.path / "durable.json";
  const std::string big(200000, 'x');
  const nlohmann::json a = {{"version", "a"}, {"fill", big}};
  const nlohmann::json b = {{"version", "b"}, {"fill", big + big}};
  writeFileAtomically(file, a.dump());
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KvStore store(file, {}, std::nullopt);
      for (int i = 0;; ++i) {
        store.set("version", i % 2 ? "a" : "b");
        store.set("fill", i % 2 ? big : big + big);
        store.save();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto loaded = nlohmann::json::parse(readFile(file), nullptr, false);
    ASSERT_FALSE(loaded.is_discarded()) << "round " << round;
    EXPECT_TRUE(loaded == a || loaded == b) << "round " << round;
  }
  // Temporaries of killed writers are hidden siblings, removed when the store is next opened.
  KvStores stores(dir.path);
  EXPECT_TRUE(stores.load("durable.json", {}, std::nullopt)->has("version"));
  for (const auto& entry : fs::directory_iterator(dir.path)) EXPECT_EQ(entry.path(), file);
}

}  // namespace

namespace {

TEST(KvStore, SavedTextIsTheStoreAsJsonAfterEveryKindOfChange) {
  TempDir dir;
  KvStores stores(dir.path);
  auto store = stores.load("big.json", {}, std::nullopt);
  const std::string large(200 * 1024, 'x');
  store->set("catalogue", large + "\"引号\\\n");
  store->set("marker", "1");
  store->set("n", {{"a", 1}});
  const auto expected = [&] {
    nlohmann::json all = nlohmann::json::object();
    for (const auto& key : store->keys()) all[key.get<std::string>()] = *store->get(key.get<std::string>());
    return all.dump();
  };
  store->save();
  EXPECT_EQ(readFile(dir.path / "big.json"), expected());
  store->set("marker", "2");  // the large value keeps its text from the last save
  store->save();
  EXPECT_EQ(readFile(dir.path / "big.json"), expected());
  store->set("catalogue", large + "新");  // a changed large value is encoded again
  store->save();
  EXPECT_EQ(nlohmann::json::parse(readFile(dir.path / "big.json"))["catalogue"], large + "新");
  store->remove("catalogue");
  store->set("catalogue2", large);
  store->save();
  EXPECT_EQ(readFile(dir.path / "big.json"), expected());
  store->reset();
  store->save();
  EXPECT_EQ(readFile(dir.path / "big.json"), "{}");
}

TEST(KvStore, TextValuesAreWholeUtf8WithinTheLimit) {
  EXPECT_EQ(refusedStoreText(""), std::nullopt);
  EXPECT_EQ(refusedStoreText("a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf"), std::nullopt);
  EXPECT_EQ(refusedStoreText(std::string(kMaxStoreTextBytes, 'a')), std::nullopt);
  EXPECT_EQ(refusedStoreText(std::string(kMaxStoreTextBytes + 1, 'a')),
            std::optional<std::string>("无法写入存储：内容超过 64 MiB 的大小限制"));
  for (const std::string& bad : std::vector<std::string>{"\xff", "abcdefgh\x80", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8",
                                std::string(13, 'a') + "\xf0\x9f\x98"}) {
    EXPECT_EQ(refusedStoreText(bad), std::optional<std::string>("无法写入存储：内容不是有效的 UTF-8 文本")) << bad.size();
  }
  TempDir dir;
  KvStores stores(dir.path);
  auto store = stores.load("t.json", {}, std::nullopt);
  store->set("s", "文本");
  store->set("n", 5);
  EXPECT_EQ(*store->getText("s"), "文本");
  EXPECT_EQ(store->getText("n"), nullptr);
  EXPECT_EQ(store->getText("missing"), nullptr);
}

}  // namespace
