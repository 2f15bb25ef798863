#pragma once
// Files of a download: the hidden temporary file beside the destination, and the safe
// replacement that moves it into place, keeping a backup of a file it replaces until the new
// one stands. A file of the user's is never deleted; the temporary file never outlives a
// failed download.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/download_admission.h"  // kMaxFileNameBytes

namespace nivra {

// The file operations a download uses. The real implementation is this class itself; tests
// override single operations to inject faults.
class DownloadFileSystem {
 public:
  virtual ~DownloadFileSystem() = default;
  // Creates a new file (never opens an existing one or follows a link); -1 with `error` set.
  virtual int createNew(const std::filesystem::path& path, std::error_code& error);
  virtual std::error_code write(int fd, const char* data, std::size_t size);
  virtual std::error_code flush(int fd);  // to the disk
  // Asks the system to start writing [offset, offset + length) to the disk without waiting, so
  // the final flush of a large file has little left to do. A hint: failures are ignored.
  virtual void startWriteback(int fd, std::uint64_t offset, std::uint64_t length);
  virtual std::error_code close(int fd);
  // Replaces `to` when it exists.
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual bool isRegularFile(const std::filesystem::path& path);
  virtual std::error_code remove(const std::filesystem::path& path);
};

DownloadFileSystem& realDownloadFileSystem();

// ".{lead}{pid}.{nanos}.{suffix}": {pid} the process id, {nanos} nanoseconds since the Unix
// epoch now (0 before it). The lead ends in its separator ("nivra-image-", "film.mp4.") and is
// shortened at a character boundary when the whole name would not fit in one file-name
// component (255 bytes).
std::string hiddenSiblingName(std::string_view lead, std::string_view suffix);


// A hidden temporary file being written. Unless `release()` is called (it has been renamed
// into place), the destructor closes and deletes it.
class TemporaryFile {
 public:
  // Creates ".{lead}{pid}.{nanos}.part" in `directory`. Nothing with `error` set on failure.
  static std::optional<TemporaryFile> create(const std::filesystem::path& directory, std::string_view lead,
                                             DownloadFileSystem& files, std::error_code& error);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  const std::filesystem::path& path() const { return path_; }
  // Writes at the end of the file; every finished stretch of kWritebackStep bytes is handed to
  // the disk at once.
  std::error_code write(const char* data, std::size_t size);
  std::error_code flush() { return files_->flush(fd_); }
  std::error_code close();
  void release();  // the name no longer holds this file: nothing to delete

 private:
  TemporaryFile(std::filesystem::path path, int fd, DownloadFileSystem& files);
  std::filesystem::path path_;
  int fd_ = -1;
  DownloadFileSystem* files_;
  bool owned_ = true;
  std::uint64_t written_ = 0;
  std::uint64_t handedToDisk_ = 0;
};

inline constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

struct ReplaceMessages {
  std::string notReplaceable;     // "无法保存到所选位置："
  std::string backupFailed;       // "无法安全替换已有文件："
  std::string restored;           // "新…落盘失败，原文件已恢复："
  std::string keptAsBackup;       // "新…落盘失败，原文件仍保留在同目录备份中："
};

// Moves `temporary` to `destination`. Nothing on success (the temporary name is gone); else
// the failure text, with the temporary file still there for the caller to delete and the
// destination holding its previous content (in the worst case under the backup name beside it).
std::optional<std::string> replaceWithBackup(const std::filesystem::path& temporary,
                                             const std::filesystem::path& destination, std::string_view backupLead,
                                             DownloadFileSystem& files, const ReplaceMessages& messages);

// The system's text for an error, for the part of a message after "：".
std::string errorText(const std::error_code& error);

}  // namespace nivra
