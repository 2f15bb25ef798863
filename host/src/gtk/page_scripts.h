#pragma once
// Scripts the host adds to the main window's top frame, beside the bridge script.

namespace nivra::gtk {

// Hands link clicks meant for a new window (target _blank, or Ctrl/Shift held) to the
// URL opener instead of navigating.
extern const char* const kLinkOpenerScript;

// Elements marked with data-nivra-drag-region move the window when dragged with the
// primary button; a double click on them toggles maximize.
extern const char* const kDragRegionScript;

}  // namespace nivra::gtk
