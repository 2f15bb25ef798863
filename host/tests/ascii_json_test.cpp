// The ASCII JSON form the web process extension parses JSON bytes through: strict UTF-8 only,
// every other character escaped, and nothing that could turn a text that is not JSON into JSON.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "web_extension/ascii_json.h"

namespace {

using namespace nivra;

// The form of `bytes`, or nothing when they have none; the length told first must be the length
// written.
std::optional<std::string> form(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto length = ascii_json::formLength(data, bytes.size());
  if (!length) return std::nullopt;
  std::string out(*length, '?');
  EXPECT_TRUE(ascii_json::writeForm(data, bytes.size(), out.data()));
  return out;
}

TEST(AsciiJson, EscapesEveryCharacterOutsideAsciiAndKeepsTheRest) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {R"({"a":[1,-0,"x\"\\\n"]})", R"({"a":[1,-0,"x\"\\\n"]})"},
      // U+0080, U+07FF, U+0800, U+FFFF, U+10000, U+10FFFF: each length class at both ends.
      {"\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"",
       R"("\u0080\u07ff\u0800\uffff\ud800\udc00\udbff\udfff")"},
      {"\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"", R"("\u00e9\u4e2d\ud83d\ude00")"},
      // Around and inside the eight-byte steps of the ASCII scan.
      {"\"aaaaaaaaaaaaa\xc3\xa9" "bbbbbbbbb\"", R"("aaaaaaaaaaaaa\u00e9bbbbbbbbb")"},
      {"\"abcdefg\xe4\xb8\xad" "abcdefgh\xe4\xb8\xad\"", R"("abcdefg\u4e2dabcdefgh\u4e2d")"},
      // An escaped backslash does not escape what follows it.
      {"\"\\\\\xc3\xa9\"", R"("\\\u00e9")"},
      {"\"\\\\\\\\aaaaaaaa\xc3\xa9\"", R"("\\\\aaaaaaaa\u00e9")"},
  };
  for (const auto& c : cases) EXPECT_EQ(form(c.bytes), c.expected) << c.bytes;
}

TEST(AsciiJson, RefusesBytesThatAreNotStrictUtf8OrCannotBeJson) {
  const std::string refused[] = {
      "\"\xc0\x80\"", "\"\xc1\xbf\"", "\"\xe0\x80\x80\"", "\"\xe0\x9f\xbf\"", "\"\xf0\x8f\xbf\xbf\"",  // overlong
      "\"\xed\xa0\x80\"", "\"\xed\xbf\xbf\"",                                                          // surrogates
      "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xff\"",                                      // above U+10FFFF
      "\"\x80\"", "\"\xe4\xb8\"", "\"\xe4\xb8", "\"\xf0\x9f\x98",                                      // stray or cut short
      std::string("\"aaa\0aaaaaaaa\"", 14), std::string("[1]\0", 4),                                  // a NUL
      "\"\\\xc3\xa9\"", "\"aaaaaaaa\\\xe4\xb8\xad\"",                                                   // escaped non-ASCII
  };
  for (const auto& bytes : refused) EXPECT_EQ(form(bytes), std::nullopt) << bytes;
}

}  // namespace
