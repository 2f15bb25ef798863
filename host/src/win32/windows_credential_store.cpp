// The credential store on Windows: one generic credential of the current user in the
// Credential Manager, persisted with enterprise persistence. Target name
// "<account>.<service>", user name "<account>", the secret as UTF-16 text in the blob,
// so tokens stored by earlier installations are found again.
#include <windows.h>
#include <wincred.h>

#include <string>

#include "core/credential_store.h"

namespace nivra {
namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

std::string describe(DWORD code) {
  switch (code) {
    case ERROR_NOT_FOUND: return "ERROR_NOT_FOUND";
    case ERROR_NO_SUCH_LOGON_SESSION: return "ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_INVALID_PARAMETER: return "ERROR_INVALID_PARAMETER";
    case ERROR_INVALID_FLAGS: return "ERROR_INVALID_FLAGS";
    case ERROR_BAD_USERNAME: return "ERROR_BAD_USERNAME";
    case SCARD_E_NO_READERS_AVAILABLE: return "SCARD_E_NO_READERS_AVAILABLE";
    default: return "Windows error " + std::to_string(code);
  }
}

class WindowsCredentialEntry final : public CredentialEntry {
 public:
  WindowsCredentialEntry(std::wstring target, std::wstring user) : target_(std::move(target)), user_(std::move(user)) {}

  CredentialRead read() override {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return {CredentialRead::State::Missing, {}, {}};
      return {CredentialRead::State::Failed, {}, describe(code)};
    }
    const auto* text = reinterpret_cast<const wchar_t*>(credential->CredentialBlob);
    std::string secret = narrow(text, credential->CredentialBlobSize / sizeof(wchar_t));
    CredFree(credential);
    return {CredentialRead::State::Found, std::move(secret), {}};
  }

  std::optional<std::string> write(const std::string& secret) override {
    std::wstring blob = widen(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.UserName = user_.data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    const BOOL written = CredWriteW(&credential, 0);
    SecureZeroMemory(blob.data(), blob.size() * sizeof(wchar_t));
    if (!written) return describe(GetLastError());
    return std::nullopt;
  }

  CredentialDelete remove() override {
    if (CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) return {CredentialDelete::State::Deleted, {}};
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {CredentialDelete::State::Missing, {}};
    return {CredentialDelete::State::Failed, describe(code)};
  }

 private:
  std::wstring target_;
  std::wstring user_;
};

class WindowsCredentialStore final : public CredentialStore {
 public:
  std::unique_ptr<CredentialEntry> open(const std::string& service, const std::string& account,
                                        std::string& description) override {
    if (service.empty() || account.empty()) {
      description = "ERROR_INVALID_PARAMETER";
      return nullptr;
    }
    return std::make_unique<WindowsCredentialEntry>(widen(account + "." + service), widen(account));
  }
};

}  // namespace

std::unique_ptr<CredentialStore> systemCredentialStore() { return std::make_unique<WindowsCredentialStore>(); }

}  // namespace nivra
