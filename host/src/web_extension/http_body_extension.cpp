// The body of an HTTP bridge response, read by the UI page in large pieces. A custom-scheme
// response is read by WebKit in 8 KiB steps, each its own read and message; here each read of
// the page is one message to the host, answered with everything the host has queued (up to
// kMaxChunkBytes): small pieces inline, large ones in a sealed memory file. The bytes are copied
// once into a fresh Uint8Array (the engine does not accept memory of its own outside its heap).
//
// Like the stored-text calls, only the top frame of a page on the UI scheme gets the call, the
// bridge script takes it off the window before any page script runs, and the host checks the
// sending view, the launch secret and the transfer's owner. Every read settles once: with a
// Uint8Array, with null at the end of the body, or with a failure text.
#include <gio/gunixfdlist.h>

#include <cstring>

#include "web_extension/http_body_protocol.h"
#include "web_extension/page_call.h"
#include "web_extension/sealed_memory_file.h"

namespace nivra::web_extension {
namespace {

using namespace nivra::http_body;

// A Uint8Array of `size` bytes filled by `fill`, or null when the engine cannot make one.
template <typename Fill>
JSCValue* newBytes(JSCContext* context, gsize size, Fill fill) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  if (!array || !jsc_value_is_typed_array(array)) {
    if (array) g_object_unref(array);
    return nullptr;
  }
  gsize length = 0;
  auto* data = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
  if ((size > 0 && !data) || length != size || !fill(data)) {
    g_object_unref(array);
    return nullptr;
  }
  return array;
}

// The chunk in the memory file `fd` (sealed, of exactly `size` bytes), read into a Uint8Array.
JSCValue* bytesFromMemoryFile(JSCContext* context, int fd, guint64 size) {
  if (size == 0 || size > kMaxChunkBytes || !nivra::store_text::isSealedMemoryFileOf(fd, size)) return nullptr;
  return newBytes(context, size, [fd, size](char* data) {
    guint64 done = 0;
    while (done < size) {
      const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<guint64>(n);
    }
    return true;
  });
}

JSCValue* answerValue(JSCContext* context, WebKitUserMessage* reply, const char*& failure) {
  const char* name = webkit_user_message_get_name(reply);
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (g_strcmp0(name, kBytes) == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* inline_ = g_variant_get_fixed_array(parameters, &size, 1);
    return newBytes(context, size, [inline_, size](char* data) {
      if (size > 0) std::memcpy(data, inline_, size);
      return true;
    });
  }
  if (g_strcmp0(name, kChunk) == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
    GUnixFDList* files = webkit_user_message_get_fd_list(reply);
    const int fd = files && g_unix_fd_list_get_length(files) == 1 ? g_unix_fd_list_get(files, 0, nullptr) : -1;
    JSCValue* bytes = fd >= 0 ? bytesFromMemoryFile(context, fd, g_variant_get_uint64(parameters)) : nullptr;
    if (fd >= 0) close(fd);
    if (!bytes) failure = "HTTP body chunk without a readable memory file of its length";
    return bytes;
  }
  if (g_strcmp0(name, kEnd) == 0) return jsc_value_new_null(context);
  failure = g_strcmp0(name, kFailure) == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                ? g_variant_get_string(parameters, nullptr)
                : "malformed HTTP body reply";
  return nullptr;
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  PendingCall pending = *static_cast<PendingCall*>(data);
  delete static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    fail(pending, error ? error->message : "HTTP body reply missing");
  } else {
    const char* failure = "HTTP body: no memory for the chunk";
    JSCValue* value = answerValue(jsc_value_get_context(pending.resolve), reply, failure);
    if (value) {
      settle(pending.resolve, value);
      g_object_unref(value);
    } else {
      fail(pending, failure);
    }
    g_object_unref(reply);
  }
  if (error) g_error_free(error);
  release(pending);
}

// The page's call: (arguments as JSON text, resolve, reject).
void readHttpBody(JSCValue* arguments, JSCValue* resolve, JSCValue* reject, gpointer page) {
  sendJsonRequest(page, kReadRequest, arguments, resolve, reject, onReply);
}

}  // namespace

void defineHttpBodyRead(JSCContext* context, WebKitWebPage* page) {
  JSCValue* function = jsc_value_new_function(context, nullptr, G_CALLBACK(readHttpBody), page, nullptr, G_TYPE_NONE, 3,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPageFunction, function);
  g_object_unref(function);
}

}  // namespace nivra::web_extension
