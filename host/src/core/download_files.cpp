#include "core/download_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "core/download_admission.h"

namespace nivra {
namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

// Temporary files of downloads still under way. When the process exits normally while a
// download runs, they are removed, so no hidden half-written file stays in the user's folder.
struct LiveTemporaryFiles {
  std::mutex mutex;
  std::set<std::string> paths;

  static LiveTemporaryFiles& instance() {
    // Never destroyed: download threads may still touch it while the process exits.
    static auto* live = [] {
      auto* created = new LiveTemporaryFiles;
      std::atexit([] {
        auto& self = LiveTemporaryFiles::instance();
        std::lock_guard lock(self.mutex);
        for (const auto& path : self.paths) ::unlink(path.c_str());
        self.paths.clear();
      });
      return created;
    }();
    return *live;
  }
  void add(const std::string& path) {
    std::lock_guard lock(mutex);
    paths.insert(path);
  }
  void forget(const std::string& path) {
    std::lock_guard lock(mutex);
    paths.erase(path);
  }
};

}  // namespace

int DownloadFileSystem::createNew(const std::filesystem::path& path, std::error_code& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) error = lastError();
  return fd;
}

std::error_code DownloadFileSystem::write(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

std::error_code DownloadFileSystem::flush(int fd) { return ::fsync(fd) == 0 ? std::error_code() : lastError(); }

void DownloadFileSystem::startWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

std::error_code DownloadFileSystem::close(int fd) {
  // Linux releases the descriptor even when close reports an error: never retry.
  return ::close(fd) == 0 ? std::error_code() : lastError();
}

std::error_code DownloadFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

bool DownloadFileSystem::isRegularFile(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

std::error_code DownloadFileSystem::remove(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? std::error_code() : lastError();
}

DownloadFileSystem& realDownloadFileSystem() {
  static DownloadFileSystem files;
  return files;
}

std::string errorText(const std::error_code& error) { return error.message(); }

std::string hiddenSiblingName(std::string_view lead, std::string_view suffix) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = sinceEpoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  const std::string tail = std::to_string(::getpid()) + "." + std::to_string(nanos) + "." + std::string(suffix);
  // A long destination name must not make the hidden name too long for the file system:
  // the lead is shortened at a character boundary and keeps its separator.
  const std::size_t room = kMaxFileNameBytes - 1 - tail.size();
  if (lead.size() <= room || lead.empty()) return "." + std::string(lead) + tail;
  const char separator = lead.back();
  return "." + std::string(utf8PrefixByBytes(lead.substr(0, lead.size() - 1), room - 1)) + separator + tail;
}

TemporaryFile::TemporaryFile(std::filesystem::path path, int fd, DownloadFileSystem& files)
    : path_(std::move(path)), fd_(fd), files_(&files) {
  LiveTemporaryFiles::instance().add(path_.string());
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), files_(other.files_),
      owned_(std::exchange(other.owned_, false)), written_(other.written_), handedToDisk_(other.handedToDisk_) {}

std::optional<TemporaryFile> TemporaryFile::create(const std::filesystem::path& directory, std::string_view lead,
                                                   DownloadFileSystem& files, std::error_code& error) {
  // The name carries the time in nanoseconds; should it still be taken (two downloads to one
  // folder at the same instant), a fresh name is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    error.clear();
    auto path = directory / hiddenSiblingName(lead, "part");
    const int fd = files.createNew(path, error);
    if (fd >= 0) return TemporaryFile(std::move(path), fd, files);
    if (error != std::errc::file_exists) break;
  }
  return std::nullopt;
}

std::error_code TemporaryFile::write(const char* data, std::size_t size) {
  if (const auto error = files_->write(fd_, data, size)) return error;
  written_ += size;
  if (written_ - handedToDisk_ >= kWritebackStep) {
    files_->startWriteback(fd_, handedToDisk_, written_ - handedToDisk_);
    handedToDisk_ = written_;
  }
  return {};
}

std::error_code TemporaryFile::close() {
  if (fd_ < 0) return {};
  return files_->close(std::exchange(fd_, -1));
}

void TemporaryFile::release() {
  if (owned_) LiveTemporaryFiles::instance().forget(path_.string());
  owned_ = false;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) files_->close(std::exchange(fd_, -1));
  if (!owned_) return;
  files_->remove(path_);  // a failure to delete changes nothing for the caller
  LiveTemporaryFiles::instance().forget(path_.string());
}

std::optional<std::string> replaceWithBackup(const std::filesystem::path& temporary,
                                             const std::filesystem::path& destination, std::string_view backupLead,
                                             DownloadFileSystem& files, const ReplaceMessages& messages) {
  // 1. The ordinary case: one rename, which also replaces an existing file atomically.
  const auto direct = files.rename(temporary, destination);
  if (!direct) return std::nullopt;
  // 2. Only an existing regular file is moved aside; anything else stays untouched.
  if (!files.isRegularFile(destination)) return messages.notReplaceable + errorText(direct);
  // 3. The existing file becomes the backup.
  const auto backup = destination.parent_path() / hiddenSiblingName(backupLead, "backup");
  if (const auto moved = files.rename(destination, backup)) return messages.backupFailed + errorText(moved);
  // 4. The new file takes its place; the backup goes only once it stands.
  const auto placed = files.rename(temporary, destination);
  if (!placed) {
    files.remove(backup);
    return std::nullopt;
  }
  if (const auto restore = files.rename(backup, destination)) {
    return messages.keptAsBackup + errorText(placed) + "；" + errorText(restore);
  }
  return messages.restored + errorText(placed);
}

}  // namespace nivra
