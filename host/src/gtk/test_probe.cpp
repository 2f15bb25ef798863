// Test builds only: runs a script file named by NIVRA_TEST_PROBE_SCRIPT in the main
// window once its page has loaded and prints the script's result, so end-to-end tests
// can look inside the real page. With NIVRA_TEST_PROBE_DIR, it also runs every script
// "<n>.js" that appears in that folder, in order, printing "[test-probe <n>] <result>",
// so a test can drive the page step by step. Release builds compile this hook to nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/command_table.h"
#include "gtk/host_app.h"

namespace nivra::gtk {

#ifdef NIVRA_TEST_HOOKS
namespace {

void printProbeResult(GObject* source, GAsyncResult* result, gpointer step);

struct ProbeDirectory {
  std::string folder;
  WebKitWebView* view;
  int next = 1;
  bool running = false;
  bool polling = false;
  // Bumped when a running step is given up because its document was replaced; the answer that
  // WebKit may still deliver for it later is then dropped.
  unsigned generation = 0;
};

struct RunningStep {
  ProbeDirectory* probe;
  unsigned generation;
};

gboolean pollProbeDirectory(gpointer data) {
  auto* probe = static_cast<ProbeDirectory*>(data);
  if (probe->running) return G_SOURCE_CONTINUE;
  const std::string file = probe->folder + "/" + std::to_string(probe->next) + ".js";
  std::ifstream in(file);
  if (!in) return G_SOURCE_CONTINUE;
  std::stringstream body;
  body << in.rdbuf();
  probe->running = true;
  webkit_web_view_call_async_javascript_function(
      probe->view, body.str().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        const auto step = std::unique_ptr<RunningStep>(static_cast<RunningStep*>(p));
        auto* probe = step->probe;
        if (step->generation != probe->generation) {
          g_autoptr(GError) ignored = nullptr;
          if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &ignored))
            g_object_unref(value);
          return;
        }
        printProbeResult(source, result, GINT_TO_POINTER(probe->next));
        ++probe->next;
        probe->running = false;
      },
      new RunningStep{probe, probe->generation});
  return G_SOURCE_CONTINUE;
}

void printProbeResult(GObject* source, GAsyncResult* result, gpointer step) {
  const std::string tag = step ? "[test-probe " + std::to_string(GPOINTER_TO_INT(step)) : "[test-probe";
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::printf("%s-error] %s\n", tag.c_str(), error ? error->message : "unknown");
    if (error) g_error_free(error);
  } else {
    gchar* json = jsc_value_to_json(value, 0);
    std::printf("%s] %s\n", tag.c_str(), json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
}

}  // namespace

void HostApp::attachTestProbe(UiWindow& window) {
  if (const char* folder = std::getenv("NIVRA_TEST_PROBE_DIR"); folder && window.label() == kMainWindowLabel) {
    // Steps start once the page has loaded, so none runs in a document that is replaced.
    g_signal_connect_data(window.view(), "load-changed",
                          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, ProbeDirectory* probe) {
                            // A step waiting in a document that is being replaced may never be
                            // answered; fail it now so the steps after it still run.
                            if (event == WEBKIT_LOAD_COMMITTED && probe->running) {
                              std::printf("[test-probe %d-error] the page was replaced while the step ran\n", probe->next);
                              std::fflush(stdout);
                              ++probe->next;
                              ++probe->generation;
                              probe->running = false;
                            }
                            if (event != WEBKIT_LOAD_FINISHED || probe->next != 1 || probe->polling) return;
                            probe->polling = true;
                            g_timeout_add(100, pollProbeDirectory, probe);
                          }),
                          new ProbeDirectory{folder, window.view()}, nullptr, GConnectFlags(0));
  }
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
