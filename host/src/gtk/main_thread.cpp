#include "gtk/main_thread.h"

#include <glib.h>

namespace nivra::gtk {

bool onMainThread() { return g_main_context_is_owner(g_main_context_default()); }

void postToMainThread(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace nivra::gtk
