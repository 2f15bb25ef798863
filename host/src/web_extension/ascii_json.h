#pragma once
// The ASCII JSON form of strict UTF-8 bytes: every character outside ASCII written as its \uXXXX
// escape (a surrogate pair above U+FFFF). A JSON text describes the same value in either form
// (outside strings JSON is ASCII, inside them an escape stands for the same code units); the
// engine holds the ASCII form in one byte per character and parses it faster. Shared by the web
// process extension, which links nothing else of the host, and its tests.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace nivra::ascii_json {

// One character of strict UTF-8 at `bytes[at]` (not ASCII): its code point and length, or
// nothing when the bytes there are not one whole character (overlong forms, UTF-16 surrogates,
// code points above U+10FFFF, a sequence cut short or a stray continuation byte).
struct Character {
  char32_t code;
  std::size_t length;
};

inline std::optional<Character> strictCharacterAt(const unsigned char* bytes, std::size_t size, std::size_t at) {
  const unsigned char lead = bytes[at];
  std::size_t length;
  char32_t code;
  unsigned char low = 0x80;  // the range of the second byte, which rules out overlong forms,
  unsigned char high = 0xBF;  // surrogates and code points above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (size - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = bytes[at + i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  return Character{code, length};
}

// Walks the bytes once, handing `ascii(from, to)` each run of ASCII bytes and `escaped(code)`
// each other character. Answers false, having stopped, when the bytes are not strict UTF-8 or
// cannot be a JSON text whatever their form: a NUL byte (JSON holds none outside or inside
// strings) or a character outside ASCII right after an escaping backslash (JSON escapes only
// ASCII characters; left as it is, "\é" would otherwise read as "\\u00e9").
template <typename Ascii, typename Escaped>
bool walk(const unsigned char* bytes, std::size_t size, Ascii&& ascii, Escaped&& escaped) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kBackslashes = kOnes * '\\';
  std::size_t runFrom = 0;
  std::size_t at = 0;
  bool afterBackslash = false;  // the previous byte is a backslash that escapes this one
  while (at < size) {
    if (at + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      const std::uint64_t backslash = word ^ kBackslashes;  // a zero byte where a backslash was
      // Eight ASCII bytes, none a backslash or a NUL.
      if ((word & kHighBits) == 0 && ((backslash - kOnes) & ~backslash & kHighBits) == 0 &&
          ((word - kOnes) & ~word & kHighBits) == 0) {
        at += 8;
        afterBackslash = false;
        continue;
      }
    }
    const unsigned char byte = bytes[at];
    if (byte == 0) return false;
    if (byte < 0x80) {
      afterBackslash = byte == '\\' && !afterBackslash;
      ++at;
      continue;
    }
    const auto character = strictCharacterAt(bytes, size, at);
    if (!character || afterBackslash) return false;
    if (runFrom < at) ascii(runFrom, at);
    escaped(character->code);
    at += character->length;
    runFrom = at;
  }
  if (runFrom < size) ascii(runFrom, size);
  return true;
}

// The length of the ASCII JSON form of `bytes`, or nothing when they have none (see walk).
inline std::optional<std::size_t> formLength(const unsigned char* bytes, std::size_t size) {
  std::size_t length = 0;
  const bool ok = walk(bytes, size, [&](std::size_t from, std::size_t to) { length += to - from; },
                       [&](char32_t code) { length += code > 0xFFFF ? 12 : 6; });
  if (!ok) return std::nullopt;
  return length;
}

// Writes the ASCII JSON form of `bytes` to `out`, which holds formLength(bytes) characters;
// answers false for bytes formLength refuses.
inline bool writeForm(const unsigned char* bytes, std::size_t size, char* out) {
  static const char* hex = "0123456789abcdef";
  const auto unit = [&](char32_t value) {
    const char units[6] = {'\\', 'u', hex[(value >> 12) & 15], hex[(value >> 8) & 15], hex[(value >> 4) & 15], hex[value & 15]};
    std::memcpy(out, units, 6);
    out += 6;
  };
  return walk(
      bytes, size,
      [&](std::size_t from, std::size_t to) {
        std::memcpy(out, bytes + from, to - from);
        out += to - from;
      },
      [&](char32_t code) {
        if (code > 0xFFFF) {
          unit(0xD800 + ((code - 0x10000) >> 10));
          unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
          unit(code);
        }
      });
}

}  // namespace nivra::ascii_json
