// The update channel of the content CDN: the release description under
// /nivra/desktop/update/{target}/{arch}/{current_version} and the signed artifacts under
// /nivra/desktop/releases/, read from a folder of releases made by scripts/demo-release.sh.
// Admin controls switch the channel to the faults a client must refuse.
#pragma once

#include "http_common.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace nivra::demo {

class UpdateChannel {
 public:
  // normal: the newest release above the client's version (204 when there is none);
  // none: always 204; tampered: as normal, but the artifact arrives with one byte changed;
  // older: the newest correctly signed release below the client's version;
  // mismatched: as normal, but the description names another version than the signature.
  enum class Mode { Normal, None, Tampered, Older, Mismatched };

  explicit UpdateChannel(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void mount(Routes& cdn_routes, const std::string& cdn_origin);
  void mount_admin(Routes& admin_routes);

  Mode mode() const;
  void set_mode(Mode mode);

 private:
  void feed(const httplib::Request& req, httplib::Response& res, const std::string& cdn_origin) const;
  void artifact(const httplib::Request& req, httplib::Response& res) const;

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  Mode mode_ = Mode::Normal;
};

}  // namespace nivra::demo
