#include "gtk/linux_titlebar.h"

#include "core/command_table.h"
#include "core/diagnostics.h"
#include "gtk/host_app.h"
#include "gtk/main_thread.h"

namespace nivra::gtk {

std::optional<std::string> LinuxTitleBar::postSnapUpdate(const PhysicalRect&) { return std::nullopt; }

std::optional<std::string> LinuxTitleBar::postSnapClear() { return std::nullopt; }

std::optional<std::string> LinuxTitleBar::postSystemMenu(const MenuPosition&) {
  postToMainThread([this] {
    UiWindow* window = app_.findWindow(std::string(kMainWindowLabel));
    GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window->window())) : nullptr;
    GdkEvent* press = window ? window->lastButtonPress() : nullptr;
    if (!surface || !GDK_IS_TOPLEVEL(surface)) {
      processDiagnostics().line("failed to show the window menu: the main window is not shown");
    } else if (!press) {
      processDiagnostics().line("failed to show the window menu: no pointer press to anchor it");
    } else if (!gdk_toplevel_show_window_menu(GDK_TOPLEVEL(surface), press)) {
      processDiagnostics().line("failed to show the window menu: the window manager offers none");
    }
  });
  return std::nullopt;
}

void LinuxTitleBar::attachEvents(UiWindow& mainWindow) {
  g_signal_connect_swapped(mainWindow.window(), "notify::maximized", G_CALLBACK(+[](UiWindow* self) {
                             self->emit(kMaximizedChangeEvent, gtk_window_is_maximized(self->window()) ? "true" : "false");
                           }),
                           &mainWindow);
}

}  // namespace nivra::gtk
