// The credential store on Windows: one generic credential of the current user in the
// Credential Manager, persisted with enterprise persistence. Target name
// "<account>.<service>", user name "<account>", the secret as UTF-16 text in the blob,
// so tokens stored by earlier installations are found again.
#include "win32/windows_credential_store.h"

#include "win32/win32_error.h"

#include <wincred.h>
#include <winscard.h>

#include <cstring>
#include <memory>
#include <optional>

namespace nivra::win32 {
namespace {

// The largest credential blob the Credential Manager accepts (CRED_MAX_CREDENTIAL_BLOB_SIZE
// of the Windows SDK; mingw-w64's wincred.h still carries an older, smaller value).
constexpr DWORD kCredentialBlobLimit = 5 * 512;

// UTF-8 to UTF-16, or nothing when the bytes are not UTF-8 text.
std::optional<std::wstring> widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

// UTF-16 to UTF-8, or nothing when the units are not UTF-16 text (a lone surrogate).
std::optional<std::string> narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

class WindowsCredentialEntry final : public CredentialEntry {
 public:
  WindowsCredentialEntry(std::wstring target, std::wstring user) : target_(std::move(target)), user_(std::move(user)) {}

  CredentialRead read() override {
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return {CredentialRead::State::Missing, {}, {}};
      return {CredentialRead::State::Failed, {}, describeCredentialError(code)};
    }
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
    const DWORD size = credential->CredentialBlobSize;
    if (size % sizeof(wchar_t) != 0) {
      return {CredentialRead::State::Failed, {}, "the stored secret is not UTF-16 text"};
    }
    // The blob is copied out before decoding: CredReadW gives no alignment promise for it.
    std::wstring units(size / sizeof(wchar_t), L'\0');
    if (size) std::memcpy(units.data(), credential->CredentialBlob, size);
    auto secret = narrow(units.data(), units.size());
    SecureZeroMemory(units.data(), units.size() * sizeof(wchar_t));
    if (!secret) return {CredentialRead::State::Failed, {}, "the stored secret is not UTF-16 text"};
    return {CredentialRead::State::Found, std::move(*secret), {}};
  }

  std::optional<std::string> write(const std::string& secret) override {
    auto blob = widen(secret);
    if (!blob) return "the secret is not UTF-8 text";
    const std::size_t bytes = blob->size() * sizeof(wchar_t);
    // The documented ceiling of a credential blob; not every Credential Manager enforces it.
    if (bytes > kCredentialBlobLimit) {
      SecureZeroMemory(blob->data(), bytes);
      return "the secret is larger than the Credential Manager's limit of " +
             std::to_string(kCredentialBlobLimit) + " bytes";
    }
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.UserName = user_.data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.CredentialBlobSize = static_cast<DWORD>(bytes);
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob->data());
    const BOOL written = CredWriteW(&credential, 0);
    const DWORD code = written ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(blob->data(), bytes);
    if (!written) return describeCredentialError(code);
    return std::nullopt;
  }

  CredentialDelete remove() override {
    if (CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) return {CredentialDelete::State::Deleted, {}};
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {CredentialDelete::State::Missing, {}};
    return {CredentialDelete::State::Failed, describeCredentialError(code)};
  }

 private:
  std::wstring target_;
  std::wstring user_;
};

class WindowsCredentialStore final : public CredentialStore {
 public:
  std::unique_ptr<CredentialEntry> open(const std::string& service, const std::string& account,
                                        std::string& description) override {
    const auto user = widen(account);
    if (service.empty() || account.empty() || !user || !widen(service)) {
      description = describeCredentialError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return std::make_unique<WindowsCredentialEntry>(credentialTargetName(service, account), *user);
  }
};

}  // namespace

std::wstring credentialTargetName(const std::string& service, const std::string& account) {
  return widen(account + "." + service).value_or(std::wstring());
}

std::string describeCredentialError(DWORD code) {
  // The failures CredReadW, CredWriteW and CredDeleteW document. The smart-card codes are
  // HRESULTs, negative as LONG; as DWORD error values they are compared unsigned.
  struct Named {
    DWORD code;
    const char* name;
  };
  static const Named kNames[] = {
      {ERROR_NOT_FOUND, "ERROR_NOT_FOUND"},
      {ERROR_NO_SUCH_LOGON_SESSION, "ERROR_NO_SUCH_LOGON_SESSION"},
      {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
      {ERROR_INVALID_FLAGS, "ERROR_INVALID_FLAGS"},
      {ERROR_BAD_USERNAME, "ERROR_BAD_USERNAME"},
      {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
      {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY"},
      {static_cast<DWORD>(SCARD_E_NO_READERS_AVAILABLE), "SCARD_E_NO_READERS_AVAILABLE"},
      {static_cast<DWORD>(SCARD_E_NO_SMARTCARD), "SCARD_E_NO_SMARTCARD"},
      {static_cast<DWORD>(SCARD_W_REMOVED_CARD), "SCARD_W_REMOVED_CARD"},
      {static_cast<DWORD>(SCARD_W_WRONG_CHV), "SCARD_W_WRONG_CHV"},
  };
  for (const auto& named : kNames) {
    if (named.code == code) return named.name;
  }
  return windowsErrorText(code);
}

}  // namespace nivra::win32

namespace nivra {

std::unique_ptr<CredentialStore> systemCredentialStore() { return std::make_unique<win32::WindowsCredentialStore>(); }

}  // namespace nivra
