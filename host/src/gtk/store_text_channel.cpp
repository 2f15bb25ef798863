#include "gtk/store_text_channel.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/diagnostics.h"
#include "core/text.h"
#include "gtk/main_thread.h"
#include "web_extension/sealed_memory_file.h"
#include "web_extension/store_text_protocol.h"

extern "C" const unsigned char nivra_web_extension_blob[];
extern "C" const unsigned char nivra_web_extension_blob_end[];

namespace nivra::gtk {
namespace {

constexpr const char* kModuleName = "libnivra_web_extension.so";

std::string shortDigest(const unsigned char* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < 12 && i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

bool sameContent(const std::string& path, const unsigned char* data, std::size_t size) {
  gchar* existing = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &existing, &length, nullptr)) return false;
  const bool same = length == size && std::memcmp(existing, data, size) == 0;
  g_free(existing);
  return same;
}

}  // namespace

std::optional<std::string> writeWebExtension(const std::string& cacheDirectory) {
  const unsigned char* data = nivra_web_extension_blob;
  const auto size = static_cast<std::size_t>(nivra_web_extension_blob_end - nivra_web_extension_blob);
  const std::string folder = cacheDirectory + "/web-extension/" + shortDigest(data, size);
  const std::string path = folder + "/" + kModuleName;
  if (sameContent(path, data, size)) return folder;
  GError* error = nullptr;
  // Written to a temporary file and renamed into place, so WebKit never loads a partial module.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 ||
      !g_file_set_contents_full(path.c_str(), reinterpret_cast<const char*>(data), static_cast<gssize>(size),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    processDiagnostics().line("the web process extension could not be written; stored texts go through the bridge" +
                              std::string(error ? std::string(": ") + error->message : ""));
    if (error) g_error_free(error);
    return std::nullopt;
  }
  return folder;
}

bool isStoreTextRead(WebKitUserMessage* message, std::string& argumentsJson, bool& asJson) {
  const char* name = webkit_user_message_get_name(message);
  asJson = g_strcmp0(name, store_text::kReadJsonRequest) == 0;
  if (!asJson && g_strcmp0(name, store_text::kReadRequest) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  argumentsJson = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                      ? g_variant_get_string(parameters, nullptr)
                      : "";
  return true;
}

bool isStoreTextWrite(WebKitUserMessage* message, StoreTextWrite& request) {
  if (g_strcmp0(webkit_user_message_get_name(message), store_text::kWriteRequest) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(store_text::kWriteRequestType))) {
    request.failure = "malformed store text request";
    return true;
  }
  const gchar* arguments = nullptr;
  gboolean wellFormed = FALSE;
  guint64 size = 0;
  g_variant_get(parameters, store_text::kWriteRequestType, &arguments, &wellFormed, &size);
  request.argumentsJson = arguments ? arguments : "";
  g_free(const_cast<gchar*>(arguments));
  request.wellFormed = wellFormed;
  request.size = size;
  if (!wellFormed || size == 0) return true;
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  const int fd = files && g_unix_fd_list_get_length(files) == 1 ? g_unix_fd_list_get(files, 0, nullptr) : -1;
  if (fd < 0 || !store_text::isSealedMemoryFileOf(fd, size)) {
    request.failure = "store text request without a sealed memory file of its length";
    if (fd >= 0) close(fd);
    return true;
  }
  request.file = std::shared_ptr<const int>(new int(fd), [](const int* file) {
    close(*file);
    delete file;
  });
  return true;
}

void loadStoreTextWrite(StoreTextWrite& request) {
  if (!request.failure.empty() || !request.file) return;
  const int fd = *request.file;
  const std::uint64_t size = request.size;
  try {
    request.text.resize(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pread(fd, request.text.data() + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done != size) request.failure = "store text request: its memory file could not be read";
  } catch (const std::bad_alloc&) {
    request.failure = "store text request: no memory for the text";
  }
  if (!request.failure.empty()) request.text.clear();
  request.file.reset();
}

void answerStoreTextWrite(WebKitUserMessage* message, CommandOutcome outcome) {
  postToMainThread([message, ok = outcome.ok, failure = std::move(outcome.error)] {
    WebKitUserMessage* reply = ok ? webkit_user_message_new(store_text::kDone, nullptr)
                                  : webkit_user_message_new(store_text::kFailure, g_variant_new_string(failure.c_str()));
    webkit_user_message_send_reply(message, reply);
    g_object_unref(message);
  });
}

bool writeJsonAsAscii(std::string_view text, const std::function<bool(std::string_view)>& sink) {
  constexpr std::size_t kPiece = 1 << 20;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kBackslashes = kOnes * '\\';
  static const char* hex = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string piece;
  piece.reserve(kPiece + 16);
  std::size_t plainFrom = 0;  // start of the ASCII run not yet copied into the piece
  bool afterBackslash = false;  // the previous character was a backslash that escapes this one
  const auto flush = [&](std::size_t end) {
    piece.append(text.data() + plainFrom, end - plainFrom);
    plainFrom = end;
    if (piece.size() < kPiece) return true;
    const bool written = sink(piece);
    piece.clear();
    return written;
  };
  const auto escape = [&](char32_t unit) {
    const char units[6] = {'\\', 'u', hex[(unit >> 12) & 15], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15]};
    piece.append(units, 6);
  };
  std::size_t at = 0;
  while (at < text.size()) {
    if (at + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      const std::uint64_t backslash = word ^ kBackslashes;  // a zero byte where a backslash was
      if ((word & kHighBits) == 0 && ((backslash - kOnes) & ~backslash & kHighBits) == 0) {
        at += 8;  // eight ASCII characters, none a backslash
        afterBackslash = false;
        if (at - plainFrom >= kPiece && !flush(at)) return false;
        continue;
      }
    }
    if (bytes[at] < 0x80) {
      afterBackslash = bytes[at] == '\\' && !afterBackslash;
      ++at;
      continue;
    }
    const auto c = decodeUtf8At(text, at);
    const bool malformed = c.code == 0xFFFD && c.bytes != "\xEF\xBF\xBD";
    if (afterBackslash || malformed) {
      at += c.bytes.size();  // stays as it is: the text is not JSON either way
      afterBackslash = false;
      continue;
    }
    if (!flush(at)) return false;
    if (c.code > 0xFFFF) {
      escape(0xD800 + ((c.code - 0x10000) >> 10));
      escape(0xDC00 + ((c.code - 0x10000) & 0x3FF));
    } else {
      escape(c.code);
    }
    at += c.bytes.size();
    plainFrom = at;
  }
  piece.append(text.data() + plainFrom, text.size() - plainFrom);
  return piece.empty() || sink(piece);
}

namespace {

// A sealed memory file of the text's ASCII JSON form and a NUL byte; -1 when it cannot be made.
int sealedAsciiJsonFile(std::string_view text, std::uint64_t& size) {
  size = 0;
  return store_text::sealedTerminatedMemoryFile([&](int fd) {
    return writeJsonAsAscii(text, [&](std::string_view piece) {
      size += piece.size();
      return store_text::writeAll(fd, piece.data(), piece.size());
    });
  });
}

// Sends the answer to a stored-text read from the main thread: "text" with the file (which the
// message then owns; none for an empty text), "missing", or "failure".
void sendStoreTextRead(WebKitUserMessage* message, const char* name, std::string failure, int fd, std::uint64_t size) {
  postToMainThread([message, name, failure = std::move(failure), fd, size] {
    WebKitUserMessage* reply;
    if (name == store_text::kText) {
      int file = fd;
      GUnixFDList* files = file >= 0 ? g_unix_fd_list_new_from_array(&file, 1) : nullptr;  // the list owns the file
      reply = webkit_user_message_new_with_fd_list(name, g_variant_new_uint64(size), files);
      if (files) g_object_unref(files);
    } else if (name == store_text::kMissing) {
      reply = webkit_user_message_new(name, nullptr);
    } else {
      reply = webkit_user_message_new(name, g_variant_new_string(failure.c_str()));
    }
    webkit_user_message_send_reply(message, reply);
    g_object_unref(message);
  });
}

}  // namespace

void answerStoreTextRead(WebKitUserMessage* message, std::string_view text, bool asJson) {
  std::uint64_t size = text.size();
  int fd = -1;
  if (size > 0 && asJson) fd = sealedAsciiJsonFile(text, size);
  else if (size > 0) fd = store_text::sealedTerminatedMemoryFile(text.data(), size);
  if (size > 0 && fd < 0) {
    return sendStoreTextRead(message, store_text::kFailure, std::string("store text: no sealed memory file: ") + std::strerror(errno), -1, 0);
  }
  sendStoreTextRead(message, store_text::kText, {}, fd, size);
}

void answerStoreTextRead(WebKitUserMessage* message, CommandOutcome outcome, bool asJson) {
  if (outcome.ok && outcome.bytes) return answerStoreTextRead(message, *outcome.bytes, asJson);
  sendStoreTextRead(message, outcome.ok ? store_text::kMissing : store_text::kFailure, std::move(outcome.error), -1, 0);
}

}  // namespace nivra::gtk
