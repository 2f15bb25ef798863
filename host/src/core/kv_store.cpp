/*
 * Keeps JSON object stores in memory and writes them to disk through writeFileAtomically. Every
 * accessor locks mutex_. Mutating calls then call changed(), which, when an auto-save delay is
 * set, moves saveDue_ forward and wakes the saver thread; that thread waits until a whole delay
 * passes with no further change and then calls save(). save encodes under mutex_ but writes under
 * the separate saveMutex_. KvStores hands out one shared store per name, deleting leftover
 * temporaries of dead processes and reading the file on first load.
 */
#include "core/kv_store.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/diagnostics.h"
#include "core/text.h"

namespace nivra {
namespace {

// write may accept fewer bytes than asked, hence the loop; an interrupted call is retried and any
// other failure throws with the errno text.
void writeAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::strerror(errno));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The pid lets removeAbandonedTemporaries tell whether the writer still runs; the per-thread
// random part keeps concurrent saves from choosing the same name.
std::string temporarySuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::ostringstream out;
  out << ".tmp-" << ::getpid() << "-" << std::hex << random();
  return out.str();
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  // Same folder, so the rename stays on one filesystem; store `prefs` gets a temporary like
  // `.prefs.tmp-1234-9f3a…`, which validName keeps from ever matching a store name.
  const std::filesystem::path temporary = file.parent_path() / ("." + file.filename().string() + temporarySuffix());
  // O_EXCL fails rather than reuse an existing file; mode 0600 limits the contents to the owner.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("cannot create ") + temporary.string() + ": " + std::strerror(errno));
  try {
    writeAll(fd, bytes);
    // Flushed before the rename, so after a crash the name holds either the old contents or the
    // complete new ones.
    if (::fsync(fd) != 0) throw std::runtime_error(std::strerror(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // close can report a deferred write error, so it is checked before the rename makes the file
  // visible. errno is read before unlink can change it, and on failure the store file is
  // untouched.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    throw std::runtime_error(reason);
  }
  // Syncing the folder makes the rename itself durable; if the folder cannot be opened this is
  // skipped, the new file already being in place.
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

KvStore::KvStore(std::filesystem::path file, nlohmann::json defaults,
                 std::optional<std::chrono::milliseconds> autoSaveDelay)
    : file_(std::move(file)),
      defaults_(defaults.is_object() ? std::move(defaults) : nlohmann::json::object()),
      autoSaveDelay_(autoSaveDelay) {
  data_ = defaults_;
  // Started last, after every member the saver reads is set.
  if (autoSaveDelay_) saver_ = std::thread([this] { autoSaveLoop(); });
}

KvStore::~KvStore() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the saver cannot miss it between its check and its wait; a pending
    // save is still written before join returns.
    stopping_ = true;
  }
  wake_.notify_all();
  if (saver_.joinable()) saver_.join();
}

void KvStore::reload() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    // Only a missing file means defaults; an existing unreadable one throws and data_ keeps its
    // old contents.
    if (!std::filesystem::exists(file_)) {
      std::lock_guard lock(mutex_);
      data_ = defaults_;
      encoded_.clear();
      return;
    }
    throw std::runtime_error(std::string("cannot open the file: ") + std::strerror(errno));
  }
  std::stringstream text;
  text << in.rdbuf();
  // Read and parsed without the lock, so the store stays usable meanwhile; the lock is held only
  // to swap data_ and drop the cached encodings.
  nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) throw std::runtime_error("the file is not valid JSON");
  if (!parsed.is_object()) throw std::runtime_error("the file does not hold a JSON object");
  std::lock_guard lock(mutex_);
  data_ = std::move(parsed);
  encoded_.clear();
}

void KvStore::save() {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = encodeLocked();
  }
  // mutex_ is already released, so gets and sets go on during the disk write.
  std::lock_guard lock(saveMutex_);
  writeFileAtomically(file_, text);
}

// Values at least this large keep their encoded text between saves.
constexpr std::size_t kEncodedCacheMinBytes = 64 * 1024;

// The same text as data_.dump(): compact, keys in the object's order.
std::string KvStore::encodeLocked() {
  std::string text = "{";
  for (const auto& [key, value] : data_.items()) {
    if (text.size() > 1) text += ',';
    // Dumped as a JSON string, so quotes and control characters in the key are escaped.
    text += nlohmann::json(key).dump();
    text += ':';
    // Only strings of at least kEncodedCacheMinBytes are cached; set, remove, clear, reset and
    // reload erase entries, so a cached text always matches the current value.
    if (value.is_string() && value.get_ref<const std::string&>().size() >= kEncodedCacheMinBytes) {
      // try_emplace keeps an existing entry, so an unchanged large string is not dumped again.
      auto [entry, added] = encoded_.try_emplace(key);
      if (added) entry->second = value.dump();
      text += entry->second;
    } else {
      text += value.dump();
    }
  }
  text += '}';
  return text;
}

std::optional<nlohmann::json> KvStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  // A copy, so the caller may keep it after the lock is released.
  return *it;
}

void KvStore::set(const std::string& key, nlohmann::json value) {
  {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
    encoded_.erase(key);
  }
  changed();
}

std::shared_ptr<const std::string> KvStore::getText(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = data_.find(key);
  if (it == data_.end() || !it->is_string()) return nullptr;
  return std::make_shared<const std::string>(it->get_ref<const std::string&>());
}

bool KvStore::withText(const std::string& key, const std::function<void(std::string_view)>& use) const {
  std::lock_guard lock(mutex_);
  const auto it = data_.find(key);
  if (it == data_.end() || !it->is_string()) return false;
  // `use` runs with mutex_ held: calling back into this store from it deadlocks, and the view is
  // valid only during the call.
  use(it->get_ref<const std::string&>());
  return true;
}

std::optional<std::string> refusedStoreText(std::string_view bytes) {
  // Size first, so oversized input is refused without scanning it for UTF-8.
  if (bytes.size() > kMaxStoreTextBytes) return std::string("无法写入存储：内容超过 64 MiB 的大小限制");
  if (!isValidUtf8(bytes)) return std::string(kNotUtf8StoreText);
  return std::nullopt;
}

bool KvStore::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

bool KvStore::remove(const std::string& key) {
  bool existed;
  {
    std::lock_guard lock(mutex_);
    existed = data_.erase(key) > 0;
    encoded_.erase(key);
  }
  // Removing a missing key changes nothing, so no save is scheduled.
  if (existed) changed();
  return existed;
}

void KvStore::clear() {
  {
    std::lock_guard lock(mutex_);
    data_ = nlohmann::json::object();
    encoded_.clear();
  }
  changed();
}

void KvStore::reset() {
  {
    std::lock_guard lock(mutex_);
    data_ = defaults_;
    encoded_.clear();
  }
  changed();
}

nlohmann::json KvStore::keys() const {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [key, _] : data_.items()) out.push_back(key);
  return out;
}

nlohmann::json KvStore::values() const {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [_, value] : data_.items()) out.push_back(value);
  return out;
}

nlohmann::json KvStore::entries() const {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [key, value] : data_.items()) out.push_back({key, value});
  return out;
}

std::size_t KvStore::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

void KvStore::changed() {
  if (!autoSaveDelay_) return;
  {
    std::lock_guard lock(mutex_);
    // Each change pushes the due time out: with a 500 ms delay, changes at 0 and 300 ms lead to
    // one save near 800 ms.
    saveDue_ = std::chrono::steady_clock::now() + *autoSaveDelay_;
  }
  wake_.notify_all();
}

void KvStore::autoSaveLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || saveDue_.has_value(); });
    if (!saveDue_) return;  // stopping with nothing to save
    // When stopping, a pending save is written at once instead of waiting out the delay.
    if (!stopping_) {
      // Debounce: a change during the wait moves the due time and starts the wait again.
      const auto due = *saveDue_;
      // Wakes at the due time, on stopping, or when a newer change moved saveDue_; in that last
      // case the loop starts over with the new time.
      wake_.wait_until(lock, due, [this, due] { return stopping_ || (saveDue_ && *saveDue_ != due); });
      if (!stopping_ && saveDue_ && *saveDue_ != due) continue;
    }
    saveDue_.reset();
    // save() takes mutex_ itself to encode, so the lock must be released around it.
    lock.unlock();
    try {
      save();
    } catch (const std::exception& e) {
      // A failed auto-save is only logged; the data stay in memory and the next change schedules
      // another try.
      processDiagnostics().line("failed to save the store " + file_.filename().string() + ": " + e.what());
    }
    lock.lock();
  }
}

void removeAbandonedTemporaries(const std::filesystem::path& directory, const std::string& name) {
  // Temporaries are named ".<name>.tmp-<pid>-<random>"; those of dead writers are left-overs.
  const std::string prefix = "." + name + ".tmp-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(prefix, 0) != 0) continue;
    // strtol reads the digits after the prefix; a name without them yields 0 and is skipped.
    const long pid = std::strtol(file.c_str() + prefix.size(), nullptr, 10);
    // Only a process that surely no longer exists (ESRCH) loses its file; EPERM means it runs
    // under another user. Failures land in `ec` and are ignored.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove(entry.path(), ec);
  }
}

bool KvStores::validName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::shared_ptr<KvStore> KvStores::load(const std::string& name, const nlohmann::json& defaults,
                                        std::optional<std::chrono::milliseconds> autoSaveDelay) {
  if (!validName(name)) throw std::invalid_argument("the store name must be a plain file name");
  std::lock_guard lock(mutex_);
  // An existing store is returned as it is: the new defaults and delay are ignored and the file is
  // not read again.
  if (const auto it = stores_.find(name); it != stores_.end()) return it->second;
  removeAbandonedTemporaries(directory_, name);
  auto store = std::make_shared<KvStore>(directory_ / name, defaults, autoSaveDelay);
  // If reload throws, the store is never registered and its destructor stops the saver thread.
  store->reload();
  stores_.emplace(name, store);
  return store;
}

std::shared_ptr<KvStore> KvStores::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = stores_.find(name);
  return it == stores_.end() ? nullptr : it->second;
}

}  // namespace nivra
