#pragma once
// The credential store on Windows: the Credential Manager of the current user.
#include <windows.h>

#include <string>

#include "core/credential_store.h"

namespace nivra::win32 {

// The Windows target name of the credential for (service, account): "<account>.<service>".
std::wstring credentialTargetName(const std::string& service, const std::string& account);

// The store's own text for a Credential Manager failure: the Windows error name where it is
// one the credential functions document, else the number and the system's message.
std::string describeCredentialError(DWORD code);

}  // namespace nivra::win32
