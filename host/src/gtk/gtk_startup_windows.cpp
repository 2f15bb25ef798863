/*
 * Carries out the reveal procedure's window operations on GTK. Each method hops to the main thread
 * through runOnMainThread, waits for the result and looks up the splash or main window by label at
 * that moment. `onWindow` turns a window that no longer exists into an error text, so callers on
 * other threads never hold a pointer to a destroyed window. Closing the splash also schedules a
 * heap trim on the idle loop.
 */
#include "gtk/gtk_startup_windows.h"

#include <malloc.h>

#include "core/command_table.h"
#include "gtk/host_app.h"
#include "gtk/main_thread.h"

namespace nivra::gtk {
namespace {

const std::string kMain(kMainWindowLabel);
const std::string kSplash(kSplashWindowLabel);

// Runs `op` on the window's GtkWindow on the main thread; a window that disappeared
// meanwhile is an error.
WindowError onWindow(HostApp& app, const std::string& label, std::function<WindowError(UiWindow&)> op) {
  // Captures by reference: runOnMainThread returns the lambda's result, so it waits for the lambda
  // to finish and the captured references stay valid.
  return runOnMainThread<WindowError>([&app, &label, &op]() -> WindowError {
    UiWindow* window = app.findWindow(label);
    if (!window) return "the " + label + " window no longer exists";
    return op(*window);
  });
}

}  // namespace

bool GtkStartupWindows::hasMainWindow() {
  return runOnMainThread<bool>([this] { return app_.findWindow(kMain) != nullptr; });
}

std::optional<bool> GtkStartupWindows::isMainMaximized(std::string& error) {
  std::optional<bool> maximized;
  // A missing window leaves `maximized` empty and puts the error text into `error`; a found window
  // sets the flag, and value_or leaves `error` empty.
  error = onWindow(app_, kMain, [&maximized](UiWindow& w) -> WindowError {
            maximized = gtk_window_is_maximized(w.window());
            return std::nullopt;
          }).value_or("");
  return maximized;
}

WindowError GtkStartupWindows::maximizeMain() {
  return onWindow(app_, kMain, [](UiWindow& w) -> WindowError {
    gtk_window_maximize(w.window());
    return std::nullopt;
  });
}

WindowError GtkStartupWindows::centerMain() {
  return onWindow(app_, kMain, [](UiWindow& w) -> WindowError {
    std::string error;
    if (!w.centre(error)) return error;
    return std::nullopt;
  });
}

WindowError GtkStartupWindows::showMain() {
  return onWindow(app_, kMain, [](UiWindow& w) -> WindowError {
    gtk_widget_set_visible(GTK_WIDGET(w.window()), TRUE);
    // The visible property is read back after it is set, and a window still hidden is reported as
    // an error rather than as success.
    if (!gtk_widget_get_visible(GTK_WIDGET(w.window()))) return "the window system did not show the window";
    return std::nullopt;
  });
}

WindowError GtkStartupWindows::focusMain() {
  return onWindow(app_, kMain, [](UiWindow& w) -> WindowError {
    gtk_window_present(w.window());
    gtk_widget_grab_focus(GTK_WIDGET(w.view()));
    return std::nullopt;
  });
}

bool GtkStartupWindows::hasSplash() {
  return runOnMainThread<bool>([this] { return app_.findWindow(kSplash) != nullptr; });
}

WindowError GtkStartupWindows::closeSplash() {
  return onWindow(app_, kSplash, [](UiWindow& w) -> WindowError {
    // After this call, lookups of the splash label return null, so hasSplash turns false.
    gtk_window_destroy(w.window());  // the destroy handler forgets the window
    // Start-up work (page loads, the splash's rendering) leaves freed heap behind; give it back.
    g_idle_add_once([](gpointer) { malloc_trim(0); }, nullptr);
    return std::nullopt;
  });
}

WindowError GtkStartupWindows::hideSplash() {
  return onWindow(app_, kSplash, [](UiWindow& w) -> WindowError {
    gtk_widget_set_visible(GTK_WIDGET(w.window()), FALSE);
    return std::nullopt;
  });
}

}  // namespace nivra::gtk
