#include "gtk/http_body_channel.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "gtk/main_thread.h"
#include "web_extension/http_body_protocol.h"
#include "web_extension/sealed_memory_file.h"

namespace nivra::gtk {
namespace {

using namespace nivra::http_body;

void sendReply(WebKitUserMessage* message, WebKitUserMessage* reply) {
  webkit_user_message_send_reply(message, reply);
  g_object_unref(message);
}

// A memory file of kMaxChunkBytes mapped for writing; the pages untouched cost nothing.
struct ChunkFile {
  int fd = -1;
  void* data = MAP_FAILED;

  ChunkFile() {
    fd = memfd_create("nivra-http-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(kMaxChunkBytes)) == 0) {
      data = mmap(nullptr, kMaxChunkBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
  }
  ~ChunkFile() {
    unmap();
    if (fd >= 0) close(fd);
  }
  void unmap() {
    if (data != MAP_FAILED) munmap(data, kMaxChunkBytes);
    data = MAP_FAILED;
  }
  // Cuts the file to `size` bytes and seals it; gives up the descriptor (-1 when that fails).
  int seal(std::size_t size) {
    unmap();
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || fcntl(fd, F_ADD_SEALS, store_text::kSeals | F_SEAL_SEAL) != 0) {
      return -1;
    }
    return std::exchange(fd, -1);
  }
};

void attempt(WebKitUserMessage* message, std::shared_ptr<HttpTransfer> transfer) {
  ChunkFile file;
  if (file.data == MAP_FAILED) {
    return sendReply(message, webkit_user_message_new(kFailure, g_variant_new_string("HTTP body: no memory file for the chunk")));
  }
  std::string failure;
  const long n = transfer->tryReadBody(static_cast<char*>(file.data), kMaxChunkBytes, failure, [message, transfer] {
    // From the transfer's thread (or a cancel): read again on the main thread.
    postToMainThread([message, transfer] { attempt(message, transfer); });
  });
  if (n == HttpTransfer::kWouldBlock) return;  // answered when the body moves on
  WebKitUserMessage* reply = nullptr;
  if (n < 0) {
    reply = webkit_user_message_new(kFailure, g_variant_new_string(failure.c_str()));
  } else if (n == 0) {
    reply = webkit_user_message_new(kEnd, nullptr);
  } else if (static_cast<std::size_t>(n) <= kInlineBytes) {
    reply = webkit_user_message_new(kBytes, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, file.data, static_cast<gsize>(n), 1));
  } else if (int fd = file.seal(static_cast<std::size_t>(n)); fd >= 0) {
    GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);  // the list owns the file
    reply = webkit_user_message_new_with_fd_list(kChunk, g_variant_new_uint64(static_cast<guint64>(n)), files);
    g_object_unref(files);
  } else {
    // The bytes were taken from the transfer and cannot be handed over: the body is broken.
    transfer->cancel();
    reply = webkit_user_message_new(kFailure, g_variant_new_string("HTTP body: the chunk's memory file cannot be sealed"));
  }
  sendReply(message, reply);
}

}  // namespace

bool isHttpBodyRead(WebKitUserMessage* message, std::string& argumentsJson) {
  if (g_strcmp0(webkit_user_message_get_name(message), kReadRequest) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  argumentsJson = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                      ? g_variant_get_string(parameters, nullptr)
                      : "";
  return true;
}

void answerHttpBodyRead(WebKitUserMessage* message, std::shared_ptr<HttpTransfer> transfer, std::uint64_t received) {
  transfer->claimBody();  // stops the unclaimed-body timer (already claimed after the first read)
  transfer->acknowledge(received);
  attempt(message, std::move(transfer));
}

void refuseHttpBodyRead(WebKitUserMessage* message, const std::string& failure) {
  sendReply(message, webkit_user_message_new(kFailure, g_variant_new_string(failure.c_str())));
}

}  // namespace nivra::gtk
