// Loaded by WebKit into the web process of the UI windows. It offers the UI page's bridge script
// native calls that read and write a stored text through shared memory. Reading: the host answers with a sealed
// memory file holding the text's UTF-8 bytes, and the string is made here, once, from that
// mapping. A script-message reply of the same text costs several times as much (the text is
// turned into a string in the host, serialised, copied between the processes and rebuilt).
// Writing is the mirror image: the UTF-8 bytes go to the host in a sealed memory file.
//
// Only the top frame of a page on the UI scheme gets the call; the bridge script takes it off the
// window before any page script runs, and the host checks the sending view and the launch secret.
// Every call settles its promise exactly once, with the text, null or a failure text.
#include <gio/gunixfdlist.h>
#include <webkit/webkit-web-process-extension.h>

#include <algorithm>

#include "web_extension/page_call.h"
#include "web_extension/sealed_memory_file.h"
#include "web_extension/store_text_protocol.h"

namespace {

using namespace nivra::store_text;
using nivra::web_extension::fail;
using nivra::web_extension::PendingCall;
using nivra::web_extension::release;
using nivra::web_extension::sendJsonRequest;
using nivra::web_extension::settle;

struct Mapping {
  void* address;
  gsize size;
};

// The string of `size` UTF-8 bytes in the memory file `fd`, or null with `failure` set. The file
// must be sealed against shrinking: a mapping of a file that shrinks faults on access.
JSCValue* stringFromMemoryFile(JSCContext* context, int fd, guint64 size, const char*& failure) {
  if (!isSealedMemoryFileOf(fd, size)) {
    failure = "store text reply: the memory file is not sealed or not of the stated length";
    return nullptr;
  }
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (address == MAP_FAILED) {
    failure = "store text reply: the memory file cannot be mapped";
    return nullptr;
  }
  auto* mapping = new Mapping{address, static_cast<gsize>(size)};
  GBytes* bytes = g_bytes_new_with_free_func(address, size, [](gpointer data) {
    auto* m = static_cast<Mapping*>(data);
    munmap(m->address, m->size);
    delete m;
  }, mapping);
  JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return text;
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  PendingCall pending = *static_cast<PendingCall*>(data);
  delete static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  JSCContext* context = jsc_value_get_context(pending.resolve);
  if (!reply) {
    fail(pending, error ? error->message : "store text reply missing");
  } else {
    const char* name = webkit_user_message_get_name(reply);
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (g_strcmp0(name, kFailure) == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
      fail(pending, g_variant_get_string(parameters, nullptr));
    } else if (pending.write ? g_strcmp0(name, kDone) == 0 : g_strcmp0(name, kMissing) == 0) {
      JSCValue* nothing = jsc_value_new_null(context);
      settle(pending.resolve, nothing);
      g_object_unref(nothing);
    } else if (!pending.write && g_strcmp0(name, kText) == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
      const guint64 size = g_variant_get_uint64(parameters);
      GUnixFDList* files = webkit_user_message_get_fd_list(reply);
      const char* failure = nullptr;
      JSCValue* text = nullptr;
      if (size == 0) {
        text = jsc_value_new_string(context, "");
      } else if (files && g_unix_fd_list_get_length(files) == 1) {
        const int fd = g_unix_fd_list_get(files, 0, nullptr);
        if (fd >= 0) {
          text = stringFromMemoryFile(context, fd, size, failure);
          close(fd);
        }
      }
      if (text) {
        settle(pending.resolve, text);
        g_object_unref(text);
      } else {
        fail(pending, failure ? failure : "store text reply without its memory file");
      }
    } else {
      fail(pending, "malformed store text reply");
    }
    g_object_unref(reply);
  }
  if (error) g_error_free(error);
  release(pending);
}

// The page's call: (arguments as JSON text, resolve, reject).
void readStoreText(JSCValue* arguments, JSCValue* resolve, JSCValue* reject, gpointer page) {
  sendJsonRequest(page, kReadRequest, arguments, resolve, reject, onReply);
}

// Whether a string has a UTF-8 form: no UTF-16 surrogate without its partner. The host refuses
// such text (converting it would store U+FFFD instead), so it is told before any conversion.
bool isWellFormed(JSCValue* text) {
  JSCValue* answer = jsc_value_object_invoke_method(text, "isWellFormed", G_TYPE_NONE);
  const bool wellFormed = answer && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
  if (answer) g_object_unref(answer);
  return wellFormed;
}

// Code units of a text turned into UTF-8 at a time when it is written (at most 3 MiB of UTF-8).
constexpr double kWriteSliceUnits = 1 << 20;

// The number an engine call answered (the answer is released); -1 when it is not a number.
double numberAnswer(JSCValue* answer) {
  const double number = answer && jsc_value_is_number(answer) ? jsc_value_to_double(answer) : -1;
  if (answer) g_object_unref(answer);
  return number;
}

// Writes the UTF-8 form of the well-formed `text` into a new sealed memory file, one slice of
// code units at a time. Turning the whole string into UTF-8 at once would hold, beside the page's
// string, a full copy of it (the engine's public string API copies a string before converting it)
// and its whole UTF-8 form: for a 40 MiB text about 110 MiB more at the peak. Slices share the
// string's characters, so only one slice is ever copied. Answers whether it succeeded, with the
// file in `fd` (-1 for an empty text, which needs none) and its length in `size`.
bool writeTextToMemoryFile(JSCValue* text, int& fd, gsize& size) {
  fd = -1;
  size = 0;
  const double length = numberAnswer(jsc_value_object_get_property(text, "length"));
  if (length < 0) return false;
  if (length == 0) return true;
  fd = nivra::store_text::newMemoryFile();
  if (fd < 0) return false;
  for (double start = 0; start < length;) {
    double end = std::min(start + kWriteSliceUnits, length);
    // Never between the two halves of a surrogate pair (the text has no lone surrogate).
    if (end < length) {
      const double unit = numberAnswer(jsc_value_object_invoke_method(text, "charCodeAt", G_TYPE_DOUBLE, end - 1, G_TYPE_NONE));
      if (unit >= 0xD800 && unit <= 0xDBFF) end -= 1;
    }
    JSCValue* slice = jsc_value_object_invoke_method(text, "slice", G_TYPE_DOUBLE, start, G_TYPE_DOUBLE, end, G_TYPE_NONE);
    bool written = false;
    if (slice && jsc_value_is_string(slice)) {
      GBytes* bytes = jsc_value_to_string_as_bytes(slice);
      gsize sliceSize = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &sliceSize));
      written = nivra::store_text::writeAll(fd, data, sliceSize);
      size += sliceSize;
      g_bytes_unref(bytes);
    }
    if (slice) g_object_unref(slice);
    if (!written) {
      close(fd);
      fd = -1;
      return false;
    }
    start = end;
  }
  fd = nivra::store_text::sealMemoryFile(fd);
  return fd >= 0;
}

// The page's call: (arguments as JSON text, the text, resolve, reject).
void writeStoreText(JSCValue* arguments, JSCValue* text, JSCValue* resolve, JSCValue* reject, gpointer page) {
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  PendingCall pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject)), true};
  const auto giveUp = [&pending](const char* failure) {
    fail(pending, failure);
    release(pending);
  };
  if (!jsc_value_is_string(arguments) || !jsc_value_is_string(text)) return giveUp("malformed store text request");
  const bool wellFormed = isWellFormed(text);
  GUnixFDList* files = nullptr;
  gsize size = 0;
  if (wellFormed) {
    int fd = -1;
    if (!writeTextToMemoryFile(text, fd, size)) return giveUp("store text: no memory file for the text");
    if (fd >= 0) files = g_unix_fd_list_new_from_array(&fd, 1);  // the list owns the file
  }
  gchar* argumentsText = jsc_value_to_string(arguments);
  GVariant* parameters = g_variant_new(kWriteRequestType, argumentsText, wellFormed, static_cast<guint64>(size));
  g_free(argumentsText);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kWriteRequest, parameters, files);
  if (files) g_object_unref(files);
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, onReply, new PendingCall(pending));
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !g_str_has_prefix(uri, kUiPagePrefix)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, nullptr, G_CALLBACK(readStoreText), page, nullptr, G_TYPE_NONE, 3,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPageFunction, function);
  g_object_unref(function);
  function = jsc_value_new_function(context, nullptr, G_CALLBACK(writeStoreText), page, nullptr, G_TYPE_NONE, 4,
                                    JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPageWriteFunction, function);
  g_object_unref(function);
  nivra::web_extension::defineHttpBodyRead(context, page);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared), nullptr);
}
