#include "gtk/x11_upload_pool.h"

#ifdef GDK_WINDOWING_X11
#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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

// cairo clears a new image, which makes every page of it resident; the pages go back to the
// system (the pool's memory is shared, so they read as zero again) until a frame uses them.
void releasePages(cairo_surface_t* image) {
  unsigned char* data = cairo_image_surface_get_data(image);
  if (!data) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) +
                    static_cast<std::uintptr_t>(cairo_image_surface_get_stride(image)) *
                        static_cast<std::uintptr_t>(cairo_image_surface_get_height(image))) /
                   page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_REMOVE);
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
  releasePages(sizing);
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
