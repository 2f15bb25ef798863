#include "win32/win32_titlebar.h"

namespace nivra::win32 {

std::optional<std::string> Win32TitleBar::postSnapUpdate(const PhysicalRect& rect) {
  return poster_.post([this, rect] { updateSnapChild(window_, rect, diagnostics_); });
}

std::optional<std::string> Win32TitleBar::postSnapClear() {
  return poster_.post([this] { clearSnapChild(window_); });
}

std::optional<std::string> Win32TitleBar::postSystemMenu(const MenuPosition& position) {
  return poster_.post([this, position] { showSystemMenu(window_, position, diagnostics_); });
}

}  // namespace nivra::win32
