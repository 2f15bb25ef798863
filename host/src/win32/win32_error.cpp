#include "win32/win32_error.h"

namespace nivra::win32 {

std::string windowsErrorText(DWORD code) {
  std::string text = "Windows error " + std::to_string(code);
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::size_t end = message ? length : 0;
  while (end > 0 && (message[end - 1] == L'\r' || message[end - 1] == L'\n' || message[end - 1] == L' ' || message[end - 1] == L'.')) {
    --end;
  }
  if (end > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(end), nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      std::string readable(static_cast<std::size_t>(size), '\0');
      WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(end), readable.data(), size, nullptr, nullptr);
      text += ": " + readable;
    }
  }
  if (message) LocalFree(message);
  return text;
}

}  // namespace nivra::win32
