#pragma once
// The portal commands: `open_ai_portal`, `focus_existing_pai_portal`, `close_pai_portal`,
// `close_kai_portal` and `close_authenticated_ai_portals`. Every PAI operation holds the PAI lock
// for its whole run (the close wait included), every KAI operation the KAI lock; waiting for a
// lock or for a window to go never blocks a thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ai_portal.h"
#include "core/async_mutex.h"
#include "core/command_table.h"
#include "core/settings.h"

namespace nivra {

// Empty on success, else the platform's error text.
using PortalError = std::optional<std::string>;

// What the window to create needs; the platform builds it on its window thread.
struct PortalWindowSpec {
  std::string label;
  std::string title;
  std::string url;
  int width = 1280;
  int height = 800;
  int minWidth = 1024;
  int minHeight = 640;
  std::optional<std::string> background;         // "#171512" for PAI
  std::optional<std::string> initScript;         // top frame only, at document start
  std::optional<std::string> profileDirectory;   // a scoped window's own browser profile
  // Given the URL of a page's request for a new window: the URL to navigate this window to
  // instead, or nothing to refuse. Unset: every new window is refused.
  std::function<std::optional<std::string>(const std::string& url)> newWindow;
};

// Window operations by label. Calls come from worker threads; each returns when done.
class PortalPlatform {
 public:
  virtual ~PortalPlatform() = default;
  virtual bool exists(const std::string& label) = 0;
  virtual PortalError create(const PortalWindowSpec& spec) = 0;
  // Asks the window to close; it disappears from `exists` some time later.
  virtual PortalError requestClose(const std::string& label) = 0;
  virtual PortalError unminimize(const std::string& label) = 0;
  virtual PortalError show(const std::string& label) = 0;
  virtual PortalError maximize(const std::string& label) = 0;
  virtual PortalError setTitle(const std::string& label, const std::string& title) = 0;
  virtual PortalError focus(const std::string& label) = 0;
  // The application data directory (the per-user data folder joined with the application id).
  virtual std::optional<std::string> applicationDataDirectory(std::string& error) = 0;
  // Runs `task` on a worker after `delay` without holding a thread meanwhile.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

struct PortalResources {
  std::string workspaceScript;  // the PAI workspace script with its placeholders
  std::string loaderScript;     // the PAI loader overlay script
  std::string logoPng;          // the brand logo, PNG bytes
};

inline constexpr std::chrono::milliseconds kPortalClosePoll{15};
inline constexpr std::chrono::milliseconds kPortalCloseTimeout{3000};

class AiPortals {
 public:
  // `dispatch` runs a task on a worker (the task runtime).
  AiPortals(PortalPlatform& platform, const Settings& settings, PortalResources resources,
            AsyncMutex::Dispatch dispatch);

  void open(const nlohmann::json& args, CommandReply reply);
  void focusExistingPai(const nlohmann::json& args, CommandReply reply);
  void closePai(CommandReply reply);
  void closeKai(const nlohmann::json& args, CommandReply reply);
  void closeAuthenticated(CommandReply reply);

  // The remembered scope of a kind (for tests and diagnostics; takes no lock).
  std::optional<PortalSessionScope> rememberedScope(PortalKind kind) const;

 private:
  struct KindState {
    std::shared_ptr<AsyncMutex> lock;
    std::optional<PortalSessionScope> scope;  // guarded by `lock`
  };
  using Done = std::function<void(PortalError)>;

  KindState& state(PortalKind kind) { return kind == PortalKind::Pai ? pai_ : kai_; }
  PortalError bringToFront(const PortalDescriptor& portal);
  void closeAndWait(const PortalDescriptor& portal, AsyncMutex::Guard guard, Done done);
  void pollClosed(const PortalDescriptor& portal, AsyncMutex::Guard guard,
                  std::chrono::steady_clock::time_point deadline, Done done);
  PortalError createWindow(const PortalDescriptor& portal, const std::optional<PaiAutoLoginCredentials>& credentials,
                           const std::optional<PortalSessionScope>& scope);
  std::optional<std::string> kaiNewWindow(const std::string& url, const PortalSessionScope& owner);

  PortalPlatform& platform_;
  const Settings& settings_;
  PortalResources resources_;
  AsyncMutex::Dispatch dispatch_;
  KindState pai_;
  KindState kai_;
};

void registerAiPortalCommands(CommandTable& table, AiPortals& portals);

}  // namespace nivra
