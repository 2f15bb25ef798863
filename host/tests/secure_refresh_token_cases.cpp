// secure_refresh_token_* against the system's real credential store: the cases every
// platform shares. Each platform's program adds the ones only its store has.
#include <gtest/gtest.h>

#include "secure_refresh_token_cases.h"

using namespace nivra;
using nivra::testing::credentialCommands;

namespace {

TEST(SecureRefreshToken, GetWithoutTokenIsNull) {
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_delete").ok);
  const auto got = credentialCommands().invoke("secure_refresh_token_get");
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_TRUE(got.value.is_null());
}

TEST(SecureRefreshToken, LengthBoundsCountUtf8BytesAfterTrimming) {
  struct Case {
    std::string token;
    bool stored;
  };
  std::string threeByte = "凭";  // 3 bytes in UTF-8
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const Case cases[] = {
      {std::string(31, 'a'), false},
      {std::string(32, 'b'), true},
      {std::string(512, 'c'), true},
      {std::string(513, 'd'), false},
      {repeat(threeByte, 11), true},   // 33 bytes
      {repeat(threeByte, 10), false},  // 30 bytes
      {"  \t" + std::string(31, 'e') + "\n ", false},
      {"\xe3\x80\x80" + std::string(40, 'f') + " ", true},  // ideographic space trimmed
  };
  for (const auto& c : cases) {
    const auto set = credentialCommands().invoke("secure_refresh_token_set", {{"token", c.token}});
    EXPECT_EQ(set.ok, c.stored) << c.token.size() << " bytes";
    if (!c.stored) {
      EXPECT_EQ(set.error, "刷新凭据格式无效");
      continue;
    }
    const auto got = credentialCommands().invoke("secure_refresh_token_get");
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.value, trimUnicodeWhiteSpace(c.token));
  }
}

TEST(SecureRefreshToken, TrimmedTokenIsStoredAndFailedSetKeepsThePreviousOne) {
  const std::string token(40, 'x');
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_set", {{"token", "  " + token + "\n"}}).ok);
  EXPECT_FALSE(credentialCommands().invoke("secure_refresh_token_set", {{"token", "short"}}).ok);
  EXPECT_FALSE(credentialCommands().invoke("secure_refresh_token_set", {{"token", std::string(513, 'y')}}).ok);
  EXPECT_EQ(credentialCommands().invoke("secure_refresh_token_get").value, token);
}

TEST(SecureRefreshToken, DeleteTwiceSucceeds) {
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_set", {{"token", std::string(64, 'z')}}).ok);
  EXPECT_TRUE(credentialCommands().invoke("secure_refresh_token_delete").ok);
  EXPECT_TRUE(credentialCommands().invoke("secure_refresh_token_delete").ok);
  EXPECT_TRUE(credentialCommands().invoke("secure_refresh_token_get").value.is_null());
}

TEST(SecureRefreshToken, LongTokenWrittenByOtherMeansIsReturnedUnchanged) {
  auto entry = credentialCommands().entry();
  ASSERT_TRUE(entry);
  const std::string longToken = " " + std::string(700, 'L') + " ";
  ASSERT_FALSE(entry->write(longToken));
  EXPECT_EQ(credentialCommands().invoke("secure_refresh_token_get").value, longToken);
}

TEST(SecureRefreshToken, MissingArgumentIsRefusedByTheBridge) {
  const auto set = credentialCommands().invoke("secure_refresh_token_set", nlohmann::json::object());
  EXPECT_FALSE(set.ok);
  EXPECT_NE(set.error.find("`token`"), std::string::npos);
}

TEST(TrimUnicodeWhiteSpace, Table) {
  EXPECT_EQ(trimUnicodeWhiteSpace(" \t\n a b \r"), "a b");
  EXPECT_EQ(trimUnicodeWhiteSpace("\xc2\xa0x\xe2\x80\xa8"), "x");  // no-break space, line separator
  EXPECT_EQ(trimUnicodeWhiteSpace("   "), "");
  EXPECT_EQ(trimUnicodeWhiteSpace("凭据"), "凭据");
}

}  // namespace

namespace {

// A store that fails where told, for the mapping of each failure to its message.
struct FailingStore final : CredentialStore {
  std::string openFailure, readFailure, writeFailure, deleteFailure;

  struct Entry final : CredentialEntry {
    const FailingStore& store;
    explicit Entry(const FailingStore& s) : store(s) {}
    CredentialRead read() override {
      if (!store.readFailure.empty()) return {CredentialRead::State::Failed, {}, store.readFailure};
      return {CredentialRead::State::Missing, {}, {}};
    }
    std::optional<std::string> write(const std::string&) override {
      if (!store.writeFailure.empty()) return store.writeFailure;
      return std::nullopt;
    }
    CredentialDelete remove() override {
      if (!store.deleteFailure.empty()) return {CredentialDelete::State::Failed, store.deleteFailure};
      return {CredentialDelete::State::Missing, {}};
    }
  };

  std::unique_ptr<CredentialEntry> open(const std::string&, const std::string&, std::string& description) override {
    if (!openFailure.empty()) {
      description = openFailure;
      return nullptr;
    }
    return std::make_unique<Entry>(*this);
  }
};

TEST(SecureRefreshToken, EachStoreFailureHasItsMessage) {
  struct Case {
    std::string FailingStore::*failure;
    const char* command;
    std::string message;  // the store's description is the member's name
  };
  const Case cases[] = {
      {&FailingStore::openFailure, "secure_refresh_token_get", "无法访问系统安全凭据存储：open"},
      {&FailingStore::openFailure, "secure_refresh_token_set", "无法访问系统安全凭据存储：open"},
      {&FailingStore::openFailure, "secure_refresh_token_delete", "无法访问系统安全凭据存储：open"},
      {&FailingStore::readFailure, "secure_refresh_token_get", "无法读取系统安全凭据：read"},
      {&FailingStore::writeFailure, "secure_refresh_token_set", "无法写入系统安全凭据：write"},
      {&FailingStore::deleteFailure, "secure_refresh_token_delete", "无法删除系统安全凭据：delete"},
  };
  const std::string token(40, 't');
  for (const auto& c : cases) {
    FailingStore store;
    store.*c.failure = c.message.substr(c.message.find("：") + std::string("：").size());
    TaskRuntime runtime{1};
    CommandTable table;
    registerSecureRefreshTokenCommands(table, runtime, store, nivra::testing::kTestService);
    std::promise<CommandOutcome> done;
    const std::string command = c.command;
    const nlohmann::json args = command == "secure_refresh_token_set" ? nlohmann::json{{"token", token}} : nlohmann::json();
    table.invoke(command, args, {"main"}, [&done](CommandOutcome o) { done.set_value(std::move(o)); });
    const auto outcome = done.get_future().get();
    EXPECT_FALSE(outcome.ok) << c.message;
    EXPECT_EQ(outcome.error, c.message);
    EXPECT_EQ(outcome.error.find(token), std::string::npos) << "the token never appears in a message";
  }
  // A missing credential is no failure: get answers null, delete succeeds.
  FailingStore quiet;
  TaskRuntime runtime{1};
  CommandTable table;
  registerSecureRefreshTokenCommands(table, runtime, quiet, nivra::testing::kTestService);
  for (const char* name : {"secure_refresh_token_get", "secure_refresh_token_delete"}) {
    std::promise<CommandOutcome> done;
    table.invoke(name, nullptr, {"main"}, [&done](CommandOutcome o) { done.set_value(std::move(o)); });
    const auto outcome = done.get_future().get();
    EXPECT_TRUE(outcome.ok) << name;
    EXPECT_TRUE(outcome.value.is_null()) << name;
  }
}

}  // namespace
