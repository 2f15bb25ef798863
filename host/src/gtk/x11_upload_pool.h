// Keeps cairo's X shared-memory upload memory alive between frames (X11 only).
#pragma once

#include <gtk/gtk.h>

namespace nivra::gtk {

// Once per process (the host opens one display), when the first window is realized: holds one
// never-drawn image in cairo's shared-memory pool for the display, sized for its largest monitor. Without a block in use
// cairo destroys the pool after every frame, and each frame's upload of the window then faults
// in and zeroes a fresh segment; with it, frames reuse the pool's pages. Does nothing elsewhere.
void keepUploadPoolAlive(GtkWindow* window);

}  // namespace nivra::gtk
