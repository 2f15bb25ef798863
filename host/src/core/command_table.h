#pragma once
// The host's command table: names, declared argument shapes, caller rules and bodies.
// The bridge hands every invocation to `CommandTable::invoke`; nothing else runs commands.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_args.h"

namespace nivra {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSplashWindowLabel = "splashscreen";

struct CallContext {
  std::string windowLabel;  // the UI window whose top frame sent the call
};

struct CommandOutcome {
  bool ok = true;
  nlohmann::json value;  // the result when ok
  std::string error;     // the one failure text otherwise
  // When set (and ok), the result is this UTF-8 text, handed to the page as a string (inside
  // a one-element array) instead of `value`: large texts cross without JSON escaping or parsing.
  std::shared_ptr<const std::string> bytes;

  static CommandOutcome success(nlohmann::json v = nullptr) { return {true, std::move(v), {}, nullptr}; }
  static CommandOutcome failure(std::string text) { return {false, nullptr, std::move(text), nullptr}; }
  static CommandOutcome binary(std::shared_ptr<const std::string> b) { return {true, nullptr, {}, std::move(b)}; }
};

// What the bridge sends back: the result's JSON text (ok) or the one failure text. Never
// throws: a result that cannot be written as JSON (text that is not UTF-8) becomes a failure,
// so every invocation still gets its one answer.
struct EncodedOutcome {
  bool ok = false;
  std::string text;
  // A text result handed over as it stands (see CommandOutcome::bytes); `text` is then empty.
  std::shared_ptr<const std::string> bytes;
};
EncodedOutcome encodeOutcome(const CommandOutcome& outcome) noexcept;

// Called exactly once per invocation, from any thread.
using CommandReply = std::function<void(CommandOutcome)>;
using CommandBody = std::function<void(const CallContext&, const nlohmann::json& args, CommandReply)>;

struct CommandSpec {
  std::string name;
  ArgShape args;
  // When set, the command serves the main window only and any other caller gets this text.
  std::optional<std::string> mainWindowOnlyMessage;
  CommandBody body;
};

class CommandTable {
 public:
  void add(CommandSpec spec);
  bool has(std::string_view name) const { return commands_.count(std::string(name)) != 0; }

  // Unknown name → refused; arguments are checked against the declared shape, then the
  // caller rule, before the body runs. `args` may be null (no arguments).
  void invoke(std::string_view name, const nlohmann::json& args, const CallContext& context,
              const CommandReply& reply) const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

}  // namespace nivra
