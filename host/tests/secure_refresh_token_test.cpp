// secure_refresh_token_* against a real Secret Service (gnome-keyring in a private D-Bus
// session; see run-with-keyring.sh): what only the Secret Service has. The cases every
// store shares are in secure_refresh_token_cases.cpp.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "secure_refresh_token_cases.h"

using namespace nivra;
using nivra::testing::CredentialCommands;

namespace {

using nivra::testing::kTestService;

CredentialCommands& commands() { return nivra::testing::credentialCommands(); }

// Locks the keyring and unlocks it again afterwards (a fresh daemon given the password, as at
// log-in), so no other test depends on running before this one.
struct LockedKeyring {
  LockedKeyring() { lockAll(); }
  ~LockedKeyring() { reopen(); }

  // A fresh daemon given the password, as at log-in (it makes the login keyring when there is none).
  static void reopen() {
    const char* password = std::getenv("NIVRA_TEST_KEYRING_PASSWORD");
    const std::string command = std::string("printf '%s' '") + (password ? password : "") +
                                "' | gnome-keyring-daemon --replace --unlock --components=secrets --daemonize >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // A fresh daemon makes its login keyring within a second when idle; on a loaded machine it
    // has taken longer than 5 s, so wait up to 30 s (an open keyring ends the wait at once).
    for (int i = 0; i < 600 && !defaultUnlocked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(defaultUnlocked()) << "the keyring is open again for the tests that follow";
  }

  // Fresh connections, not the shared one: it would keep talking to the daemon that was replaced.
  static void lockAll() {
    GError* error = nullptr;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    GList* collections = secret_service_get_collections(service);
    GList* locked = nullptr;
    ASSERT_GE(secret_service_lock_sync(service, collections, nullptr, &locked, &error), 0);
    g_list_free_full(collections, g_object_unref);
    g_list_free_full(locked, g_object_unref);
    g_object_unref(service);
  }

  static bool defaultUnlocked() {
    std::string description;
    return commands().store->open(kTestService, std::string(kRefreshTokenAccount), description) != nullptr;
  }
};

TEST(SecureRefreshToken, LockedKeyringFailsWithoutHanging) {
  const LockedKeyring locked;
  for (const char* name : {"secure_refresh_token_get", "secure_refresh_token_delete"}) {
    const auto outcome = commands().invoke(name);
    EXPECT_FALSE(outcome.ok) << name;
    EXPECT_EQ(outcome.error.rfind("无法访问系统安全凭据存储：", 0), 0u) << outcome.error;
  }
  const auto set = commands().invoke("secure_refresh_token_set", {{"token", std::string(40, 's')}});
  EXPECT_FALSE(set.ok);
  EXPECT_EQ(set.error.find(std::string(40, 's')), std::string::npos) << "the token never appears in a message";
}

// A secret written by other means that is not UTF-8 text: get answers with a failure (it used
// to answer nothing at all, which stalls the UI's queue of credential calls).
TEST(SecureRefreshToken, SecretThatIsNotTextFailsWithTheReadMessage) {
  std::string description;
  auto entry = commands().store->open(kTestService, std::string(kRefreshTokenAccount), description);
  ASSERT_TRUE(entry) << description;
  for (int b = 0x80; b <= 0xFF; b += 0x11) {
    const std::string secret = std::string(40, 't') + static_cast<char>(b);
    ASSERT_FALSE(entry->write(secret));
    const auto got = commands().invoke("secure_refresh_token_get");
    EXPECT_FALSE(got.ok) << b;
    EXPECT_EQ(got.error.rfind("无法读取系统安全凭据：", 0), 0u) << got.error;
    EXPECT_EQ(encodeOutcome(got).ok, false);
  }
  EXPECT_TRUE(commands().invoke("secure_refresh_token_delete").ok);
}

}  // namespace

namespace {

// A fresh connection (with its collections loaded) to a keyring whose "default" alias names nothing.
SecretService* serviceWithoutDefaultAlias() {
  GError* error = nullptr;
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  EXPECT_TRUE(service) << (error ? error->message : "");
  if (service && !secret_service_set_alias_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, nullptr, &error)) {
    ADD_FAILURE() << (error ? error->message : "");
  }
  g_clear_error(&error);
  return service;
}

// A keyring whose "default" alias names nothing: the sign-in can still keep its token (the
// alias is pointed at the login collection).
TEST(SecureRefreshToken, KeyringWithoutDefaultAliasStillKeepsTheToken) {
  SecretService* service = serviceWithoutDefaultAlias();
  ASSERT_TRUE(service);
  SecretCollection* none = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                            nullptr, nullptr);
  EXPECT_EQ(none, nullptr) << "the alias is gone";
  if (none) g_object_unref(none);
  g_object_unref(service);

  const std::string token(48, 'k');
  const auto set = commands().invoke("secure_refresh_token_set", {{"token", token}});
  ASSERT_TRUE(set.ok) << set.error;
  EXPECT_EQ(commands().invoke("secure_refresh_token_get").value, token);
  EXPECT_TRUE(commands().invoke("secure_refresh_token_delete").ok);
}

// A keyring with no collection at all (the login keyring deleted): the store asks the service to
// make the default collection. Without a display the service cannot ask for the new keyring's
// password, so the call fails at once with the storage failure (no hang, no token in the text).
// The keyring is set up again afterwards, so no later test depends on running before this one.
TEST(SecureRefreshToken, KeyringWithoutAnyCollectionFailsCleanlyWhenNoneCanBeMade) {
  GError* error = nullptr;
  SecretService* service = serviceWithoutDefaultAlias();
  ASSERT_TRUE(service);
  GList* collections = secret_service_get_collections(service);
  for (GList* at = collections; at; at = at->next) {
    EXPECT_TRUE(secret_collection_delete_sync(SECRET_COLLECTION(at->data), nullptr, &error)) << (error ? error->message : "");
    g_clear_error(&error);
  }
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  const std::string token(48, 'c');
  const auto set = commands().invoke("secure_refresh_token_set", {{"token", token}});
  const auto got = commands().invoke("secure_refresh_token_get");
  LockedKeyring::reopen();
  EXPECT_FALSE(set.ok);
  EXPECT_EQ(set.error.rfind("无法访问系统安全凭据存储：", 0), 0u) << set.error;
  EXPECT_EQ(set.error.find(token), std::string::npos);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error.rfind("无法访问系统安全凭据存储：", 0), 0u) << got.error;
  // After the keyring exists again the token is kept as usual.
  ASSERT_TRUE(commands().invoke("secure_refresh_token_set", {{"token", token}}).ok);
  EXPECT_EQ(commands().invoke("secure_refresh_token_get").value, token);
  EXPECT_TRUE(commands().invoke("secure_refresh_token_delete").ok);
}

}  // namespace
