/*
 * Parses JSON with nlohmann's callback parser and refuses the text when any object repeats a key,
 * naming the first repeated key; malformed input is reported ahead of any duplicate.
 */
#include "core/json_strict.h"

#include <set>
#include <vector>

namespace nivra {

std::optional<nlohmann::json> parseStrictJson(std::string_view text, std::string& error) {
  // One key set for each object still open, innermost last; nested objects keep separate sets, so
  // `{"a":{"a":1}}` is accepted.
  std::vector<std::set<std::string>> openObjects;
  std::string duplicate;
  auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
        openObjects.emplace_back();
        break;
      case E::object_end:
        if (!openObjects.empty()) openObjects.pop_back();
        break;
      case E::key:
        // Only the first duplicate is kept; the callback always returns true, so parsing goes on
        // and nothing is discarded.
        if (!openObjects.empty() && !openObjects.back().insert(parsed.get<std::string>()).second &&
            duplicate.empty()) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    error = "malformed JSON";
    return std::nullopt;
  }
  if (!duplicate.empty()) {
    error = "duplicate field `" + duplicate + "`";
    return std::nullopt;
  }
  return value;
}

}  // namespace nivra
