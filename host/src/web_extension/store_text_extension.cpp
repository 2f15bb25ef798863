// Loaded by WebKit into the web process of the UI windows. It offers the UI page's bridge script
// native calls that read and write a stored text through shared memory. Reading: the host answers with a sealed
// memory file holding the text's UTF-8 bytes, and the string is made here, once, from that
// mapping. A script-message reply of the same text costs several times as much (the text is
// turned into a string in the host, serialised, copied between the processes and rebuilt).
// A caller that parses the text anyway can ask for the parsed value instead: the host then sends
// the text's ASCII JSON form, the engine's JSON parser makes the value from the mapping (by way of
// a one-byte-per-character copy it frees at once), and the page never holds the text at all.
// Writing is the mirror image: the UTF-8 bytes go to the host in a sealed memory file, made from
// the page's string or, where the page holds the bytes already (a download), from those.
//
// Only the top frame of a page on the UI scheme gets the call; the bridge script takes it off the
// window before any page script runs, and the host checks the sending view and the launch secret.
// Every call settles its promise exactly once, with the text, null or a failure text.
#include <gio/gunixfdlist.h>
#include <webkit/webkit-web-process-extension.h>

#include <algorithm>
#include <cstring>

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
using nivra::web_extension::valueFromJson;

struct Mapping {
  void* address;
  gsize size;
};

void unmap(gpointer data) {
  auto* mapping = static_cast<Mapping*>(data);
  munmap(mapping->address, mapping->size);
  delete mapping;
}

// What a "text" reply becomes in the page: the string itself, or the value its JSON text describes
// (for callers that would parse it at once: the page never holds the text).
enum class ReadAs { Text, Json };

// The page's value of `size` UTF-8 bytes in the memory file `fd` (the text and a NUL byte after
// it), or null with `failure` set (to be freed). The file must be sealed against shrinking: a
// mapping of a file that shrinks faults on access.
JSCValue* valueFromMemoryFile(JSCContext* context, int fd, guint64 size, ReadAs as, gchar*& failure) {
  if (!isSealedMemoryFileOf(fd, size + 1)) {
    failure = g_strdup("store text reply: the memory file is not sealed or not of the stated length");
    return nullptr;
  }
  // Populated at once: one call instead of a page fault per 4 KiB as the engine reads it.
  void* address = mmap(nullptr, size + 1, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (address == MAP_FAILED) {
    failure = g_strdup("store text reply: the memory file cannot be mapped");
    return nullptr;
  }
  auto* mapping = new Mapping{address, static_cast<gsize>(size + 1)};
  const auto* text = static_cast<const char*>(address);
  if (text[size] != '\0') {
    unmap(mapping);
    failure = g_strdup("store text reply: the text in the memory file is not terminated");
    return nullptr;
  }
  if (as == ReadAs::Json) {
    // The parser reads a C string: a NUL inside the text would cut it short (and no JSON text
    // holds one), so such a text is refused rather than parsed in part.
    JSCValue* value = std::memchr(text, '\0', size) ? nullptr : valueFromJson(context, text, failure);
    if (!value && !failure) failure = g_strdup("the text is not JSON: it holds a NUL character");
    unmap(mapping);
    return value;
  }
  // The string is made from the mapping, which stays until the engine releases the bytes.
  GBytes* bytes = g_bytes_new_with_free_func(address, size, unmap, mapping);
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

void answerReply(GObject* source, GAsyncResult* result, gpointer data, ReadAs as) {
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
      // A missing text: null, or undefined for a parsed read (no JSON text gives undefined).
      JSCValue* nothing = as == ReadAs::Json && !pending.write ? jsc_value_new_undefined(context) : jsc_value_new_null(context);
      settle(pending.resolve, nothing);
      g_object_unref(nothing);
    } else if (!pending.write && g_strcmp0(name, kText) == 0 && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
      const guint64 size = g_variant_get_uint64(parameters);
      GUnixFDList* files = webkit_user_message_get_fd_list(reply);
      gchar* failure = nullptr;
      JSCValue* value = nullptr;
      if (size == 0) {
        value = as == ReadAs::Json ? valueFromJson(context, "", failure) : jsc_value_new_string(context, "");
      } else if (files && g_unix_fd_list_get_length(files) == 1) {
        const int fd = g_unix_fd_list_get(files, 0, nullptr);
        if (fd >= 0) {
          value = valueFromMemoryFile(context, fd, size, as, failure);
          close(fd);
        }
      }
      if (value) {
        settle(pending.resolve, value);
        g_object_unref(value);
      } else {
        fail(pending, failure ? failure : "store text reply without its memory file");
      }
      g_free(failure);
    } else {
      fail(pending, "malformed store text reply");
    }
    g_object_unref(reply);
  }
  if (error) g_error_free(error);
  release(pending);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) { answerReply(source, result, data, ReadAs::Text); }
void onJsonReply(GObject* source, GAsyncResult* result, gpointer data) { answerReply(source, result, data, ReadAs::Json); }

// The page's call: (arguments as JSON text, resolve, reject, whether to answer the value the
// text describes as JSON instead of the text).
void readStoreText(JSCValue* arguments, JSCValue* resolve, JSCValue* reject, JSCValue* parse, gpointer page) {
  const bool json = parse && jsc_value_is_boolean(parse) && jsc_value_to_boolean(parse);
  sendJsonRequest(page, json ? kReadJsonRequest : kReadRequest, arguments, resolve, reject, json ? onJsonReply : onReply);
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

// Writes the bytes of a Uint8Array into a new sealed memory file as they are: the text whose UTF-8
// form they are, for a page that holds the bytes (a download) and not the text. The host checks
// them as it checks every written text (strict UTF-8, the size limit). Answers as above.
bool writeBytesToMemoryFile(JSCValue* bytes, int& fd, gsize& size) {
  fd = -1;
  size = 0;
  const auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(bytes, &size));
  if (size == 0) return true;
  if (!data) return false;
  fd = nivra::store_text::sealedMemoryFile(data, size);
  return fd >= 0;
}

bool isUint8Array(JSCValue* value) {
  return jsc_value_is_typed_array(value) && jsc_value_typed_array_get_type(value) == JSC_TYPED_ARRAY_UINT8;
}

// The page's call: (arguments as JSON text, the text or its UTF-8 bytes, resolve, reject).
void writeStoreText(JSCValue* arguments, JSCValue* text, JSCValue* resolve, JSCValue* reject, gpointer page) {
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  PendingCall pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject)), true};
  const auto giveUp = [&pending](const char* failure) {
    fail(pending, failure);
    release(pending);
  };
  const bool asBytes = isUint8Array(text);
  if (!jsc_value_is_string(arguments) || (!asBytes && !jsc_value_is_string(text))) return giveUp("malformed store text request");
  // Bytes are sent as they are and checked by the host; a string is checked here, before any
  // conversion would turn a lone surrogate into U+FFFD.
  const bool wellFormed = asBytes || isWellFormed(text);
  GUnixFDList* files = nullptr;
  gsize size = 0;
  if (wellFormed) {
    int fd = -1;
    const bool written = asBytes ? writeBytesToMemoryFile(text, fd, size) : writeTextToMemoryFile(text, fd, size);
    if (!written) return giveUp("store text: no memory file for the text");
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
  JSCValue* function = jsc_value_new_function(context, nullptr, G_CALLBACK(readStoreText), page, nullptr, G_TYPE_NONE, 4,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPageFunction, function);
  g_object_unref(function);
  function = jsc_value_new_function(context, nullptr, G_CALLBACK(writeStoreText), page, nullptr, G_TYPE_NONE, 4,
                                    JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kPageWriteFunction, function);
  g_object_unref(function);
  nivra::web_extension::defineHttpBodyRead(context, page);
  nivra::web_extension::defineJsonBytesParse(context);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared), nullptr);
}
