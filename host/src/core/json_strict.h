#pragma once
// JSON parsing for bridge messages: refuses duplicate object keys, which an ordinary
// parser would silently resolve to the last value.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

std::optional<nlohmann::json> parseStrictJson(std::string_view text, std::string& error);

}  // namespace nivra
