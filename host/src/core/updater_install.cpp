#include "core/updater_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace nivra {
namespace {

std::string systemError(int error) { return std::strerror(error); }

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// gzip → the file `out`; nullopt when the whole stream was unpacked.
std::optional<std::string> unpackGzip(const std::string& artifactPath, int out, std::uint64_t limit) {
  std::ifstream in(artifactPath, std::ios::binary);
  if (!in) return "无法读取安装包";
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "无法解压安装包";
  std::vector<unsigned char> input(256 * 1024), output(256 * 1024);
  std::uint64_t written = 0;
  int status = Z_OK;
  std::optional<std::string> failure;
  while (status != Z_STREAM_END && !failure) {
    in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
    const auto got = in.gcount();
    if (got <= 0) {
      failure = "安装包不完整";
      break;
    }
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(got);
    while (z.avail_in > 0 && status != Z_STREAM_END) {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        failure = "安装包解压失败";
        break;
      }
      const std::size_t produced = output.size() - z.avail_out;
      written += produced;
      if (written > limit) {
        failure = "安装包解压后过大";
        break;
      }
      if (!writeAll(out, output.data(), produced)) {
        failure = "写入新程序失败：" + systemError(errno);
        break;
      }
    }
    // Bytes after the end of the gzip stream are not part of a well-formed artifact.
    if (status == Z_STREAM_END && (z.avail_in > 0 || in.peek() != std::char_traits<char>::eof())) {
      failure = "安装包末尾有多余数据";
    }
  }
  inflateEnd(&z);
  if (!failure && written == 0) failure = "安装包为空";
  return failure;
}

bool syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string InstallPaths::directory() const {
  const auto slash = executable.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : executable.substr(0, slash));
}

std::string InstallPaths::previous() const {
  const auto slash = executable.rfind('/');
  return directory() + "/." + executable.substr(slash + 1) + ".previous";
}

std::string InstallPaths::marker() const {
  const auto slash = executable.rfind('/');
  return directory() + "/." + executable.substr(slash + 1) + ".update-pending";
}

std::optional<std::string> installExecutable(const std::string& artifactPath, const InstallPaths& paths,
                                             const std::string& version, const InstallOptions& options) {
  auto fault = [&options](InstallStep step) { return options.injectFault && options.injectFault(step); };
  struct stat current {};
  if (::stat(paths.executable.c_str(), &current) != 0) return "无法安装更新：找不到正在运行的程序";

  std::string temporary = paths.directory() + "/.update-XXXXXX";
  const int fd = fault(InstallStep::CreateTemporary) ? (errno = EACCES, -1) : ::mkstemp(temporary.data());
  if (fd < 0) return "无法安装更新：无法在程序目录中写入文件（" + systemError(errno) + "）";

  bool replaced = false;
  bool keptPrevious = false;
  bool markerWritten = false;
  // Everything done so far is undone; the old program stays at its path.
  auto fail = [&](std::string text) -> std::optional<std::string> {
    if (replaced) ::rename(paths.previous().c_str(), paths.executable.c_str());
    else if (keptPrevious) ::unlink(paths.previous().c_str());
    if (markerWritten) ::unlink(paths.marker().c_str());
    ::unlink(temporary.c_str());
    return "无法安装更新：" + text;
  };

  std::optional<std::string> unpackError =
      fault(InstallStep::Unpack) ? std::optional<std::string>("写入新程序失败：模拟故障")
                                 : unpackGzip(artifactPath, fd, options.maximumUnpackedSize);
  if (unpackError) {
    ::close(fd);
    return fail(*unpackError);
  }
  if (fault(InstallStep::SetMode) || ::fchmod(fd, current.st_mode & 07777) != 0) {
    ::close(fd);
    return fail("无法设置新程序的权限");
  }
  if (fault(InstallStep::SyncFile) || ::fsync(fd) != 0) {
    ::close(fd);
    return fail("无法把新程序写入磁盘");
  }
  if (::close(fd) != 0) return fail("无法把新程序写入磁盘");

  {
    std::ofstream marker(paths.marker(), std::ios::binary | std::ios::trunc);
    markerWritten = true;
    marker << version;
    marker.flush();
    if (fault(InstallStep::WriteMarker) || !marker) return fail("无法记录待完成的更新");
  }

  ::unlink(paths.previous().c_str());  // a backup left by an earlier install
  if (fault(InstallStep::KeepPrevious) || ::link(paths.executable.c_str(), paths.previous().c_str()) != 0) {
    return fail("无法保留旧版本程序（" + systemError(errno) + "）");
  }
  keptPrevious = true;
  if (fault(InstallStep::Replace) || ::rename(temporary.c_str(), paths.executable.c_str()) != 0) {
    return fail("无法替换程序文件（" + systemError(errno) + "）");
  }
  replaced = true;
  if (fault(InstallStep::SyncDirectory) || !syncDirectory(paths.directory())) {
    return fail("无法把程序目录写入磁盘");
  }
  return std::nullopt;
}

bool finishPendingInstall(const InstallPaths& paths, const std::string& runningVersion) {
  const auto pending = readWholeFile(paths.marker());
  if (!pending || *pending != runningVersion) return false;
  ::unlink(paths.previous().c_str());
  ::unlink(paths.marker().c_str());
  syncDirectory(paths.directory());
  return true;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& launchedExecutablePath() {
  static const std::string path = [] {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
  }();
  return path;
}

}  // namespace nivra
