#pragma once
// Text for a Windows error code, for diagnostics and failure descriptions.
#include <windows.h>

#include <string>

namespace nivra::win32 {

// "Windows error <code>" followed by ": " and the system's message when it has one (UTF-8).
std::string windowsErrorText(DWORD code);

}  // namespace nivra::win32
