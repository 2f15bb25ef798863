#pragma once
// Replacing the running executable with a verified release (Linux): the gzip-compressed artifact is
// unpacked into a temporary file beside the executable, flushed, given the executable's mode and
// renamed over it in one step. The old file stays under a backup name until the new program has
// started once. Every failure before the rename leaves the old file untouched; a failure after it
// renames the backup back, so the program at the executable's path always runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nivra {

enum class InstallStep {
  CreateTemporary,
  Unpack,
  SetMode,
  SyncFile,
  WriteMarker,
  KeepPrevious,
  Replace,
  SyncDirectory,
};

struct InstallPaths {
  std::string executable;  // the running program's path, as it was launched

  std::string previous() const;  // the old file, kept until the new one has started once
  std::string marker() const;    // names the version whose first start removes `previous`
  std::string directory() const;
};

struct InstallOptions {
  std::uint64_t maximumUnpackedSize = 2ull * 1024 * 1024 * 1024;
  // Tests make a step fail: returning true fails that step as an I/O error would.
  std::function<bool(InstallStep)> injectFault;
};

// Installs the artifact at `artifactPath` (already verified) as version `version`. nullopt when the
// new executable is in place; otherwise the Chinese failure text, with the old program in place.
std::optional<std::string> installExecutable(const std::string& artifactPath, const InstallPaths& paths,
                                             const std::string& version, const InstallOptions& options = {});

// At start-up: when this run is the first of the version an install left pending, the old file and
// the marker are removed. Returns whether it cleaned up.
bool finishPendingInstall(const InstallPaths& paths, const std::string& runningVersion);

// The whole content of a (small) file, or nullopt when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// The path this process was started from, read once (before any install renames files).
const std::string& launchedExecutablePath();

}  // namespace nivra
