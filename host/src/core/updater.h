#pragma once
// The updater facility: asks the feed for a release, hands out a handle for an offered release,
// downloads its artifact with progress, verifies it and installs it. Every operation blocks; the
// shell runs them on worker threads. Failures are Chinese texts naming the reason.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_table.h"
#include "core/updater_install.h"
#include "core/updater_release.h"

namespace nivra {

struct UpdaterConfig {
  std::string publicKey;  // Base64 of the minisign public key file; empty: updates are not offered
  std::string contentCdnOrigin;
  std::string currentVersion;
  std::string target{updateTarget()};
  std::string arch{updateArch()};
  std::string trustedCertificatePem;
  std::string userAgent;
  std::string downloadDirectory;  // where artifacts wait for their check
  InstallPaths install;
  InstallOptions installOptions;
  long checkTimeoutSeconds = 20;
  long downloadTimeoutSeconds = 900;
};

// One progress event: {"event":"Started","contentLength":N|null}, {"event":"Progress","chunkLength":N}
// or {"event":"Finished"}.
using UpdateProgress = std::function<void(const nlohmann::json& event)>;

class Updater {
 public:
  explicit Updater(UpdaterConfig config);
  ~Updater();

  // null when the running version is current; otherwise {handle, version, currentVersion, notes}.
  CommandOutcome check();
  // Downloads and verifies the artifact of `handle`; the verified file waits for `install`.
  CommandOutcome download(const std::string& handle, const UpdateProgress& progress);
  // Installs the downloaded artifact of `handle`.
  CommandOutcome install(const std::string& handle);
  CommandOutcome downloadAndInstall(const std::string& handle, const UpdateProgress& progress);
  // Stops a running download of `handle`; it fails with "更新已取消".
  void cancel(const std::string& handle);
  // Releases the handle (cancelling its download and removing its files).
  void close(const std::string& handle);

 private:
  struct Handle {
    OfferedRelease release;
    std::string artifactPath;  // set once downloaded and verified
    bool busy = false;
    std::atomic<bool> cancelled{false};
    bool closed = false;
  };
  std::shared_ptr<Handle> find(const std::string& id);
  std::optional<std::string> fetchArtifact(Handle& handle, const UpdateProgress& progress, std::string& path);

  UpdaterConfig config_;
  std::optional<MinisignPublicKey> key_;
  std::string keyError_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Handle>> handles_;
};

}  // namespace nivra
