#include "gtk/x11_upload_pool.h"

#ifdef GDK_WINDOWING_X11
#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>

namespace nivra::gtk {

#ifdef GDK_WINDOWING_X11
namespace {

// Largest monitor of the display in pixels (at least one full-HD screen).
void largestMonitor(GdkDisplay* display, int& width, int& height) {
  width = 1920;
  height = 1080;
  GListModel* monitors = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    if (static_cast<long>(area.width) * area.height * scale * scale > static_cast<long>(width) * height) {
      width = area.width * scale;
      height = area.height * scale;
    }
    g_object_unref(monitor);
  }
}

}  // namespace

void keepUploadPoolAlive(GtkWindow* window) {
  static cairo_surface_t* held = nullptr;
  if (held) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  GdkDisplay* display = gdk_surface_get_display(surface);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int width = 0;
  int height = 0;
  largestMonitor(display, width, height);
  cairo_surface_t* windowSurface = cairo_xlib_surface_create(xdisplay, gdk_x11_surface_get_xid(surface),
                                                             DefaultVisual(xdisplay, DefaultScreen(xdisplay)), 1, 1);
  // cairo sizes a new pool, and the largest block it serves, from the request that made it: a
  // full-screen image (one row more) makes one that serves any window's frame. A small image
  // from the same pool then keeps it, and the full-screen one is let go, so the pages it
  // touched are the ones frames reuse.
  cairo_surface_t* sizing = cairo_surface_create_similar_image(windowSurface, CAIRO_FORMAT_ARGB32, width, height + 1);
  held = cairo_surface_create_similar_image(windowSurface, CAIRO_FORMAT_ARGB32, 256, 256);
  cairo_surface_destroy(sizing);
  cairo_surface_destroy(windowSurface);
  if (cairo_surface_status(held) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(held);
    held = nullptr;
  }
}
#else
void keepUploadPoolAlive(GtkWindow*) {}
#endif

}  // namespace nivra::gtk
