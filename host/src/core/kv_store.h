#pragma once
// Persistent JSON key-value stores in the application's data directory. Saving is
// atomic: a sibling temporary file is written, flushed and renamed over the store.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace nivra {

class KvStore {
 public:
  // `autoSaveDelay` nullopt: saving only on request.
  KvStore(std::filesystem::path file, nlohmann::json defaults, std::optional<std::chrono::milliseconds> autoSaveDelay);
  ~KvStore();

  // Reads the file (a missing file starts from the defaults). Throws std::runtime_error
  // with the reason for a file that cannot be read or parsed; the file is left as it is.
  void reload();
  void save();  // throws std::runtime_error on failure

  std::optional<nlohmann::json> get(const std::string& key) const;
  // The value of `key` as its UTF-8 bytes when it is text; nothing when missing or not text.
  std::shared_ptr<const std::string> getText(const std::string& key) const;
  // Hands the value of `key` to `use` while the store holds it, without a copy, when it is text
  // (the store stays locked meanwhile); answers whether it was.
  bool withText(const std::string& key, const std::function<void(std::string_view)>& use) const;
  void set(const std::string& key, nlohmann::json value);
  bool has(const std::string& key) const;
  bool remove(const std::string& key);
  void clear();
  void reset();
  nlohmann::json keys() const;
  nlohmann::json values() const;
  nlohmann::json entries() const;
  std::size_t length() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  void changed();
  void autoSaveLoop();

  std::filesystem::path file_;
  nlohmann::json defaults_;
  std::optional<std::chrono::milliseconds> autoSaveDelay_;
  mutable std::mutex mutex_;
  nlohmann::json data_ = nlohmann::json::object();
  // The JSON text of large values as last saved, by key: a save re-encodes only what changed
  // since (a catalogue of many megabytes is not escaped again when a small marker changes).
  std::map<std::string, std::string> encoded_;
  std::string encodeLocked();
  std::mutex saveMutex_;  // one writer of the file at a time

  // Debounced automatic saving.
  std::condition_variable wake_;
  std::optional<std::chrono::steady_clock::time_point> saveDue_;
  bool stopping_ = false;
  std::thread saver_;
};

// The largest text value the page may store through the binary path (a stored catalogue of
// 40 MiB with its record around it fits).
inline constexpr std::size_t kMaxStoreTextBytes = 64 * 1024 * 1024;
inline constexpr const char* kNotUtf8StoreText = "无法写入存储：内容不是有效的 UTF-8 文本";

// Why `bytes` cannot be stored as a text value (too large, not UTF-8), or nothing.
std::optional<std::string> refusedStoreText(std::string_view bytes);

// Writes `bytes` to `file` atomically (temporary sibling, fsync, rename, fsync of the folder).
void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes);

// Deletes temporary files that writers which no longer run left beside the store.
void removeAbandonedTemporaries(const std::filesystem::path& directory, const std::string& name);

// The stores of the process, by file name.
class KvStores {
 public:
  explicit KvStores(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // A plain file name: letters, digits, '.', '-', '_', not starting with '.'.
  static bool validName(const std::string& name);

  // Loads (or re-uses) a store. Throws std::invalid_argument for a bad name and
  // std::runtime_error when the file cannot be read.
  std::shared_ptr<KvStore> load(const std::string& name, const nlohmann::json& defaults,
                                std::optional<std::chrono::milliseconds> autoSaveDelay);
  std::shared_ptr<KvStore> find(const std::string& name) const;

 private:
  std::filesystem::path directory_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<KvStore>> stores_;
};

}  // namespace nivra
