// Entry point of the NIVRA desktop host.
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "core/ui_assets.h"
#include "gtk/host_app.h"

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextBuild {
  std::optional<nivra::gtk::AppContext> context;
  std::string error;
};

void* buildContext(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  try {
    build->context.emplace(nivra::gtk::AppContext{nivra::buildSettings(), nivra::UiAssets(nivra::embeddedUiAssets())});
  } catch (const std::exception& e) {
    build->error = e.what();
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // GTK draws every frame of a window into new full-size image surfaces (5-8 MiB each) and frees
  // them when the frame is shown. Kept on the heap, the next frame reuses that memory; mapped
  // on their own (glibc's choice above a threshold), every frame faulted in and zeroed fresh
  // pages, which cost about as much as the drawing itself. Freed memory above 64 MiB at the top
  // of the heap still goes back to the system, so large short-lived bodies do not pin it.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // The application context (settings, window table, stored UI index) is built on a
  // dedicated thread with a large stack; the run routine waits for it.
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextStackSize) != 0 ||
      pthread_create(&thread, &attributes, buildContext, &build) != 0) {
    nivra::processDiagnostics().line("unable to create thread with 8MiB stack");
    return 1;
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (!build.context) {
    nivra::processDiagnostics().line("failed to run the NIVRA desktop application: " + build.error);
    return 1;
  }
  try {
    nivra::gtk::HostApp app(std::move(*build.context));
    return app.run(argc, argv);
  } catch (const std::exception& e) {
    nivra::processDiagnostics().line(std::string("failed to run the NIVRA desktop application: ") + e.what());
    return 1;
  }
}
