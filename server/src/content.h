// Content modules with immutable numbered revisions, the per-scope manifests, and the private
// assets released through single-use download tickets.
#pragma once

#include "http_common.h"
#include "util.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

namespace nivra::demo {

inline constexpr std::array<const char*, 10> kModuleKeys = {
    "products",           "case-gallery",  "case-videos", "videos", "ai-learning",
    "factory-recordings", "legacy-cases", "documents",   "brand",  "showroom"};

bool is_module_key(const std::string& key);
bool is_scope(const std::string& scope);
// A private asset id: a lower-case version-4 UUID.
bool is_asset_id(const std::string& id);

struct ModuleRecord {
  std::string module;
  std::string scope;
  std::int64_t revision = 0;
  std::int64_t published_at = 0;  // milliseconds since the Unix epoch
  std::size_t item_count = 0;
  std::string etag;               // quoted entity tag, as sent in the ETag header
  std::string body;               // the serialised record answered to clients
};

struct PrivateAsset {
  std::string id;
  std::filesystem::path file;  // absolute, inside the content folder
  std::string content_type;
  std::string file_name;
};

class ContentStore {
 public:
  // Loads modules/index.json and private/assets.json below `content_root`. Missing files leave
  // the store empty (the demo content may not have been generated yet); malformed ones throw.
  ContentStore(std::filesystem::path content_root, std::chrono::seconds ticket_ttl);

  json manifest(const std::string& scope) const;
  // The record of the module in the scope: the current revision or, when asked, an earlier one
  // that is still kept. Errors: unknown module, withdrawn module, unknown revision.
  std::variant<std::shared_ptr<const ModuleRecord>, ApiError> module(const std::string& key, const std::string& scope,
                                                                      const std::optional<std::string>& revision) const;

  // Publishes a new revision of the module in one scope or both (`scope` empty): with `data`,
  // that value replaces the module's data; without, the current data is published again.
  std::variant<json, ApiError> publish(const std::string& key, const std::string& scope, const std::optional<json>& data);
  std::variant<json, ApiError> set_withdrawn(const std::string& key, const std::string& scope, bool withdrawn);

  std::optional<PrivateAsset> asset(const std::string& id) const;
  // A single-use ticket for one asset, valid for the ticket lifetime.
  std::pair<std::string, TimePoint> issue_ticket(const std::string& asset_id, std::int64_t user_id);
  std::variant<PrivateAsset, ApiError> redeem_ticket(const std::string& ticket, const std::string& asset_id);

  json summary() const;

 private:
  struct ScopeEntry {
    std::map<std::int64_t, std::shared_ptr<const ModuleRecord>> history;  // newest last
    std::shared_ptr<const ModuleRecord> current;
    std::shared_ptr<const json> data;
    std::size_t item_count = 0;
    bool withdrawn = false;
  };
  struct ScopeState {
    std::int64_t revision = 0;
    std::int64_t published_at = 0;
  };
  struct Ticket {
    std::string asset_id;
    std::int64_t user_id = 0;
    TimePoint expires;
    bool used = false;
  };

  void publish_locked(const std::string& key, const std::string& scope, std::shared_ptr<const json> data,
                      std::size_t item_count, TimePoint now);
  void touch_scope(const std::string& scope, TimePoint now);

  std::filesystem::path root_;
  std::chrono::seconds ticket_ttl_;
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::map<std::string, ScopeEntry>> modules_;  // key -> scope -> entry
  std::map<std::string, ScopeState> scopes_;
  std::vector<std::string> order_;  // module keys in index order
  std::map<std::string, PrivateAsset> assets_;
  std::mutex ticket_mutex_;
  std::map<std::string, Ticket> tickets_;  // key: SHA-256 of the ticket
};

// Number of items of a module's data: the length of the data when it is an array, else of its
// first array member.
std::size_t count_items(const json& data);

}  // namespace nivra::demo
