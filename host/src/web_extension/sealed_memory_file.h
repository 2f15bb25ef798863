#pragma once
// Memory files that carry a stored text between the host and the web process. Shared by the
// host and the web process extension (which links nothing else of the host).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace nivra::store_text {

inline constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// Appends all `size` bytes to `fd`; false when they cannot all be written.
inline bool writeAll(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A new, empty memory file that can be sealed; -1 when it cannot be made.
inline int newMemoryFile() { return memfd_create("nivra-store-text", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

// Seals a memory file so that neither its size nor its content can change any more (a mapping
// of a file that shrinks faults on access); closes it and answers -1 when that fails.
inline int sealMemoryFile(int fd) {
  if (fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A sealed memory file holding `size` bytes; -1 when it cannot be made.
inline int sealedMemoryFile(const char* data, std::size_t size) {
  const int fd = newMemoryFile();
  if (fd < 0) return -1;
  if (!writeAll(fd, data, size)) {
    close(fd);
    return -1;
  }
  return sealMemoryFile(fd);
}

// A sealed memory file of what `write(fd)` puts into it and one NUL byte after that, so that a
// reader can hand its mapping on as a C string; -1 when either cannot be written or sealed.
template <typename Write>
inline int sealedTerminatedMemoryFile(const Write& write) {
  const int fd = newMemoryFile();
  if (fd < 0) return -1;
  if (!write(fd) || !writeAll(fd, "", 1)) {
    close(fd);
    return -1;
  }
  return sealMemoryFile(fd);
}

// The same for `size` bytes at `data`.
inline int sealedTerminatedMemoryFile(const char* data, std::size_t size) {
  return sealedTerminatedMemoryFile([&](int fd) { return writeAll(fd, data, size); });
}

// Whether `fd` is such a file of exactly `size` bytes.
inline bool isSealedMemoryFileOf(int fd, std::uint64_t size) {
  struct stat info {};
  const int seals = fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & kSeals) == kSeals && fstat(fd, &info) == 0 &&
         static_cast<std::uint64_t>(info.st_size) == size;
}

}  // namespace nivra::store_text
