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

// Offers the page the reading of HTTP bridge bodies in large pieces (http_body_extension.cpp).
void defineHttpBodyRead(JSCContext* context, WebKitWebPage* page);

}  // namespace nivra::web_extension
