#pragma once
// A call of the UI page into the web process extension, answered later through the promise
// callbacks the bridge script passed in. Each call is settled exactly once.
#include <webkit/webkit-web-process-extension.h>

namespace nivra::web_extension {

struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
  bool write = false;
};

inline void settle(JSCValue* callback, JSCValue* argument) {
  JSCValue* ignored = jsc_value_function_call(callback, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
  if (ignored) g_object_unref(ignored);
}

inline void fail(const PendingCall& pending, const char* text) {
  JSCValue* message = jsc_value_new_string(jsc_value_get_context(pending.reject), text);
  settle(pending.reject, message);
  g_object_unref(message);
}

inline void release(const PendingCall& pending) {
  g_object_unref(pending.resolve);
  g_object_unref(pending.reject);
}

// The page's call (arguments as JSON text, resolve, reject): sends the arguments to the host as
// the user message `name`; `onReply` gets the PendingCall (new-allocated) and settles it.
inline void sendJsonRequest(gpointer page, const char* name, JSCValue* arguments, JSCValue* resolve, JSCValue* reject,
                            GAsyncReadyCallback onReply) {
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  auto* pending = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject)), false};
  if (!jsc_value_is_string(arguments)) {
    fail(*pending, "malformed request to the host");
    release(*pending);
    delete pending;
    return;
  }
  WebKitUserMessage* message = webkit_user_message_new(name, g_variant_new_take_string(jsc_value_to_string(arguments)));
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, onReply, pending);
}

// Offers the page the reading of HTTP bridge bodies in large pieces (http_body_extension.cpp).
void defineHttpBodyRead(JSCContext* context, WebKitWebPage* page);

// The global through which the page parses JSON bytes (json_bytes_extension.cpp); the bridge
// script takes it off the window at once.
inline constexpr const char* kJsonBytesPageFunction = "__nivraJsonBytesParse__";
void defineJsonBytesParse(JSCContext* context);

// The value the JSON text `json` (a C string) describes, parsed as JSON.parse would, or null with
// the parser's failure text in `failure` (to be freed).
JSCValue* valueFromJson(JSCContext* context, const char* json, gchar*& failure);

}  // namespace nivra::web_extension
