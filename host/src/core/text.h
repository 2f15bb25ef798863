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

// `text` without the spaces and tabs at either end.
inline std::string_view trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One UTF-8 character and the bytes it came from.
struct Utf8Char {
  char32_t code = 0;
  std::string_view bytes;
};

// Decodes the character at `at`; malformed bytes come back as U+FFFD covering one byte.
Utf8Char decodeUtf8At(std::string_view text, std::size_t at);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
// Runs of ASCII are skipped eight bytes at a time: store values of many megabytes pass here.
bool isValidUtf8(std::string_view text);


// Each byte as the character of the same number (U+0000 to U+00FF), written as UTF-8: how
// browsers read the bytes of header names, values and status texts.
std::string isomorphicDecode(std::string_view bytes);

// Every byte outside printable ASCII as "%XX"; printable ASCII stays as it is.
std::string percentEncodeNonAscii(std::string_view text);

// Unicode White_Space.
bool isUnicodeWhiteSpace(char32_t c);

std::string base64(const unsigned char* data, std::size_t size);

// The bytes as lower-case hexadecimal, two digits each.
std::string lowerHex(const unsigned char* data, std::size_t size);

// `bytes` random bytes from the system's generator, as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);

}  // namespace nivra
