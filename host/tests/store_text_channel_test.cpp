// Store texts handed over in memory files: what the host accepts from the web process.
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gtk/store_text_channel.h"
#include "web_extension/sealed_memory_file.h"
#include "web_extension/store_text_protocol.h"

namespace {

using namespace nivra;

WebKitUserMessage* writeRequest(GVariant* parameters, int fd) {
  GUnixFDList* files = fd >= 0 ? g_unix_fd_list_new_from_array(&fd, 1) : nullptr;
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(store_text::kWriteRequest, parameters, files);
  g_object_ref_sink(message);
  if (files) g_object_unref(files);
  return message;
}

GVariant* writeParameters(bool wellFormed, guint64 size) {
  return g_variant_new(store_text::kWriteRequestType, R"({"path":"a.json","key":"k"})", wellFormed, size);
}

gtk::StoreTextWrite received(WebKitUserMessage* message) {
  gtk::StoreTextWrite request;
  EXPECT_TRUE(gtk::isStoreTextWrite(message, request));
  g_object_unref(message);
  gtk::loadStoreTextWrite(request);
  return request;
}

TEST(SealedMemoryFile, HoldsTheBytesAndCannotChange) {
  const std::string text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80";
  const int fd = store_text::sealedMemoryFile(text.data(), text.size());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(store_text::isSealedMemoryFileOf(fd, text.size()));
  EXPECT_FALSE(store_text::isSealedMemoryFileOf(fd, text.size() + 1));
  EXPECT_NE(ftruncate(fd, 1), 0) << "a sealed file cannot shrink";
  EXPECT_LT(pwrite(fd, "x", 1, 0), 0) << "nor be written";
  std::string back(text.size(), '\0');
  EXPECT_EQ(pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(back, text);
  close(fd);
}

TEST(StoreTextWrite, ReadsTheTextFromItsSealedFile) {
  const std::string text(300000, 'x');
  const auto request = received(writeRequest(writeParameters(true, text.size()), store_text::sealedMemoryFile(text.data(), text.size())));
  EXPECT_EQ(request.failure, "");
  EXPECT_TRUE(request.wellFormed);
  EXPECT_EQ(request.text, text);
  EXPECT_EQ(request.argumentsJson, R"({"path":"a.json","key":"k"})");
}

TEST(StoreTextWrite, EmptyTextAndTextWithoutUtf8FormNeedNoFile) {
  auto empty = received(writeRequest(writeParameters(true, 0), -1));
  EXPECT_EQ(empty.failure, "");
  EXPECT_EQ(empty.text, "");
  auto lone = received(writeRequest(writeParameters(false, 0), -1));
  EXPECT_EQ(lone.failure, "");
  EXPECT_FALSE(lone.wellFormed);
}

TEST(StoreTextWrite, RefusesFilesThatAreNotSealedOrNotOfTheStatedLength) {
  const std::string text = "hello";
  const int unsealed = memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(write(unsealed, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  struct Case {
    const char* name;
    guint64 stated;
    int fd;
  } cases[] = {
      {"not sealed", text.size(), unsealed},
      {"longer than the file", text.size() + 1, store_text::sealedMemoryFile(text.data(), text.size())},
      {"shorter than the file", text.size() - 1, store_text::sealedMemoryFile(text.data(), text.size())},
      {"no file", text.size(), -1},
  };
  for (const auto& c : cases) {
    const auto request = received(writeRequest(writeParameters(true, c.stated), c.fd));
    EXPECT_NE(request.failure, "") << c.name;
    EXPECT_EQ(request.text, "") << c.name;
  }
}

TEST(StoreTextWrite, RefusesMalformedParametersAndIgnoresOtherMessages) {
  WebKitUserMessage* malformed = webkit_user_message_new(store_text::kWriteRequest, g_variant_new_string("{}"));
  g_object_ref_sink(malformed);
  EXPECT_EQ(received(malformed).failure, "malformed store text request");

  WebKitUserMessage* other = webkit_user_message_new("something-else", nullptr);
  g_object_ref_sink(other);
  gtk::StoreTextWrite request;
  EXPECT_FALSE(gtk::isStoreTextWrite(other, request));
  std::string arguments;
  bool asJson = true;
  EXPECT_FALSE(gtk::isStoreTextRead(other, arguments, asJson));
  g_object_unref(other);
}

TEST(StoreTextRead, TellsTextReadsFromJsonReads) {
  for (const auto* name : {store_text::kReadRequest, store_text::kReadJsonRequest}) {
    WebKitUserMessage* message = webkit_user_message_new(name, g_variant_new_string(R"({"path":"a.json","key":"k"})"));
    g_object_ref_sink(message);
    std::string arguments;
    bool asJson = false;
    EXPECT_TRUE(gtk::isStoreTextRead(message, arguments, asJson));
    EXPECT_EQ(asJson, name == store_text::kReadJsonRequest);
    EXPECT_EQ(arguments, R"({"path":"a.json","key":"k"})");
    g_object_unref(message);
  }
}

std::string asciiJson(std::string_view text) {
  std::string out;
  EXPECT_TRUE(gtk::writeJsonAsAscii(text, [&](std::string_view piece) {
    out += piece;
    return true;
  }));
  return out;
}

TEST(JsonAsAscii, EscapesEveryCharacterOutsideAsciiExceptRightAfterAnEscapingBackslash) {
  const struct {
    std::string_view text, ascii;
  } cases[] = {
      {"", ""},
      {R"({"a":[1,"x\"y"]})", R"({"a":[1,"x\"y"]})"},
      {"{\"名称\":\"é\"}", R"({"\u540d\u79f0":"\u00e9"})"},
      {"\"\xEF\xBF\xBF \xF4\x8F\xBF\xBF \xF0\x9F\x98\x80\"", R"("\uffff \udbff\udfff \ud83d\ude00")"},
      // After an escaping backslash the character stays (the text is not JSON either way);
      // after an escaped backslash it is escaped; in a run of eight ASCII bytes as well.
      {"\"\\é\"", "\"\\é\""},
      {"\"\\\\é\"", R"("\\\u00e9")"},
      {"\"abcdef\\é\"", "\"abcdef\\é\""},
      {"\"abcde\\\\é\"", R"("abcde\\\u00e9")"},
      // Malformed bytes stay as they are.
      {"\"a\xFF\"", "\"a\xFF\""},
  };
  for (const auto& c : cases) EXPECT_EQ(asciiJson(c.text), c.ascii) << c.text;
}

TEST(JsonAsAscii, LongTextsComeOutWholeAcrossPiecesAndASinkFailureStops) {
  std::string text, ascii;
  for (int i = 0; i < 300000; ++i) {
    text += "ab\\\"\xE5\x90\x8D,";
    ascii += R"(ab\"\u540d,)";
  }
  std::size_t pieces = 0;
  std::string out;
  EXPECT_TRUE(gtk::writeJsonAsAscii(text, [&](std::string_view piece) {
    ++pieces;
    out += piece;
    return true;
  }));
  EXPECT_EQ(out, ascii);
  EXPECT_GT(pieces, 1u);
  EXPECT_FALSE(gtk::writeJsonAsAscii(text, [](std::string_view) { return false; }));
}

}  // namespace
