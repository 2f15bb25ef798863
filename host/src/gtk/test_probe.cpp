// Test builds only: runs a script file named by NIVRA_TEST_PROBE_SCRIPT in the main
// window once its page has loaded and prints the script's result, so end-to-end tests
// can look inside the real page. Release builds compile this hook to nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/command_table.h"
#include "gtk/host_app.h"

namespace nivra::gtk {

#ifdef NIVRA_TEST_HOOKS
namespace {

void printProbeResult(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::printf("[test-probe-error] %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
  } else {
    gchar* json = jsc_value_to_json(value, 0);
    std::printf("[test-probe] %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
}

}  // namespace

void HostApp::attachTestProbe(UiWindow& window) {
  const char* path = std::getenv("NIVRA_TEST_PROBE_SCRIPT");
  if (!path || window.label() != kMainWindowLabel) return;
  std::ifstream in(path);
  std::stringstream body;
  body << in.rdbuf();
  auto* script = new std::string(body.str());
  g_signal_connect_data(window.view(), "load-changed",
                        G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, std::string* s) {
                          if (event != WEBKIT_LOAD_FINISHED || s->empty()) return;
                          const std::string run = std::move(*s);
                          s->clear();  // once per process
                          webkit_web_view_call_async_javascript_function(view, run.c_str(), -1, nullptr, nullptr,
                                                                         nullptr, nullptr, printProbeResult, nullptr);
                        }),
                        script, [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}
#else
void HostApp::attachTestProbe(UiWindow&) {}
#endif

}  // namespace nivra::gtk
