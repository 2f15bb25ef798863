#include "core/updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/download_http.h"
#include "core/json_strict.h"
#include "core/text.h"

namespace nivra {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFeedLimit = 64 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// The release description: 200 with a JSON body, or 204 when the running version is current.
class FeedReader : public HttpDownloadHandler {
 public:
  std::optional<std::string> onHead(const HttpDownloadHead& head) override {
    status = head.status;
    if (status != 200 && status != 204) return "更新服务返回了 HTTP " + std::to_string(status);
    return std::nullopt;
  }
  std::optional<std::string> onBody(const char* data, std::size_t size) override {
    if (body.size() + size > kFeedLimit) return std::string("更新服务的发布说明过大");
    body.append(data, size);
    return std::nullopt;
  }
  long status = 0;
  std::string body;
};

// Streams the artifact into a file, counting and hashing it, never past the signed size.
class ArtifactWriter : public HttpDownloadHandler {
 public:
  ArtifactWriter(std::ofstream& file, std::uint64_t expected, const std::atomic<bool>& cancelled,
                 const UpdateProgress& progress)
      : file_(file), expected_(expected), cancelled_(cancelled), progress_(progress) {}

  std::optional<std::string> onHead(const HttpDownloadHead& head) override {
    if (head.status != 200) return "下载安装包失败：服务器返回 HTTP " + std::to_string(head.status);
    if (head.contentLength && *head.contentLength != expected_) return std::string("安装包大小与签名数据不一致");
    if (progress_) progress_(json{{"event", "Started"}, {"contentLength", expected_}});
    lastReport_ = Clock::now();
    return std::nullopt;
  }

  std::optional<std::string> onBody(const char* data, std::size_t size) override {
    if (cancelled_) return std::string("更新已取消");
    if (received_ + size > expected_) return std::string("安装包大于签名数据所述");
    file_.write(data, static_cast<std::streamsize>(size));
    if (!file_) return std::string("无法保存下载的安装包");
    digest.update(data, size);
    received_ += size;
    unreported_ += size;
    if (Clock::now() - lastReport_ >= kProgressInterval || received_ == expected_) flush();
    return std::nullopt;
  }

  // Progress not yet reported goes out as one event (so the counts always add up).
  void flush() {
    if (unreported_ == 0) return;
    if (progress_) progress_(json{{"event", "Progress"}, {"chunkLength", unreported_}});
    unreported_ = 0;
    lastReport_ = Clock::now();
  }

  std::uint64_t received() const { return received_; }
  MinisignDigest digest;

 private:
  std::ofstream& file_;
  std::uint64_t expected_;
  const std::atomic<bool>& cancelled_;
  const UpdateProgress& progress_;
  std::uint64_t received_ = 0;
  std::uint64_t unreported_ = 0;
  Clock::time_point lastReport_;
};

}  // namespace

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
  if (config_.publicKey.empty()) {
    keyError_ = "此版本没有配置更新签名公钥";
  } else {
    key_ = parseMinisignPublicKey(config_.publicKey, keyError_);
  }
}

Updater::~Updater() {
  std::lock_guard lock(mutex_);
  for (auto& [id, handle] : handles_) {
    if (!handle->busy && !handle->artifactPath.empty()) ::unlink(handle->artifactPath.c_str());
  }
}

std::shared_ptr<Updater::Handle> Updater::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(id);
  return it == handles_.end() ? nullptr : it->second;
}

CommandOutcome Updater::check() {
  if (!key_) return CommandOutcome::failure("无法检查更新：" + keyError_);
  FeedReader reader;
  HttpDownloadOptions options;
  options.url = updateFeedUrl(config_.contentCdnOrigin, config_.target, config_.arch, config_.currentVersion);
  options.userAgent = config_.userAgent;
  options.trustedCertificatePem = config_.trustedCertificatePem;
  options.connectTimeoutSeconds = std::min(10L, config_.checkTimeoutSeconds);
  options.wholeRequestTimeoutSeconds = config_.checkTimeoutSeconds;
  const auto result = performHttpDownload(options, reader);
  if (result.outcome != HttpDownloadResult::Outcome::Complete) {
    return CommandOutcome::failure("无法检查更新：" + result.error);
  }
  if (reader.status == 204) return CommandOutcome::success(nullptr);
  std::string error;
  const auto description = parseStrictJson(reader.body, error);
  if (!description) return CommandOutcome::failure("无法检查更新：发布说明不是有效的 JSON（" + error + "）");
  const ReleaseRules rules{*key_, config_.contentCdnOrigin, config_.target, config_.arch, config_.currentVersion};
  auto release = checkOfferedRelease(*description, rules, error);
  if (!release) return CommandOutcome::failure(error);

  auto handle = std::make_shared<Handle>();
  handle->release = std::move(*release);
  const std::string id = randomHex(16);
  json answer{{"handle", id},
              {"version", handle->release.version},
              {"currentVersion", config_.currentVersion},
              {"notes", handle->release.notes}};
  std::lock_guard lock(mutex_);
  handles_[id] = std::move(handle);
  return CommandOutcome::success(std::move(answer));
}

std::optional<std::string> Updater::fetchArtifact(Handle& handle, const UpdateProgress& progress, std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(config_.downloadDirectory, ec);
  std::string temporary = config_.downloadDirectory + "/artifact-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::string("无法保存下载的安装包");
  ::close(fd);
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  ArtifactWriter writer(file, handle.release.size, handle.cancelled, progress);
  HttpDownloadOptions options;
  options.url = handle.release.url;
  options.userAgent = config_.userAgent;
  options.trustedCertificatePem = config_.trustedCertificatePem;
  options.wholeRequestTimeoutSeconds = config_.downloadTimeoutSeconds;
  const auto result = performHttpDownload(options, writer);
  writer.flush();
  file.close();
  auto fail = [&temporary](std::string text) {
    ::unlink(temporary.c_str());
    return std::optional<std::string>(std::move(text));
  };
  if (result.outcome == HttpDownloadResult::Outcome::HandlerFailed) return fail(result.error);
  if (result.outcome != HttpDownloadResult::Outcome::Complete) return fail("下载安装包失败：" + result.error);
  if (!file) return fail("无法保存下载的安装包");
  if (const auto bad = checkDownloadedSize(handle.release, writer.received())) return fail(*bad);

  std::optional<std::string> bad;
  if (handle.release.signature.prehashed) {
    const auto digest = writer.digest.finish();
    bad = verifyMinisign(*key_, handle.release.signature, &digest, {});
  } else {
    // The legacy form signs the file itself; the size is bounded by the signed size.
    const auto bytes = readWholeFile(temporary);
    bad = bytes ? verifyMinisign(*key_, handle.release.signature, nullptr, *bytes)
                : std::optional<std::string>("the downloaded file cannot be read");
  }
  if (bad) return fail("更新被拒绝：安装包签名无效（" + *bad + "）");
  if (progress) progress(json{{"event", "Finished"}});
  path = temporary;
  return std::nullopt;
}

CommandOutcome Updater::download(const std::string& id, const UpdateProgress& progress) {
  const auto handle = find(id);
  if (!handle) return CommandOutcome::failure("更新句柄无效或已关闭");
  {
    std::lock_guard lock(mutex_);
    if (handle->busy) return CommandOutcome::failure("这个更新正在下载或安装");
    handle->busy = true;
    handle->cancelled = false;
  }
  std::optional<std::string> error;
  std::string path;
  if (handle->artifactPath.empty()) {
    error = fetchArtifact(*handle, progress, path);
  } else if (progress) {
    progress(json{{"event", "Started"}, {"contentLength", handle->release.size}});
    progress(json{{"event", "Progress"}, {"chunkLength", handle->release.size}});
    progress(json{{"event", "Finished"}});
  }
  std::lock_guard lock(mutex_);
  handle->busy = false;
  if (!path.empty()) {
    if (handle->closed) ::unlink(path.c_str());
    else handle->artifactPath = path;
  }
  if (error) return CommandOutcome::failure(*error);
  return CommandOutcome::success(nullptr);
}

CommandOutcome Updater::install(const std::string& id) {
  const auto handle = find(id);
  if (!handle) return CommandOutcome::failure("更新句柄无效或已关闭");
  std::string artifact;
  {
    std::lock_guard lock(mutex_);
    if (handle->busy) return CommandOutcome::failure("这个更新正在下载或安装");
    if (handle->artifactPath.empty()) return CommandOutcome::failure("无法安装更新：安装包尚未下载");
    handle->busy = true;
    artifact = handle->artifactPath;
  }
  const auto error = installExecutable(artifact, config_.install, handle->release.version, config_.installOptions);
  std::lock_guard lock(mutex_);
  handle->busy = false;
  if (error) return CommandOutcome::failure(*error);
  ::unlink(artifact.c_str());
  handle->artifactPath.clear();
  return CommandOutcome::success(nullptr);
}

CommandOutcome Updater::downloadAndInstall(const std::string& id, const UpdateProgress& progress) {
  auto downloaded = download(id, progress);
  if (!downloaded.ok) return downloaded;
  return install(id);
}

void Updater::cancel(const std::string& id) {
  if (const auto handle = find(id)) handle->cancelled = true;
}

void Updater::close(const std::string& id) {
  std::shared_ptr<Handle> handle;
  {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(id);
    if (it == handles_.end()) return;
    handle = it->second;
    handles_.erase(it);
    handle->closed = true;
    handle->cancelled = true;
    if (!handle->busy && !handle->artifactPath.empty()) {
      ::unlink(handle->artifactPath.c_str());
      handle->artifactPath.clear();
    }
  }
}

}  // namespace nivra
