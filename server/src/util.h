// Small helpers shared by the demo backend: randomness, digests, time and text handling.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra::demo {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// Cryptographically random bytes, as lower-case hex or unpadded base64url text.
std::string random_hex(std::size_t bytes);
std::string random_token(std::size_t bytes);
// A decimal code of the given number of digits, drawn without modulo bias.
std::string random_digits(std::size_t digits);
// A random version-4 UUID in lower case.
std::string random_uuid();

std::string sha256_hex(std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view data);
// Compares two texts in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

std::int64_t epoch_ms(TimePoint t);
std::int64_t epoch_seconds(TimePoint t);
// "2026-08-04T09:30:00.000Z"
std::string iso8601(TimePoint t);
// "2026-08-04 17:30:00" in UTC+8, the form the camera vendor uses for expiry texts.
std::string china_local_time(TimePoint t);

std::string to_lower_ascii(std::string_view s);
std::string trim(std::string_view s);
bool starts_with_icase(std::string_view s, std::string_view prefix);
bool contains_icase(std::string_view haystack, std::string_view needle);

// Number of Unicode scalar values in UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<std::size_t> utf8_scalar_count(std::string_view s);
bool valid_utf8(std::string_view s);
// Splits valid UTF-8 text into its code points (as UTF-8 pieces).
std::vector<std::string> utf8_chars(std::string_view s);
// First `count` scalar values of valid UTF-8 text.
std::string utf8_prefix(std::string_view s, std::size_t count);

std::string url_encode(std::string_view s);
// Percent-decoding; nullopt on a malformed escape.
std::optional<std::string> url_decode(std::string_view s);

std::string hex_u64(std::uint64_t v);

}  // namespace nivra::demo
