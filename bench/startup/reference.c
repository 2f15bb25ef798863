/* The floor for the start-up benchmark: one WebKitGTK window that shows one small page,
 * made visible once the page has loaded. */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static const char *kPage =
    "<!doctype html><html lang=zh-CN><meta charset=utf-8><title>reference</title>"
    "<body style='margin:0;background:#ece9e3;display:grid;place-items:center;height:100vh'>"
    "<div style='font:32px sans-serif'>NIVRA</div></body></html>";

/* Only WEBKIT_LOAD_FINISHED presents the window, so it first appears with the page already loaded.
   Earlier load events are ignored. The window comes in as the user data connected in on_activate. */
static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_FINISHED) gtk_window_present(GTK_WINDOW(window));
}

/* Builds the window and starts the load but never presents it; on_load does that. */
static void on_activate(GtkApplication *app, gpointer data) {
  (void)data;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  /* The window is maximized before it is shown. The default size of 1440×900 only applies when it
     is not maximized. */
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget *view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
  /* The page comes from memory with "about:blank" as its base URI, so the load needs no network. */
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
}

int main(int argc, char **argv) {
  /* G_APPLICATION_NON_UNIQUE gives each benchmark run its own instance, rather than handing
     activation to one that is already running. */
  GtkApplication *app = gtk_application_new("com.nivra.bench.reference", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
