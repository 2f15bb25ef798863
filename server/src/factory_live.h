// Factory live: sessions with EZVIZ-style SDK credentials, playback addresses per camera, a live
// HLS window on the video host built from a recorded film, and the camera vendor's address call.
#pragma once

#include "accounts.h"
#include "http_common.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace nivra::demo {

struct LiveSettings {
  std::chrono::seconds session_ttl{900};
  std::chrono::seconds refresh_margin{300};  // refreshAfter lies this long before expiry
};

class FactoryLive {
 public:
  FactoryLive(const json& ezviz, const std::filesystem::path& vod_root, LiveSettings settings);

  json session(const Employee& employee);
  std::variant<json, ApiError> address(const json& body, const std::string& vod_origin,
                                       const std::string& open_api_origin);

  // GET /live/{serial}/{channel}/index.m3u8 on the video host.
  void live_playlist(const httplib::Request& req, httplib::Response& res);
  // POST /api/lapp/v2/live/address/get on the camera vendor's open API stand-in.
  void open_api_address(const httplib::Request& req, httplib::Response& res, const std::string& vod_origin);

  const json& cameras() const { return cameras_; }

 private:
  struct Segment {
    double duration = 0;
    std::string uri;  // absolute path on the video host, or an absolute URL
  };
  const json* find_camera(const std::string& id) const;
  const json* find_camera(const std::string& serial, int channel) const;
  std::string signed_live_url(const std::string& vod_origin, const json& camera, const std::string& quality,
                              std::int64_t expires) const;
  bool token_valid(const std::string& token);
  void load_source(const std::filesystem::path& vod_root);

  LiveSettings settings_;
  std::string app_key_;
  json cameras_;
  std::string signing_key_;
  std::mutex mutex_;
  std::map<std::string, TimePoint> tokens_;  // key: SHA-256 of the EZVIZ access token
  std::vector<Segment> segments_;
  std::string map_uri_;
  double target_duration_ = 0;
  TimePoint started_;
};

}  // namespace nivra::demo
