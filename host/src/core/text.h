#pragma once
// Small text helpers shared by the host core.
#include <cstddef>
#include <string>
#include <string_view>

namespace nivra {

inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string base64(const unsigned char* data, std::size_t size);

// `bytes` random bytes from the system's generator, as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);

}  // namespace nivra
