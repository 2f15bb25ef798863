#pragma once
// The title-bar bridge: the snap-layout rectangle of the maximize button and the window's
// system menu. The checks live here; the window work is the platform's, posted to its main
// thread (on Windows a snap-layout child window; on Linux, where snap layouts do not exist,
// the rectangle is accepted and nothing is placed).
#include <optional>
#include <string>

#include "core/command_args.h"
#include "core/command_table.h"

namespace nivra {

class TitleBarPlatform {
 public:
  virtual ~TitleBarPlatform() = default;
  // Each returns the error text when the work could not be posted to the main thread.
  virtual std::optional<std::string> postSnapUpdate(const PhysicalRect& rect) = 0;
  virtual std::optional<std::string> postSnapClear() = 0;
  virtual std::optional<std::string> postSystemMenu(const MenuPosition& position) = 0;
};

inline constexpr const char* kSnapCallerMessage = "the snap-layout bridge is only available to the main window";
inline constexpr const char* kMenuCallerMessage = "the system menu bridge is only available to the main window";
inline constexpr const char* kMaximizeHoverEvent = "nivra://windows-titlebar/maximize-hover";
inline constexpr const char* kMaximizedChangeEvent = "nivra://windows-titlebar/maximized-change";

void registerTitleBarCommands(CommandTable& table, TitleBarPlatform& platform);

}  // namespace nivra
