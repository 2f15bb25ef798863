#include "gtk/http_body_channel.h"

#include <gio/gunixfdlist.h>

#include <vector>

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

// Where the next piece is read to: one buffer, reused (main thread only). Filling a fresh mapping
// of a memory file instead costs a page fault per page, which made a chunk ten times as slow as
// copying it into the file with write().
char* scratch() {
  static std::vector<char> buffer(kMaxChunkBytes);
  return buffer.data();
}

void attempt(WebKitUserMessage* message, std::shared_ptr<HttpTransfer> transfer) {
  std::string failure;
  char* piece = scratch();
  const long n = transfer->tryReadBody(piece, kMaxChunkBytes, failure, [message, transfer] {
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
    reply = webkit_user_message_new(kBytes, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, piece, static_cast<gsize>(n), 1));
  } else if (int fd = store_text::sealedMemoryFile(piece, static_cast<std::size_t>(n)); fd >= 0) {
    GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);  // the list owns the file
    reply = webkit_user_message_new_with_fd_list(kChunk, g_variant_new_uint64(static_cast<guint64>(n)), files);
    g_object_unref(files);
  } else {
    // The bytes were taken from the transfer and cannot be handed over: the body is broken.
    transfer->cancel();
    reply = webkit_user_message_new(kFailure, g_variant_new_string("HTTP body: no memory file for the chunk"));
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
