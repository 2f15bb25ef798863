/*
 * Small shared helpers: random hex strings, URL-safe tokens, decimal codes and version-4 UUIDs
 * drawn from OpenSSL's generator; SHA-256 and HMAC-SHA-256 digests as lower-case hex; and
 * comparison without an early exit on differing content. It also covers UTC and UTC+8 time
 * formatting, ASCII case and whitespace helpers, UTF-8 validation and splitting, and percent
 * encoding. The UTF-8 functions share utf8_sequence_length. The random functions share
 * random_bytes, which throws when the generator fails rather than returning its buffer.
 */
#include "util.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/crypto.h>

#include <ctime>
#include <stdexcept>

namespace nivra::demo {

namespace {

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> out(n);
  // RAND_bytes takes an int count. A request for zero bytes skips the call and returns an empty
  // vector.
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
    throw std::runtime_error("random generator failed");
  }
  return out;
}

std::string to_hex(const unsigned char* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // High nibble first, in lower-case digits: byte 0xA7 becomes "a7".
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  auto b = random_bytes(bytes);
  return to_hex(b.data(), b.size());
}

std::string random_token(std::size_t bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  auto b = random_bytes(bytes);
  std::string out;
  std::size_t i = 0;
  // Each three bytes become four characters of the URL-safe base64 alphabet, without padding. 16
  // bytes give five full groups plus one left-over byte, 22 characters in all.
  for (; i + 3 <= b.size(); i += 3) {
    std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  // One left-over byte yields two characters and two left-over bytes yield three, as in unpadded
  // base64.
  if (b.size() - i == 1) {
    std::uint32_t v = b[i] << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
  } else if (b.size() - i == 2) {
    std::uint32_t v = (b[i] << 16) | (b[i + 1] << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
  }
  return out;
}

std::string random_digits(std::size_t digits) {
  std::string out;
  while (out.size() < digits) {
    for (unsigned char c : random_bytes(digits * 2)) {
      // Only bytes below 250 are used. Since 250 is a multiple of 10, each digit is equally
      // likely. The outer loop draws again when too many bytes were dropped.
      if (c < 250 && out.size() < digits) out.push_back(static_cast<char>('0' + c % 10));
    }
  }
  return out;
}

std::string random_uuid() {
  auto b = random_bytes(16);
  // Sets the version nibble to 4 and the top variant bits to 10, the layout of a random UUID.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string h = to_hex(b.data(), b.size());
  // Splits the 32 hex digits into groups of 8-4-4-4-12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20, 12);
}

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return to_hex(md, len);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len)) {
    throw std::runtime_error("hmac failed");
  }
  return to_hex(md, len);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty strings are equal without calling CRYPTO_memcmp. For equal lengths, the comparison
  // does not stop at the first differing byte.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::int64_t epoch_ms(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::int64_t epoch_seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string iso8601(TimePoint t) {
  auto ms = epoch_ms(t);
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  // Division truncates toward zero, so for negative times the seconds are floored by hand. -1500
  // ms gives -2 s plus 500 ms, printed as 1969-12-31T23:59:58.500Z.
  if (ms < 0 && ms % 1000 != 0) secs -= 1;
  int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

std::string china_local_time(TimePoint t) {
  // A fixed eight-hour offset is added and the result is formatted as UTC, which gives China
  // Standard Time regardless of the machine's time zone. No zone suffix is printed.
  std::time_t secs = static_cast<std::time_t>(epoch_seconds(t) + 8 * 3600);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trim(std::string_view s) {
  // Only ASCII whitespace counts; other bytes, including multi-byte UTF-8 spaces, are kept.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool starts_with_icase(std::string_view s, std::string_view prefix) {
  // Both sides are lowercased, so only ASCII letters compare without regard to case.
  return s.size() >= prefix.size() && to_lower_ascii(s.substr(0, prefix.size())) == to_lower_ascii(prefix);
}

bool contains_icase(std::string_view haystack, std::string_view needle) {
  return to_lower_ascii(haystack).find(to_lower_ascii(needle)) != std::string::npos;
}

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is malformed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // The lead byte fixes the length and its payload bits. A stray continuation byte such as 0x80,
  // or a lead byte such as 0xF8, gives 0.
  if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; }
  else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; }
  else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3f);
  }
  // Overlong forms are refused: 0xC0 0x80 decodes to 0, which is below the two-byte minimum of
  // 0x80.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
  // Surrogates and values beyond U+10FFFF are not scalar values.
  if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

}  // namespace

// Counts scalar values, so "é" (2 bytes) counts as 1. Any malformed sequence makes the whole count
// absent.
std::optional<std::size_t> utf8_scalar_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto len = utf8_sequence_length(s, i);
    if (len == 0) return std::nullopt;
    i += len;
    ++count;
  }
  return count;
}

bool valid_utf8(std::string_view s) { return utf8_scalar_count(s).has_value(); }

std::vector<std::string> utf8_chars(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    auto len = utf8_sequence_length(s, i);
    // A malformed byte becomes a piece of its own, so the pieces always join back to the input.
    if (len == 0) len = 1;
    out.emplace_back(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string utf8_prefix(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) {
    auto len = utf8_sequence_length(s, i);
    // As in utf8_chars, malformed bytes count as one character each. A count beyond the text
    // returns all of it.
    i += len == 0 ? 1 : len;
  }
  return std::string(s.substr(0, i));
}

std::string url_encode(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Keeps only the unreserved characters of RFC 3986. Every other byte, including space and each
    // byte of a UTF-8 sequence, is escaped with upper-case hex, so "a b" becomes "a%20b".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> url_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // An escape needs two characters after the percent sign, so "%4" or a trailing "%" fails the
      // whole decode.
      if (i + 2 >= s.size()) return std::nullopt;
      int h = hex(s[i + 1]), l = hex(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      // "+" is kept as it is, and a decoded NUL or invalid UTF-8 is not refused here.
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string hex_u64(std::uint64_t v) {
  char buf[32];
  // Lower-case hex without leading zeros: 4096 gives "1000" and 0 gives "0".
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace nivra::demo
