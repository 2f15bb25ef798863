// Parses JSON bytes for the UI page: a Uint8Array of strict UTF-8 becomes the value its JSON text
// describes, without the page ever holding the text. A 40 MiB download decoded in the page would
// become a string of twice its size (UTF-16 as soon as one character is outside Latin-1) plus a
// second buffer of that size while decoding, and the engine frees neither before its next full
// collection. Here the bytes are turned into their ASCII JSON form (see ascii_json.h) in memory
// of the extension's own, which the engine's JSON parser reads as one-byte text, and that memory
// goes back to the system as soon as the value exists.
//
// The parser follows JSON.parse. Bytes that are not strict UTF-8, hold a NUL or do not parse are
// refused with a failure text; the call settles exactly once, before it returns.
#include <sys/mman.h>

#include "web_extension/ascii_json.h"
#include "web_extension/page_call.h"

namespace nivra::web_extension {

JSCValue* valueFromJson(JSCContext* context, const char* json, gchar*& failure) {
  JSCException* thrown = nullptr;
  jsc_context_push_exception_handler(context, [](JSCContext*, JSCException* exception, gpointer slot) {
    auto** caught = static_cast<JSCException**>(slot);
    if (!*caught) *caught = JSC_EXCEPTION(g_object_ref(exception));
  }, &thrown, nullptr);
  JSCValue* value = jsc_value_new_from_json(context, json);
  jsc_context_pop_exception_handler(context);
  if (value && !thrown) return value;
  if (value) g_object_unref(value);
  failure = g_strdup_printf("the text is not JSON: %s", thrown ? jsc_exception_get_message(thrown) : "no value");
  if (thrown) g_object_unref(thrown);
  return nullptr;
}

namespace {

// The largest input accepted (the host store's own limit for a text).
constexpr gsize kMaxJsonBytes = 64 * 1024 * 1024;

JSCValue* valueFromJsonBytes(JSCContext* context, JSCValue* bytes, gchar*& failure) {
  if (!jsc_value_is_typed_array(bytes) || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    failure = g_strdup("JSON bytes: not a Uint8Array");
    return nullptr;
  }
  // The elements stay where they are until the next engine call; none is made before the form
  // is written.
  gsize size = 0;
  const auto* data = static_cast<const unsigned char*>(jsc_value_typed_array_get_data(bytes, &size));
  if (size > kMaxJsonBytes) {
    failure = g_strdup("JSON bytes: more than 64 MiB");
    return nullptr;
  }
  if (size > 0 && !data) {
    failure = g_strdup("JSON bytes: the array's memory is not readable");
    return nullptr;
  }
  const auto length = size == 0 ? std::optional<std::size_t>(0) : ascii_json::formLength(data, size);
  if (!length) {
    failure = g_strdup("the bytes are not a UTF-8 JSON text");
    return nullptr;
  }
  // A mapping of its own (not the allocator's), so its pages are returned at once.
  const std::size_t mapped = *length + 1;
  void* form = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (form == MAP_FAILED) {
    failure = g_strdup("JSON bytes: no memory for the text");
    return nullptr;
  }
  auto* text = static_cast<char*>(form);
  if (size > 0) ascii_json::writeForm(data, size, text);
  text[*length] = '\0';
  JSCValue* value = valueFromJson(context, text, failure);
  munmap(form, mapped);
  return value;
}

// The page's call: (bytes, resolve, reject).
void parseJsonBytes(JSCValue* bytes, JSCValue* resolve, JSCValue* reject, gpointer) {
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  const PendingCall pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  gchar* failure = nullptr;
  JSCValue* value = valueFromJsonBytes(jsc_value_get_context(resolve), bytes, failure);
  if (value) {
    settle(pending.resolve, value);
    g_object_unref(value);
  } else {
    fail(pending, failure ? failure : "the bytes are not a UTF-8 JSON text");
  }
  g_free(failure);
  release(pending);
}

}  // namespace

void defineJsonBytesParse(JSCContext* context) {
  JSCValue* function = jsc_value_new_function(context, nullptr, G_CALLBACK(parseJsonBytes), nullptr, nullptr, G_TYPE_NONE, 3,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kJsonBytesPageFunction, function);
  g_object_unref(function);
}

}  // namespace nivra::web_extension
