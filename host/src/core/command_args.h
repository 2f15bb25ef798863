#pragma once
// Declared argument shapes of host commands, checked before a command body runs.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace nivra {

enum class ArgKind {
  String,
  Boolean,
  PortalSessionScope,
  PaiAutoLoginCredentials,
  PhysicalRect,  // object {x, y, width, height} or array of four numbers
  MenuPosition,  // object {x, y} or array of two numbers
};

struct ArgField {
  std::string key;
  ArgKind kind;
  bool nullable = false;  // null or an absent key is accepted
};

using ArgShape = std::vector<ArgField>;

struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MenuPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PortalSessionScope {
  std::uint64_t tenantId = 0;
  std::uint64_t dealerId = 0;
  std::uint64_t userId = 0;
  std::uint32_t credentialVersion = 0;
  std::string apiOrigin;
  bool operator==(const PortalSessionScope&) const = default;
};

struct PaiAutoLoginCredentials {
  std::string username;
  std::string password;
};

// Each decoder returns the value, or nothing with `reason` set to why the JSON value
// does not have the shape.
std::optional<PhysicalRect> decodePhysicalRect(const nlohmann::json& value, std::string& reason);
std::optional<MenuPosition> decodeMenuPosition(const nlohmann::json& value, std::string& reason);
std::optional<PortalSessionScope> decodePortalSessionScope(const nlohmann::json& value, std::string& reason);
std::optional<PaiAutoLoginCredentials> decodePaiAutoLoginCredentials(const nlohmann::json& value,
                                                                      std::string& reason);

struct ArgError {
  std::string key;
  std::string reason;
};

// The first argument that does not match its declared shape. `args` must be an object.
std::optional<ArgError> checkArgs(const ArgShape& shape, const nlohmann::json& args);

}  // namespace nivra
