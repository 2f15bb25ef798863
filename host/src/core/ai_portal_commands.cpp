/*
 * Runs the portal commands over a PortalPlatform. Each command wraps its reply so it answers only
 * once and checks its arguments right away. It then dispatches to a worker, takes the kind's
 * AsyncMutex (PAI or KAI) and looks the window up by its label. A KindState's remembered scope is
 * set only after a window was created, and it is reset whenever the window is found gone. To close
 * a window, closeAndWait passes the lock guard into a polling chain, so the kind stays locked
 * until the window disappears or the timeout passes. Dreamer takes no lock and keeps no scope.
 * closeAuthenticated chains PAI, then KAI, then Dreamer.
 */
#include "core/ai_portal_commands.h"

#include <atomic>
#include <filesystem>

#include "core/text.h"
#include "core/url_rules.h"

namespace nivra {
namespace {

// A reply that answers once: later calls (a failure after a result) are dropped.
CommandReply once(CommandReply reply) {
  // The flag is shared, so every copy of the wrapped reply captured by the nested lambdas sees the
  // same state. exchange lets only the first caller through, even across threads.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, reply = std::move(reply)](CommandOutcome outcome) {
    if (!answered->exchange(true)) reply(std::move(outcome));
  };
}

// An error "x" gives failure("x"); no error gives success(value), where value is JSON null unless
// one is passed.
CommandOutcome outcomeOf(const PortalError& error, nlohmann::json value = nullptr) {
  return error ? CommandOutcome::failure(*error) : CommandOutcome::success(std::move(value));
}

// The prefix goes only on a real error: prefixed("显示窗口失败：", "busy") gives "显示窗口失败：busy", and no
// error stays no error.
PortalError prefixed(const char* what, const PortalError& error) {
  if (!error) return std::nullopt;
  return std::string(what) + *error;
}

// The same employee: `credentialVersion` is not compared (a new version still is the same person).
bool sameEmployee(const PortalSessionScope& a, const PortalSessionScope& b) {
  return a.tenantId == b.tenantId && a.dealerId == b.dealerId && a.userId == b.userId && a.apiOrigin == b.apiOrigin;
}

std::string closingMessage(const PortalDescriptor& portal) { return std::string(portal.title) + "窗口正在关闭，请稍后重试"; }

}  // namespace

AiPortals::AiPortals(PortalPlatform& platform, const Settings& settings, PortalResources resources,
                     AsyncMutex::Dispatch dispatch)
    : platform_(platform),
      settings_(settings),
      resources_(std::move(resources)),
      dispatch_(std::move(dispatch)),
      pai_{AsyncMutex::create(dispatch_), std::nullopt},
      kai_{AsyncMutex::create(dispatch_), std::nullopt} {}

std::optional<PortalSessionScope> AiPortals::rememberedScope(PortalKind kind) const {
  return kind == PortalKind::Kai ? kai_.scope : pai_.scope;
}

// Steps run in this order and stop at the first failure, so later steps are not tried. The title
// is set again every time the window is brought forward.
PortalError AiPortals::bringToFront(const PortalDescriptor& portal) {
  const std::string label(portal.label);
  if (auto e = prefixed("恢复窗口失败：", platform_.unminimize(label))) return e;
  if (auto e = prefixed("显示窗口失败：", platform_.show(label))) return e;
  if (auto e = prefixed("最大化窗口失败：", platform_.maximize(label))) return e;
  if (auto e = prefixed("设置窗口标题失败：", platform_.setTitle(label, std::string(portal.title)))) return e;
  return prefixed("聚焦窗口失败：", platform_.focus(label));
}

// If requestClose fails, done is called at once and the guard is released when this call returns.
// Otherwise the deadline is now plus kPortalCloseTimeout.
void AiPortals::closeAndWait(const PortalDescriptor& portal, AsyncMutex::Guard guard, Done done) {
  const std::string label(portal.label);
  if (const auto error = platform_.requestClose(label)) {
    done("关闭" + std::string(portal.title) + "窗口失败：" + *error);
    return;
  }
  pollClosed(portal, std::move(guard), platform_.now() + kPortalCloseTimeout, std::move(done));
}

void AiPortals::pollClosed(const PortalDescriptor& portal, AsyncMutex::Guard guard,
                           std::chrono::steady_clock::time_point deadline, Done done) {
  // The scope is cleared before done is called, while the guard is still held, so no other
  // operation of this kind can see a stale scope.
  if (!platform_.exists(std::string(portal.label))) {
    state(portal.kind).scope.reset();
    done(std::nullopt);
    return;
  }
  // With polls every 15 ms and a 3000 ms deadline, the window gets about 200 checks before the
  // closing message is returned.
  if (platform_.now() >= deadline) {
    done(closingMessage(portal));  // the remembered scope stays: the window is still there
    return;
  }
  // The guard travels with the wait, so the kind stays locked until the window is gone.
  platform_.after(kPortalClosePoll, [this, &portal, guard = std::move(guard), deadline, done = std::move(done)]() mutable {
    // Later polls run from the timer task, outside the caller's try block, so an exception there
    // must be turned into `done` here.
    try {
      pollClosed(portal, std::move(guard), deadline, std::move(done));
    } catch (const std::exception& e) {
      done(std::string("关闭") + std::string(portal.title) + "窗口失败：" + e.what());
    }
  });
}

PortalError AiPortals::createWindow(const PortalDescriptor& portal,
                                    const std::optional<PaiAutoLoginCredentials>& credentials,
                                    const std::optional<PortalSessionScope>& scope) {
  PortalWindowSpec spec;
  spec.label = portal.label;
  spec.title = portal.title;
  spec.url = portalStartUrl(portal, settings_.origins);
  // A start URL that does not parse is refused before the platform is asked to create anything.
  if (!parseUrl(spec.url)) return "网址无效：" + spec.url;
  if (portal.kind == PortalKind::Pai) {
    spec.background = "#171512";
    PaiScriptValues values;
    // The logo bytes are embedded in the init script as a base64 data URI.
    values.logoDataUri = "data:image/png;base64," +
                         base64(reinterpret_cast<const unsigned char*>(resources_.logoPng.data()), resources_.logoPng.size());
    values.credentials = credentials;
    values.windowLabel = portal.label;
    // An origin setting that does not parse becomes an empty string in the script, not an error.
    values.signInOrigin = canonicalOrigin(settings_.origins.threeVjiaSignIn).value_or("");
    values.editorOrigin = canonicalOrigin(settings_.origins.threeVjiaLayoutEditor).value_or("");
    spec.initScript = buildPaiInitScript(resources_.workspaceScript, resources_.loaderScript, values);
  }
  // Only a scoped KAI window gets a new-window handler. It keeps a copy of the opening scope so
  // later requests are checked against the window's owner. Every other window leaves newWindow
  // unset, so all its new windows are refused.
  if (portal.kind == PortalKind::Kai && scope) {
    const PortalSessionScope owner = *scope;
    spec.newWindow = [this, owner](const std::string& url) { return kaiNewWindow(url, owner); };
  }
  // Only scoped PAI and KAI windows get their own profile directory: <data dir>/kai-webview/<32
  // hex digits> or pai-webview/…. Unscoped windows get none.
  if (scope && portal.kind != PortalKind::Dreamer) {
    std::string error;
    const auto dataDirectory = platform_.applicationDataDirectory(error);
    if (!dataDirectory) return std::string(portal.title) + "数据目录无效：" + error;
    spec.profileDirectory = (std::filesystem::path(*dataDirectory) / std::string(portalProfileFolder(portal.kind)) /
                             portalProfileHash(*scope, portal.kind))
                                .string();
  }
  return prefixed("创建窗口失败：", platform_.create(spec));
}

std::optional<std::string> AiPortals::kaiNewWindow(const std::string& url, const PortalSessionScope& owner) {
  // The URL is checked first, without touching the lock.
  if (!kaiMayNavigateTo(url, settings_.origins)) return std::nullopt;
  // Called on the window thread: never wait. A KAI operation under way means the window may be
  // changing hands, so the request is simply dropped.
  const auto guard = kai_.lock->tryLock();
  // Returning the URL makes the KAI window navigate to it. The scope is compared only while
  // tryLock succeeds, because `scope` is guarded by the lock.
  if (!guard || !kai_.scope || !(*kai_.scope == owner)) return std::nullopt;
  return url;
}

void AiPortals::open(const nlohmann::json& args, CommandReply givenReply) {
  CommandReply reply = once(std::move(givenReply));
  const PortalDescriptor* portal = findPortal(args.at("portal").get<std::string>());
  if (!portal) return reply(CommandOutcome::failure(std::string(kUnknownPortal)));
  std::string reason;
  std::optional<PaiAutoLoginCredentials> credentials;
  std::optional<PortalSessionScope> scope;
  if (const auto it = args.find("credentials"); it != args.end() && !it->is_null()) {
    credentials = decodePaiAutoLoginCredentials(*it, reason);
  }
  if (const auto it = args.find("sessionScope"); it != args.end() && !it->is_null()) {
    scope = decodePortalSessionScope(*it, reason);
  }
  if (const auto refused = checkOpenArguments(*portal, credentials, scope, settings_.origins)) {
    return reply(CommandOutcome::failure(*refused));
  }

  // Dreamer takes no lock and keeps no remembered scope; it only focuses or creates.
  if (portal->kind == PortalKind::Dreamer) {
    dispatch_([this, portal, reply] {
      try {
        if (platform_.exists(std::string(portal->label))) return reply(outcomeOf(bringToFront(*portal)));
        reply(outcomeOf(createWindow(*portal, std::nullopt, std::nullopt)));
      } catch (const std::exception& e) {
        reply(CommandOutcome::failure(std::string("创建窗口失败：") + e.what()));
      }
    });
    return;
  }

  KindState& kind = state(portal->kind);
  dispatch_([this, portal, credentials, scope, reply, &kind] {
    kind.lock->lock([this, portal, credentials, scope, reply, &kind](AsyncMutex::Guard guard) {
      try {
        // The guard parameter is unused. Taking it by value keeps the lock held until window
        // creation and the scope update are done.
        auto finishOpen = [this, portal, credentials, scope, reply, &kind](AsyncMutex::Guard) {
          const auto error = createWindow(*portal, credentials, scope);
          if (!error) kind.scope = scope;
          reply(outcomeOf(error));
        };
        if (platform_.exists(std::string(portal->label))) {
          // The whole scope is compared, credentialVersion included. So the same employee with a
          // new credential version gets the window closed and recreated, unlike focusExistingPai,
          // which ignores the version.
          const bool sameScope = (!kind.scope && !scope) || (kind.scope && scope && *kind.scope == *scope);
          if (sameScope) return reply(outcomeOf(bringToFront(*portal)));
          // The completion also keeps the guard, so the lock stays held from the close wait
          // through the recreate.
          closeAndWait(*portal, guard, [guard, reply, finishOpen](PortalError error) {
            if (error) return reply(CommandOutcome::failure(*error));
            try {
              finishOpen(guard);
            } catch (const std::exception& e) {
              reply(CommandOutcome::failure(std::string("创建窗口失败：") + e.what()));
            }
          });
          return;
        }
        // No window under this label: create straight away under the lock.
        finishOpen(guard);
      } catch (const std::exception& e) {
        reply(CommandOutcome::failure(std::string("创建窗口失败：") + e.what()));
      }
    });
  });
}

void AiPortals::focusExistingPai(const nlohmann::json& args, CommandReply givenReply) {
  CommandReply reply = once(std::move(givenReply));
  std::string reason;
  // This scope is checked here, before dispatch. A failure replies at once without taking the PAI
  // lock.
  const auto scope = decodePortalSessionScope(args.at("sessionScope"), reason);
  if (!scope || !isValidPortalScope(*scope, settings_.origins)) {
    return reply(CommandOutcome::failure(invalidScopeMessage(kPaiPortal)));
  }
  dispatch_([this, scope = *scope, reply] {
    pai_.lock->lock([this, scope, reply](AsyncMutex::Guard guard) {
      try {
        const std::string label(kPaiPortal.label);
        // false means no PAI window is left afterwards. true means the same employee's window was
        // brought forward.
        if (!platform_.exists(label)) {
          pai_.scope.reset();
          return reply(CommandOutcome::success(false));
        }
        // Only the employee is compared, so a newer credentialVersion still focuses the existing
        // window.
        if (pai_.scope && sameEmployee(*pai_.scope, scope)) {
          const auto error = bringToFront(kPaiPortal);
          return reply(outcomeOf(error, true));
        }
        // Another employee's window, or one opened without a scope: it must not stay.
        closeAndWait(kPaiPortal, guard, [reply](PortalError error) { reply(outcomeOf(error, false)); });
      } catch (const std::exception& e) {
        reply(CommandOutcome::failure(std::string("聚焦窗口失败：") + e.what()));
      }
    });
  });
}

// Closes the PAI window whatever its remembered scope is; there is no owner check, unlike
// closeKai.
void AiPortals::closePai(CommandReply givenReply) {
  CommandReply reply = once(std::move(givenReply));
  dispatch_([this, reply] {
    pai_.lock->lock([this, reply](AsyncMutex::Guard guard) {
      try {
        if (!platform_.exists(std::string(kPaiPortal.label))) {
          pai_.scope.reset();
          return reply(CommandOutcome::success());
        }
        closeAndWait(kPaiPortal, guard, [reply](PortalError error) { reply(outcomeOf(error)); });
      } catch (const std::exception& e) {
        reply(CommandOutcome::failure(std::string("关闭派设计窗口失败：") + e.what()));
      }
    });
  });
}

void AiPortals::closeKai(const nlohmann::json& args, CommandReply givenReply) {
  CommandReply reply = once(std::move(givenReply));
  std::string reason;
  const auto scope = decodePortalSessionScope(args.at("sessionScope"), reason);
  if (!scope) return reply(CommandOutcome::failure(invalidScopeMessage(kKaiPortal)));
  dispatch_([this, scope = *scope, reply] {
    kai_.lock->lock([this, scope, reply](AsyncMutex::Guard guard) {
      try {
        // Only the employee whose window it is may close it this way.
        if (!kai_.scope || !(*kai_.scope == scope)) return reply(CommandOutcome::success());
        // The window is already gone, so the stale scope is dropped and the close counts as done.
        if (!platform_.exists(std::string(kKaiPortal.label))) {
          kai_.scope.reset();
          return reply(CommandOutcome::success());
        }
        closeAndWait(kKaiPortal, guard, [reply](PortalError error) { reply(outcomeOf(error)); });
      } catch (const std::exception& e) {
        reply(CommandOutcome::failure(std::string("关闭酷设计窗口失败：") + e.what()));
      }
    });
  });
}

// The first failure is carried forward as `first`, so a later success cannot hide it.
void AiPortals::closeAuthenticated(CommandReply givenReply) {
  CommandReply reply = once(std::move(givenReply));
  // All three, always, in this order; the answer is the first failure.
  auto closeDreamer = [this, reply](PortalError first) {
    // Dreamer has no lock or close wait: its close is only requested, and the reply does not wait
    // for the window to go.
    PortalError error;
    try {
      const std::string label(kDreamerPortal.label);
      if (platform_.exists(label)) error = prefixed("关闭设计窗口失败：", platform_.requestClose(label));
    } catch (const std::exception& e) {
      error = std::string("关闭设计窗口失败：") + e.what();
    }
    reply(outcomeOf(first ? first : error));
  };
  // Closes the KAI window whatever scope it holds, unlike closeKai.
  auto closeKaiAny = [this, closeDreamer](PortalError first) {
    kai_.lock->lock([this, first, closeDreamer](AsyncMutex::Guard guard) {
      try {
        if (!platform_.exists(std::string(kKaiPortal.label))) {
          kai_.scope.reset();
          return closeDreamer(first);
        }
        // An earlier PAI failure wins over this KAI result.
        closeAndWait(kKaiPortal, guard, [first, closeDreamer](PortalError error) { closeDreamer(first ? first : error); });
      } catch (const std::exception& e) {
        closeDreamer(first ? first : PortalError(std::string("关闭酷设计窗口失败：") + e.what()));
      }
    });
  };
  dispatch_([this, closeKaiAny] {
    pai_.lock->lock([this, closeKaiAny](AsyncMutex::Guard guard) {
      try {
        if (!platform_.exists(std::string(kPaiPortal.label))) {
          pai_.scope.reset();
          // Hand on after the PAI lock is released: the two kinds never hold each other.
          guard.reset();
          return closeKaiAny(std::nullopt);
        }
        // The KAI step runs as a separate dispatched task instead of inside the call chain that
        // holds the PAI guard.
        closeAndWait(kPaiPortal, guard, [this, closeKaiAny](PortalError error) {
          dispatch_([closeKaiAny, error] { closeKaiAny(error); });
        });
      } catch (const std::exception& e) {
        closeKaiAny(std::string("关闭派设计窗口失败：") + e.what());
      }
    });
  });
}

// The handlers capture `portals` by reference, so it must outlive every use of the table. The
// trailing `true` marks `credentials` and `sessionScope` of open_ai_portal as optional.
void registerAiPortalCommands(CommandTable& table, AiPortals& portals) {
  table.add({"open_ai_portal",
             {{"portal", ArgKind::String},
              {"credentials", ArgKind::PaiAutoLoginCredentials, true},
              {"sessionScope", ArgKind::PortalSessionScope, true}},
             std::nullopt,
             [&portals](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               portals.open(args, std::move(reply));
             }});
  table.add({"focus_existing_pai_portal", {{"sessionScope", ArgKind::PortalSessionScope}}, std::nullopt,
             [&portals](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               portals.focusExistingPai(args, std::move(reply));
             }});
  table.add({"close_pai_portal", {}, std::nullopt,
             [&portals](const CallContext&, const nlohmann::json&, CommandReply reply) {
               portals.closePai(std::move(reply));
             }});
  table.add({"close_kai_portal", {{"sessionScope", ArgKind::PortalSessionScope}}, std::nullopt,
             [&portals](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               portals.closeKai(args, std::move(reply));
             }});
  table.add({"close_authenticated_ai_portals", {}, std::nullopt,
             [&portals](const CallContext&, const nlohmann::json&, CommandReply reply) {
               portals.closeAuthenticated(std::move(reply));
             }});
}

}  // namespace nivra
