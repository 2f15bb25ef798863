// The Credential Manager store under Wine's real Credential Manager: what only Windows has
// (the credential's identity, the UTF-16 blob, its limits, the Windows error texts). The
// cases every store shares are in secure_refresh_token_cases.cpp, built into this program.
#include "win32/windows_credential_store.h"

#include <gtest/gtest.h>
#include <wincred.h>
#include <winscard.h>

#include <cstring>

#include "../secure_refresh_token_cases.h"

using namespace nivra;
using nivra::testing::credentialCommands;
using nivra::testing::kTestService;

namespace {

constexpr std::size_t kBlobLimit = 2560;  // bytes, as the Windows SDK documents it
const std::wstring kTarget = L"app-refresh-token-v1.com.nivra.showroom.test";

// The stored credential as the Credential Manager holds it, or null.
std::unique_ptr<CREDENTIALW, decltype(&CredFree)> readRaw(const std::wstring& target) {
  PCREDENTIALW raw = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) raw = nullptr;
  return {raw, &CredFree};
}

// Writes a credential the way another program (or an earlier installation) would.
void writeRaw(const std::wstring& target, const std::wstring& user, const void* blob, DWORD size) {
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target.c_str());
  credential.UserName = const_cast<wchar_t*>(user.c_str());
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.CredentialBlobSize = size;
  credential.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(blob));
  ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
}

std::wstring blobText(const CREDENTIALW& credential) {
  std::wstring text(credential.CredentialBlobSize / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), credential.CredentialBlob, text.size() * sizeof(wchar_t));
  return text;
}

TEST(WindowsCredentialStore, TargetNameIsAccountDotService) {
  EXPECT_EQ(win32::credentialTargetName(kTestService, std::string(kRefreshTokenAccount)), kTarget);
}

TEST(WindowsCredentialStore, StoredTokenIsAnEnterpriseGenericCredentialWithUtf16Blob) {
  const std::string token = "凭据-" + std::string(40, 'u') + "-令牌";
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_set", {{"token", token}}).ok);
  const auto stored = readRaw(kTarget);
  ASSERT_TRUE(stored) << "the credential is found under its target name";
  EXPECT_EQ(stored->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(stored->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  ASSERT_TRUE(stored->UserName);
  EXPECT_EQ(std::wstring(stored->UserName), L"app-refresh-token-v1");
  const std::wstring expected = L"凭据-" + std::wstring(40, L'u') + L"-令牌";
  EXPECT_EQ(stored->CredentialBlobSize, expected.size() * sizeof(wchar_t)) << "no terminator in the blob";
  EXPECT_EQ(blobText(*stored), expected);
}

TEST(WindowsCredentialStore, TokenOfAnEarlierInstallationIsReadAndOverwritten) {
  const std::wstring earlier = L"earlier-installation-" + std::wstring(30, L'e');
  writeRaw(kTarget, L"app-refresh-token-v1", earlier.data(), static_cast<DWORD>(earlier.size() * sizeof(wchar_t)));
  const auto got = credentialCommands().invoke("secure_refresh_token_get");
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.value, "earlier-installation-" + std::string(30, 'e'));

  const std::string shorter(32, 's');
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_set", {{"token", shorter}}).ok);
  const auto stored = readRaw(kTarget);
  ASSERT_TRUE(stored);
  EXPECT_EQ(blobText(*stored), std::wstring(32, L's')) << "the longer previous blob is fully replaced";
  EXPECT_EQ(credentialCommands().invoke("secure_refresh_token_get").value, shorter);

  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_delete").ok);
  EXPECT_FALSE(readRaw(kTarget)) << "deleted from the Credential Manager";
}

TEST(WindowsCredentialStore, CredentialUnderAnotherAccountNameIsNeverRead) {
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_delete").ok);
  const std::wstring other = L"app-refresh-token-v0.com.nivra.showroom.test";
  const std::wstring secret(40, L'o');
  writeRaw(other, L"app-refresh-token-v0", secret.data(), static_cast<DWORD>(secret.size() * sizeof(wchar_t)));
  const auto got = credentialCommands().invoke("secure_refresh_token_get");
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_TRUE(got.value.is_null());
  EXPECT_TRUE(CredDeleteW(other.c_str(), CRED_TYPE_GENERIC, 0));
}

TEST(WindowsCredentialStore, BlobThatIsNotUtf16FailsWithTheReadMessage) {
  const wchar_t loneSurrogate[] = {L'a', L'b', static_cast<wchar_t>(0xD800), L'c'};
  const char oddSize[] = "abc";
  struct Case {
    const void* blob;
    DWORD size;
  };
  for (const Case c : {Case{loneSurrogate, sizeof loneSurrogate}, Case{oddSize, 3}}) {
    writeRaw(kTarget, L"app-refresh-token-v1", c.blob, c.size);
    const auto got = credentialCommands().invoke("secure_refresh_token_get");
    EXPECT_FALSE(got.ok) << c.size;
    EXPECT_EQ(got.error, "无法读取系统安全凭据：the stored secret is not UTF-16 text");
  }
  EXPECT_TRUE(credentialCommands().invoke("secure_refresh_token_delete").ok);
}

// The Credential Manager documents a 2,560-byte ceiling for a blob; Wine's does not enforce
// it, so the store does, and the previous secret stays.
TEST(WindowsCredentialStore, SecretAboveTheBlobLimitIsRefusedAndThePreviousOneStays) {
  const std::string kept(48, 'k');
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_set", {{"token", kept}}).ok);
  auto entry = credentialCommands().entry();
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->write(std::string(kBlobLimit / 2, 'm'))) << "exactly at the limit";
  EXPECT_EQ(entry->write(std::string(kBlobLimit / 2 + 1, 'n')),
            "the secret is larger than the Credential Manager's limit of 2560 bytes");
  EXPECT_EQ(credentialCommands().invoke("secure_refresh_token_get").value, std::string(kBlobLimit / 2, 'm'));
  ASSERT_TRUE(credentialCommands().invoke("secure_refresh_token_set", {{"token", kept}}).ok);
  EXPECT_TRUE(entry->write(std::string(4000, 'n')).has_value());
  EXPECT_EQ(credentialCommands().invoke("secure_refresh_token_get").value, kept);
  EXPECT_TRUE(credentialCommands().invoke("secure_refresh_token_delete").ok);
}

TEST(WindowsCredentialStore, UnusableIdentityFailsWithTheAccessMessage) {
  TaskRuntime runtime{1};
  const auto store = systemCredentialStore();
  CommandTable table;
  registerSecureRefreshTokenCommands(table, runtime, *store, "");
  for (const char* name : {"secure_refresh_token_get", "secure_refresh_token_delete"}) {
    std::promise<CommandOutcome> done;
    table.invoke(name, nullptr, {"main"}, [&done](CommandOutcome o) { done.set_value(std::move(o)); });
    EXPECT_EQ(done.get_future().get().error, "无法访问系统安全凭据存储：ERROR_INVALID_PARAMETER") << name;
  }
}

TEST(WindowsCredentialStore, FailureDescriptionsNameTheWindowsError) {
  struct Case {
    DWORD code;
    std::string description;
  };
  const Case cases[] = {
      {ERROR_NO_SUCH_LOGON_SESSION, "ERROR_NO_SUCH_LOGON_SESSION"},
      {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
      {ERROR_INVALID_FLAGS, "ERROR_INVALID_FLAGS"},
      {ERROR_BAD_USERNAME, "ERROR_BAD_USERNAME"},
      {ERROR_NOT_FOUND, "ERROR_NOT_FOUND"},
      {static_cast<DWORD>(SCARD_E_NO_READERS_AVAILABLE), "SCARD_E_NO_READERS_AVAILABLE"},
      {static_cast<DWORD>(SCARD_W_WRONG_CHV), "SCARD_W_WRONG_CHV"},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::describeCredentialError(c.code), c.description) << c.code;
  // Anything else: the number and the system's own message.
  const std::string other = win32::describeCredentialError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(other.rfind("Windows error 2: ", 0), 0u) << other;
  EXPECT_GT(other.size(), std::string("Windows error 2: ").size()) << other;
}

}  // namespace
