/*
 * Runs a named command from the table after checking, in order, that it exists, that its arguments
 * form a JSON object matching the declared shape, and that the caller's window is allowed. Each
 * refusal, and an exception thrown while the body runs, answers through the same reply callback.
 * encodeOutcome turns an outcome into the text the bridge sends.
 */
#include "core/command_table.h"

#include <stdexcept>

#include "core/text.h"

namespace nivra {

EncodedOutcome encodeOutcome(const CommandOutcome& outcome) noexcept {
  try {
    if (!outcome.ok) {
      // Each malformed sequence becomes U+FFFD while valid characters keep their bytes.
      if (isValidUtf8(outcome.error)) return {false, outcome.error};
      std::string text;  // malformed bytes of a failure text shown as U+FFFD
      for (std::size_t at = 0; at < outcome.error.size();) {
        const auto c = decodeUtf8At(outcome.error, at);
        text += c.code == 0xFFFD ? std::string_view("\xEF\xBF\xBD") : c.bytes;
        at += c.bytes.size();
      }
      return {false, text};
    }
    if (outcome.bytes) return {true, {}, outcome.bytes};
    // dump() throws on a string that is not UTF-8 under nlohmann's default error handling, and the
    // handler below turns that into a failure.
    return {true, outcome.value.dump()};
  } catch (const std::exception& e) {
    try {
      return {false, std::string("the host could not encode its answer: ") + e.what()};
    } catch (...) {
    }
  } catch (...) {
  }
  // Reached only when building the failure message itself threw, so the answer is a failure with
  // empty text.
  return {false, {}};
}

void CommandTable::add(CommandSpec spec) {
  if (!spec.body) throw std::logic_error("command " + spec.name + " has no body");
  const std::string name = spec.name;
  // The name is copied before spec is moved into the map so the duplicate message can still use
  // it.
  if (!commands_.emplace(name, std::move(spec)).second) throw std::logic_error("command " + name + " registered twice");
}

void CommandTable::invoke(std::string_view name, const nlohmann::json& args, const CallContext& context,
                          const CommandReply& reply) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(CommandOutcome::failure("command " + std::string(name) + " not found"));
    return;
  }
  const CommandSpec& spec = it->second;
  static const nlohmann::json kNoArgs = nlohmann::json::object();
  // Null args are treated as an empty object, so commands whose fields are all nullable can be
  // called with no arguments.
  const nlohmann::json& given = args.is_null() ? kNoArgs : args;
  if (!given.is_object()) {
    reply(CommandOutcome::failure("invalid args for command `" + spec.name + "`: arguments must be a JSON object"));
    return;
  }
  if (const auto error = checkArgs(spec.args, given)) {
    reply(CommandOutcome::failure("invalid args `" + error->key + "` for command `" + spec.name + "`: " +
                                  error->reason));
    return;
  }
  // The window rule is checked after the arguments, so a non-main caller with bad arguments gets
  // the argument failure.
  if (spec.mainWindowOnlyMessage && context.windowLabel != kMainWindowLabel) {
    reply(CommandOutcome::failure(*spec.mainWindowOnlyMessage));
    return;
  }
  try {
    spec.body(context, given, reply);
  } catch (const std::exception& e) {
    reply(CommandOutcome::failure(std::string("command ") + spec.name + " failed: " + e.what()));
  }
}

}  // namespace nivra
