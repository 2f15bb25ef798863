/*
 * Loads the content folder once at construction and then serves it from memory. Each module has
 * one entry per scope ("public" or "member"); each entry holds the current record and up to five
 * older ones, each a ready-to-send JSON body with an ETag. Publishing or withdrawing raises the
 * manifest revision of the scopes it touches. Modules and assets are guarded by a shared mutex,
 * and download tickets by a separate mutex. A ticket is stored under its SHA-256 and can be
 * redeemed only once.
 */
#include "content.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace nivra::demo {

namespace fs = std::filesystem;

namespace {

json read_json_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Parsing is asked not to throw, so a syntax error comes back as a discarded value and is
  // reported with the file's path.
  auto doc = json::parse(in, nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error("not valid JSON: " + path.string());
  return doc;
}

// A path given relative to `root` that must stay inside it.
std::optional<fs::path> inside(const fs::path& root, const std::string& relative) {
  // Rejects an empty or absolute path and any "." or ".." component, e.g. "a/../b". A plain
  // relative path such as "videos/list.json" becomes root/videos/list.json.
  fs::path rel(relative);
  if (relative.empty() || rel.is_absolute()) return std::nullopt;
  for (const auto& part : rel) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  return root / rel;
}

}  // namespace

bool is_asset_id(const std::string& id) {
  // Static, so the pattern is compiled only once. The third group must start with 4 (version) and
  // the fourth with 8, 9, a or b (variant). Upper-case hex fails the match.
  static const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(id, pattern);
}

bool is_module_key(const std::string& key) {
  return std::any_of(kModuleKeys.begin(), kModuleKeys.end(), [&](const char* k) { return key == k; });
}

bool is_scope(const std::string& scope) { return scope == "public" || scope == "member"; }

// An array such as [1,2,3] gives 3. An object gives the size of the first member that is an array,
// in the object's iteration order. A scalar, or an object with no array member, gives 0.
std::size_t count_items(const json& data) {
  if (data.is_array()) return data.size();
  if (data.is_object()) {
    for (const auto& [k, v] : data.items()) {
      if (v.is_array()) return v.size();
    }
  }
  return 0;
}

ContentStore::ContentStore(fs::path content_root, std::chrono::seconds ticket_ttl)
    : root_(std::move(content_root)), ticket_ttl_(ticket_ttl) {
  // Both scopes start at manifest revision 1. The initial publishes below never call touch_scope,
  // so the revision is still 1 after loading.
  auto now = Clock::now();
  scopes_["public"] = ScopeState{1, epoch_ms(now)};
  scopes_["member"] = ScopeState{1, epoch_ms(now)};

  auto index_path = root_ / "modules" / "index.json";
  if (fs::exists(index_path)) {
    auto index = read_json_file(index_path);
    if (!index.is_object() || !index.contains("modules") || !index["modules"].is_array()) {
      throw std::runtime_error("modules/index.json has no modules list");
    }
    for (const auto& m : index["modules"]) {
      auto key = m.value("key", std::string{});
      // Unknown keys are only logged, but a key listed twice stops start-up. A listed key joins
      // order_ even when it has no scopes, and manifest then skips it.
      if (!is_module_key(key)) {
        log_line("[content] skipping unknown module key in modules/index.json: " + key);
        continue;
      }
      if (modules_.count(key)) throw std::runtime_error("module listed twice in modules/index.json: " + key);
      order_.push_back(key);
      auto scopes = m.value("scopes", json::object());
      for (const auto& [scope, file] : scopes.items()) {
        if (!is_scope(scope) || !file.is_string()) throw std::runtime_error("module " + key + " has an invalid scope entry");
        // Module files must lie below modules/, while asset files (further down) may lie anywhere
        // below the content folder.
        auto path = inside(root_ / "modules", file.get<std::string>());
        if (!path) throw std::runtime_error("module " + key + " names a file outside modules/");
        auto data = std::make_shared<const json>(read_json_file(*path));
        // Item count: per scope when the index gives one, else the module's, else counted.
        std::size_t items = count_items(*data);
        if (m.contains("itemCounts") && m["itemCounts"].is_object() && m["itemCounts"].contains(scope) &&
            m["itemCounts"][scope].is_number_unsigned()) {
          items = m["itemCounts"][scope].get<std::size_t>();
        } else if (m.contains("itemCount") && m["itemCount"].is_number_unsigned()) {
          items = m["itemCount"].get<std::size_t>();
        }
        // Runs without the lock, because the constructor has not yet shared the object with other
        // threads.
        publish_locked(key, scope, data, items, now);
      }
    }
  } else {
    log_line("[content] no modules/index.json below the content folder; the manifests are empty");
  }

  auto assets_path = root_ / "private" / "assets.json";
  if (fs::exists(assets_path)) {
    auto doc = read_json_file(assets_path);
    // Throws when "assets" or a required field is missing. An id listed twice keeps its last
    // entry.
    for (const auto& a : doc.at("assets")) {
      PrivateAsset asset;
      asset.id = a.at("id").get<std::string>();
      if (!is_asset_id(asset.id)) throw std::runtime_error("private asset id is not a lower-case version-4 UUID: " + asset.id);
      auto path = inside(root_, a.at("file").get<std::string>());
      if (!path) throw std::runtime_error("private asset " + asset.id + " names a file outside the content folder");
      asset.file = *path;
      asset.content_type = a.at("contentType").get<std::string>();
      asset.file_name = a.value("fileName", path->filename().string());
      assets_[asset.id] = asset;
    }
  }
}

// Raises the manifest revision of one scope, e.g. 1 to 2. Clients comparing this revision learn
// that something in the scope changed.
void ContentStore::touch_scope(const std::string& scope, TimePoint now) {
  auto& s = scopes_[scope];
  s.revision += 1;
  s.published_at = epoch_ms(now);
}

// Callers must hold mutex_ exclusively; the constructor is the only caller that doesn't. The
// revision continues from the current record, or starts at 1.
void ContentStore::publish_locked(const std::string& key, const std::string& scope, std::shared_ptr<const json> data,
                                  std::size_t item_count, TimePoint now) {
  auto& entry = modules_[key][scope];
  std::int64_t revision = entry.current ? entry.current->revision + 1 : 1;
  auto published_at = epoch_ms(now);
  json record = {{"schemaVersion", 1}, {"module", key}, {"revision", revision}, {"publishedAt", published_at}, {"data", *data}};
  auto rec = std::make_shared<ModuleRecord>();
  rec->module = key;
  rec->scope = scope;
  rec->revision = revision;
  rec->published_at = published_at;
  rec->item_count = item_count;
  // The hash covers the record before the etag field is added, e.g. "p3-" followed by 32 hex
  // digits for public revision 3. The body sent to clients is dumped afterwards, so it includes
  // the etag.
  rec->etag = "\"" + scope.substr(0, 1) + std::to_string(revision) + "-" + sha256_hex(record.dump()).substr(0, 32) + "\"";
  record["etag"] = rec->etag;
  rec->body = record.dump();
  entry.history[revision] = rec;
  while (entry.history.size() > 5) entry.history.erase(entry.history.begin());
  entry.current = rec;
  entry.data = std::move(data);
  entry.item_count = item_count;
}

json ContentStore::manifest(const std::string& scope) const {
  std::shared_lock lock(mutex_);
  json modules = json::array();
  // Modules appear in index order, with later publishes appended. Withdrawn modules and modules
  // with no record are left out of the list. The manifest revision itself still counts their
  // changes.
  for (const auto& key : order_) {
    auto mit = modules_.find(key);
    if (mit == modules_.end()) continue;
    auto sit = mit->second.find(scope);
    if (sit == mit->second.end() || sit->second.withdrawn || !sit->second.current) continue;
    const auto& rec = *sit->second.current;
    modules.push_back({{"key", key},
                       {"revision", rec.revision},
                       {"itemCount", rec.item_count},
                       {"byteSize", rec.body.size()},
                       {"etag", rec.etag}});
  }
  // Throws for any scope other than the two created in the constructor, so callers must validate
  // the scope first.
  const auto& state = scopes_.at(scope);
  return json{{"schemaVersion", 1}, {"revision", state.revision}, {"publishedAt", state.published_at}, {"modules", modules}};
}

std::variant<std::shared_ptr<const ModuleRecord>, ApiError> ContentStore::module(
    const std::string& key, const std::string& scope, const std::optional<std::string>& revision) const {
  std::shared_lock lock(mutex_);
  auto mit = modules_.find(key);
  if (!is_module_key(key) || mit == modules_.end()) {
    return ApiError{404, "content_module_not_found", "该栏目尚未发布", false, std::nullopt};
  }
  auto sit = mit->second.find(scope);
  if (sit == mit->second.end() || !sit->second.current) {
    return ApiError{404, "content_module_not_found", "该栏目尚未发布", false, std::nullopt};
  }
  // This check comes before the revision lookup, so withdrawing a module also hides its kept
  // history.
  if (sit->second.withdrawn) return ApiError{404, "content_module_withdrawn", "该栏目当前未开放", false, std::nullopt};
  if (!revision) return sit->second.current;
  for (const auto& [rev, rec] : sit->second.history) {
    // The revision is compared as text, so "03" does not find revision 3. Revisions older than the
    // last five kept report content_revision_not_found.
    if (std::to_string(rev) == *revision) return rec;
  }
  return ApiError{404, "content_revision_not_found", "栏目版本不存在或已下线", false, std::nullopt};
}

std::variant<json, ApiError> ContentStore::publish(const std::string& key, const std::string& scope,
                                                   const std::optional<json>& data) {
  if (!is_module_key(key)) return ApiError{404, "content_module_not_found", "未知的内容栏目", false, std::nullopt};
  if (!scope.empty() && !is_scope(scope)) return ApiError{400, "invalid_scope", "内容范围无效", false, std::nullopt};
  auto now = Clock::now();
  std::unique_lock lock(mutex_);
  std::vector<std::string> scopes;
  // An empty scope means every scope the module already has. A module with none is published to
  // "public" only.
  if (scope.empty()) {
    for (const auto& [s, e] : modules_[key]) scopes.push_back(s);
    if (scopes.empty()) scopes.push_back("public");
  } else {
    scopes.push_back(scope);
  }
  // A key that was not in the index is appended here, so the manifest lists it from now on.
  if (std::find(order_.begin(), order_.end(), key) == order_.end()) order_.push_back(key);
  json result = {{"module", key}, {"scopes", json::object()}};
  for (const auto& s : scopes) {
    auto& entry = modules_[key][s];
    // Without new data the current data is republished. A brand-new entry gets an empty array and
    // an item count of 0.
    std::shared_ptr<const json> value = data ? std::make_shared<const json>(*data) : entry.data;
    if (!value) value = std::make_shared<const json>(json::array());
    auto items = data ? count_items(*value) : entry.item_count;
    publish_locked(key, s, value, items, now);
    touch_scope(s, now);
    // Publishing leaves the withdrawn flag unchanged, so a withdrawn module stays hidden after a
    // new revision.
    result["scopes"][s] = {{"revision", entry.current->revision}, {"etag", entry.current->etag},
                           {"withdrawn", entry.withdrawn}};
  }
  return result;
}

std::variant<json, ApiError> ContentStore::set_withdrawn(const std::string& key, const std::string& scope, bool withdrawn) {
  if (!scope.empty() && !is_scope(scope)) return ApiError{400, "invalid_scope", "内容范围无效", false, std::nullopt};
  auto now = Clock::now();
  std::unique_lock lock(mutex_);
  auto mit = modules_.find(key);
  if (mit == modules_.end()) return ApiError{404, "content_module_not_found", "未知的内容栏目", false, std::nullopt};
  json result = {{"module", key}, {"scopes", json::object()}};
  for (auto& [s, entry] : mit->second) {
    if (!scope.empty() && s != scope) continue;
    // The scope is touched only when the flag actually changes, so repeating the same call does
    // not raise the manifest revision.
    if (entry.withdrawn != withdrawn) {
      entry.withdrawn = withdrawn;
      touch_scope(s, now);
    }
    result["scopes"][s] = {{"withdrawn", entry.withdrawn}, {"revision", entry.current ? entry.current->revision : 0}};
  }
  // Reached when the named scope doesn't exist for this module.
  if (result["scopes"].empty()) return ApiError{404, "content_module_not_found", "该范围没有此栏目", false, std::nullopt};
  return result;
}

std::optional<PrivateAsset> ContentStore::asset(const std::string& id) const {
  std::shared_lock lock(mutex_);
  auto it = assets_.find(id);
  if (it == assets_.end()) return std::nullopt;
  return it->second;
}

std::pair<std::string, TimePoint> ContentStore::issue_ticket(const std::string& asset_id, std::int64_t user_id) {
  auto now = Clock::now();
  auto ticket = "nvt_" + random_token(32);
  auto expires = now + ticket_ttl_;
  std::lock_guard lock(ticket_mutex_);
  // Each issue removes tickets that expired more than ten minutes ago. Until then an expired
  // ticket is still found, so redeeming it reports ticket_expired rather than invalid_ticket.
  for (auto it = tickets_.begin(); it != tickets_.end();) {
    it = it->second.expires + std::chrono::minutes(10) < now ? tickets_.erase(it) : std::next(it);
  }
  // Only the hash of the ticket is kept as the key; the plain ticket goes back to the caller
  // alone.
  tickets_[sha256_hex(ticket)] = Ticket{asset_id, user_id, expires, false};
  return {ticket, expires};
}

std::variant<PrivateAsset, ApiError> ContentStore::redeem_ticket(const std::string& ticket, const std::string& asset_id) {
  auto now = Clock::now();
  {
    std::lock_guard lock(ticket_mutex_);
    auto it = tickets_.find(sha256_hex(ticket));
    // Checks run in this order: unknown, or issued for another asset; then already used; then
    // expired.
    if (it == tickets_.end() || it->second.asset_id != asset_id) {
      return ApiError{403, "invalid_ticket", "下载凭证无效，请重新打开资料", false, std::nullopt};
    }
    if (it->second.used) return ApiError{403, "ticket_used", "下载凭证已使用，请重新打开资料", false, std::nullopt};
    if (it->second.expires <= now) return ApiError{403, "ticket_expired", "下载凭证已过期，请重新打开资料", false, std::nullopt};
    // The ticket is marked used while the lock is still held, so only one of two concurrent
    // redeems succeeds. The ticket is spent even when the asset lookup below then fails.
    it->second.used = true;
  }
  // Runs after the ticket lock is released, because asset() takes mutex_; this call never holds
  // both locks at once.
  auto a = asset(asset_id);
  if (!a) return ApiError{404, "asset_not_found", "资料不存在或已下线", false, std::nullopt};
  return *a;
}

json ContentStore::summary() const {
  std::shared_lock lock(mutex_);
  json modules = json::object();
  // Lists every scope entry, withdrawn ones included. An entry with no record shows revision 0 and
  // size 0.
  for (const auto& [key, scopes] : modules_) {
    for (const auto& [scope, entry] : scopes) {
      modules[key][scope] = {{"revision", entry.current ? entry.current->revision : 0},
                             {"withdrawn", entry.withdrawn},
                             {"byteSize", entry.current ? entry.current->body.size() : 0}};
    }
  }
  return json{{"manifestRevisions", {{"public", scopes_.at("public").revision}, {"member", scopes_.at("member").revision}}},
              {"modules", modules},
              {"privateAssets", assets_.size()}};
}

}  // namespace nivra::demo
