/*
 * Serves factory camera live video from one recorded HLS film: the constructor reads the camera
 * list and loads the first usable playlist under the video root, and session issues access tokens
 * whose hashes and expiry times are kept in a map guarded by a mutex. The address call validates a
 * request and returns a signed playlist URL or an ezopen address. The open API call checks one of
 * those tokens first. live_playlist verifies the HMAC and expiry that signed_live_url put into the
 * URL, then builds a sliding live window over the looped segments from the time since
 * construction.
 */
#include "factory_live.h"

#include "util.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace nivra::demo {

namespace fs = std::filesystem;

namespace {

// Absolute URLs and absolute paths pass unchanged; anything else is joined to the playlist's
// directory, e.g. base "/film/" and "seg0.ts" give "/film/seg0.ts".
std::string resolve_uri(const std::string& base_dir, const std::string& uri) {
  if (uri.find("://") != std::string::npos || (!uri.empty() && uri.front() == '/')) return uri;
  return base_dir + uri;
}

}  // namespace

FactoryLive::FactoryLive(const json& ezviz, const fs::path& vod_root, LiveSettings settings)
    : settings_(settings), started_(Clock::now()) {
  app_key_ = ezviz.value("appKey", std::string{});
  // Missing appKey gets a random value.
  if (app_key_.empty()) app_key_ = random_hex(16);
  cameras_ = ezviz.value("cameras", json::array());
  // The signing key is random per instance, so URLs signed by another instance or an earlier run
  // fail verification in live_playlist.
  signing_key_ = random_hex(32);
  load_source(vod_root);
}

// A missing root or an iteration error leaves segments_ empty, which live_playlist answers with
// 503.
void FactoryLive::load_source(const fs::path& vod_root) {
  std::error_code ec;
  if (!fs::is_directory(vod_root, ec)) return;
  std::vector<fs::path> playlists;
  for (auto it = fs::recursive_directory_iterator(vod_root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && to_lower_ascii(it->path().extension().string()) == ".m3u8") playlists.push_back(it->path());
  }
  // Sorting makes the choice of playlist independent of directory order.
  std::sort(playlists.begin(), playlists.end());
  for (const auto& p : playlists) {
    std::ifstream in(p);
    std::string line;
    double pending = -1;
    std::vector<Segment> segments;
    std::string map_uri;
    double target = 0;
    // Directory of the playlist relative to the root, as a host path ending in '/'; a playlist at
    // the root yields "/" instead of "/./".
    auto rel_dir = "/" + fs::relative(p.parent_path(), vod_root).generic_string();
    if (rel_dir == "/.") rel_dir = "/";
    if (rel_dir.back() != '/') rel_dir.push_back('/');
    while (std::getline(in, line)) {
      line = trim(line);
      if (line.rfind("#EXTINF:", 0) == 0) {
        // atof stops at the comma, so "#EXTINF:4.000,title" gives 4.0.
        pending = std::atof(line.c_str() + 8);
      } else if (line.rfind("#EXT-X-TARGETDURATION:", 0) == 0) {
        target = std::atof(line.c_str() + 22);
      } else if (line.rfind("#EXT-X-MAP:", 0) == 0) {
        std::smatch m;
        static const std::regex uri_attr("URI=\"([^\"]+)\"");
        if (std::regex_search(line, m, uri_attr)) map_uri = resolve_uri(rel_dir, m[1]);
      } else if (!line.empty() && line[0] != '#' && pending > 0) {
        segments.push_back({pending, resolve_uri(rel_dir, line)});
        pending = -1;
      }
    }
    // The first playlist in sorted order with at least one segment wins; later ones are not read.
    if (!segments.empty()) {
      segments_ = std::move(segments);
      map_uri_ = map_uri;
      target_duration_ = target;
      log_line("[live] camera streams loop the recording " + fs::relative(p, vod_root).generic_string());
      return;
    }
  }
}

const json* FactoryLive::find_camera(const std::string& id) const {
  // Ids match after trimming and ignoring ASCII case; the serial-and-channel overload below
  // compares exactly.
  auto wanted = to_lower_ascii(trim(id));
  for (const auto& c : cameras_) {
    if (to_lower_ascii(c.value("id", std::string{})) == wanted) return &c;
  }
  return nullptr;
}

const json* FactoryLive::find_camera(const std::string& serial, int channel) const {
  for (const auto& c : cameras_) {
    if (c.value("deviceSerial", std::string{}) == serial && c.value("cameraNo", 0) == channel) return &c;
  }
  return nullptr;
}

json FactoryLive::session(const Employee&) {
  auto now = Clock::now();
  auto expires = now + settings_.session_ttl;
  // The margin is capped at half the lifetime: with ttl 900 s and margin 300 s, refreshAfter falls
  // 600 s after issue; with ttl 400 s it falls 200 s after.
  auto refresh_after = expires - std::min(settings_.refresh_margin, settings_.session_ttl / 2);
  std::string token = "at." + to_lower_ascii(random_token(24));
  std::replace(token.begin(), token.end(), '_', 'x');
  {
    std::lock_guard lock(mutex_);
    // Expired tokens are purged on each new session, so the map only grows with tokens that are
    // still live.
    for (auto it = tokens_.begin(); it != tokens_.end();) it = it->second < now ? tokens_.erase(it) : std::next(it);
    // Only the hash of the token is stored; token_valid hashes the presented value the same way.
    tokens_[sha256_hex(token)] = expires;
  }
  return json{{"schemaVersion", 1},
              {"provider", "ezviz"},
              {"sdk", {{"appKey", app_key_}, {"accessToken", token}, {"expiresAt", iso8601(expires)},
                       {"refreshAfter", iso8601(refresh_after)}}},
              {"cameras", cameras_},
              {"requestId", "flv_" + random_hex(8)}};
}

bool FactoryLive::token_valid(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(sha256_hex(token));
  return it != tokens_.end() && it->second > Clock::now();
}

std::string FactoryLive::signed_live_url(const std::string& vod_origin, const json& camera, const std::string& quality,
                                         std::int64_t expires) const {
  auto serial = camera.value("deviceSerial", std::string{});
  auto channel = std::to_string(camera.value("cameraNo", 0));
  // The signature covers serial, channel, quality and the expiry text; live_playlist recomputes it
  // from the same four query values, so changing any one of them invalidates the URL.
  auto sig = hmac_sha256_hex(signing_key_, serial + "/" + channel + "/" + quality + "/" + std::to_string(expires));
  return vod_origin + "/live/" + url_encode(serial) + "/" + channel + "/index.m3u8?quality=" + quality +
         "&expires=" + std::to_string(expires) + "&sig=" + sig;
}

std::variant<json, ApiError> FactoryLive::address(const json& body, const std::string& vod_origin,
                                                  const std::string& open_api_origin) {
  auto bad = [](const std::string& code, const std::string& message) {
    return ApiError{400, code, message, false, std::nullopt};
  };
  // Checks run in a fixed order and return at the first failure: schema, camera id, protocol,
  // quality, expiry, mute, then camera existence and status.
  auto schema = body.find("schemaVersion");
  if (schema == body.end() || !schema->is_number_integer() || schema->get<int>() != 1) {
    return bad("unsupported_schema", "工厂直播接口版本不受支持");
  }
  auto id_it = body.find("cameraId");
  if (id_it == body.end() || !id_it->is_string()) return bad("invalid_request", "摄像头标识无效");
  auto camera_id = trim(id_it->get<std::string>());
  // Ids over 256 characters are rejected before any lookup.
  if (camera_id.empty() || camera_id.size() > 256) return bad("invalid_request", "摄像头标识无效");
  std::string protocol = "hls", quality = "fluent";
  if (auto p = body.find("protocol"); p != body.end() && !p->is_null()) {
    if (!p->is_string()) return bad("invalid_request", "直播播放协议无效");
    protocol = to_lower_ascii(trim(p->get<std::string>()));
  }
  // flv, rtmp and ezopen pass this check, but only hls, llhls and ezopen get a URL below; the rest
  // end in unsupported_protocol.
  static const std::vector<std::string> protocols = {"hls", "llhls", "flv", "rtmp", "ezopen"};
  if (std::find(protocols.begin(), protocols.end(), protocol) == protocols.end()) {
    return bad("invalid_request", "直播播放协议无效");
  }
  if (auto q = body.find("quality"); q != body.end() && !q->is_null()) {
    if (!q->is_string()) return bad("invalid_request", "直播清晰度无效");
    quality = q->get<std::string>();
  }
  if (quality != "fluent" && quality != "hd") return bad("invalid_request", "直播清晰度无效");
  int expire_seconds = 300;
  if (auto e = body.find("expireSeconds"); e != body.end() && !e->is_null()) {
    if (!e->is_number_integer()) return bad("invalid_request", "播放地址有效期必须在 30 到 900 秒之间");
    expire_seconds = e->get<int>();
  }
  if (expire_seconds < 30 || expire_seconds > 900) return bad("invalid_request", "播放地址有效期必须在 30 到 900 秒之间");
  // mute is only type-checked; its value does not change the answer.
  if (auto m = body.find("mute"); m != body.end() && !m->is_null() && !m->is_boolean()) {
    return bad("invalid_request", "静音参数无效");
  }

  const json* camera = find_camera(camera_id);
  if (!camera) return ApiError{404, "camera_not_found", "摄像头不存在或已下线", false, std::nullopt};
  if (to_lower_ascii(camera->value("status", std::string{})) == "offline") {
    // Offline cameras answer 409 with retryable set.
    return ApiError{409, "camera_offline", "该通道当前离线，请切换其他通道", true, std::nullopt};
  }
  auto now = Clock::now();
  auto expires = now + std::chrono::seconds(expire_seconds);
  std::string url;
  // hls and llhls both receive the same signed playlist URL.
  if (protocol == "hls" || protocol == "llhls") {
    url = signed_live_url(vod_origin, *camera, quality, epoch_seconds(expires));
  } else if (protocol == "ezopen") {
    auto host = open_api_origin.substr(open_api_origin.find("://") + 3);
    url = "ezopen://" + host + "/" + url_encode(camera->value("deviceSerial", std::string{})) + "/" +
          std::to_string(camera->value("cameraNo", 0)) + (quality == "hd" ? ".hd.live" : ".live");
  } else {
    return ApiError{400, "unsupported_protocol", "该通道暂不支持此播放协议", false, std::nullopt};
  }
  return json{{"schemaVersion", 1},
              {"provider", "ezviz"},
              {"camera", {{"id", camera->value("id", std::string{})},
                          {"title", camera->value("title", std::string{})},
                          {"cameraNo", camera->value("cameraNo", 0)},
                          {"isDefault", camera->value("isDefault", false)}}},
              {"playback", {{"protocol", protocol}, {"url", url}, {"codec", "h264"}, {"expiresAt", iso8601(expires)},
                            {"providerExpireAt", china_local_time(expires)}}},
              {"requestId", "fla_" + random_hex(8)}};
}

void FactoryLive::live_playlist(const httplib::Request& req, httplib::Response& res) {
  auto serial = req.matches[1].str();
  int channel = std::atoi(req.matches[2].str().c_str());
  auto quality = req.get_param_value("quality");
  auto expires_text = req.get_param_value("expires");
  auto sig = req.get_param_value("sig");
  const auto& decoded_serial = serial;  // the route matches the decoded path
  auto expected = hmac_sha256_hex(signing_key_, decoded_serial + "/" + std::to_string(channel) + "/" + quality + "/" + expires_text);
  // The signature is checked before expiry, so an altered expires value fails as invalid_signature
  // rather than playback_expired.
  if (sig.empty() || !constant_time_equal(sig, expected)) {
    send_error(res, 403, "invalid_signature", "播放地址无效，请重新连接");
    return;
  }
  if (std::atoll(expires_text.c_str()) <= epoch_seconds(Clock::now())) {
    send_error(res, 403, "playback_expired", "播放地址已过期，请重新连接");
    return;
  }
  // The path must name a configured camera by exact serial and channel.
  if (!find_camera(decoded_serial, channel)) {
    send_error(res, 404, "camera_not_found", "摄像头不存在或已下线");
    return;
  }
  if (segments_.empty()) {
    send_error(res, 503, "live_source_unavailable", "直播画面暂不可用，请稍后重试");
    return;
  }

  double total = 0;
  for (const auto& s : segments_) total += s.duration;
  const auto n = static_cast<std::int64_t>(segments_.size());
  double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  // Each camera starts at another point of the loop so that the channels do not look identical.
  elapsed += static_cast<double>(channel) * total / 7.0;
  // Worked example with 10 segments of 2 s (total 20) and elapsed 45 s: cycles 2, within 5, and
  // the loop stops at index 2 because the running sum 6 exceeds 5.
  auto cycles = static_cast<std::int64_t>(std::floor(elapsed / total));
  double within = elapsed - static_cast<double>(cycles) * total;
  std::int64_t index = 0;
  for (double acc = 0; index < n; ++index) {
    acc += segments_[static_cast<std::size_t>(index)].duration;
    if (acc > within) break;
  }
  // Continuing the example, current is 2*10+2 = 22, an ever-growing sequence number; the min keeps
  // the index inside the film when rounding leaves within at the very end.
  std::int64_t current = cycles * n + std::min(index, n - 1);
  // The window holds up to four segments, ending at the current one: 19 to 22 in the example.
  std::int64_t first = std::max<std::int64_t>(0, current - 3);
  // Counts the loop boundaries (multiples of n) before the first segment: (19-1)/10 = 1 in the
  // example.
  std::int64_t discontinuities = first == 0 ? 0 : (first - 1) / n;

  double target = target_duration_;
  // The target duration is raised to the longest rounded segment.
  for (const auto& s : segments_) target = std::max(target, std::ceil(s.duration));
  std::ostringstream out;
  // Version 7 is declared only when an EXT-X-MAP line follows.
  out << "#EXTM3U\n#EXT-X-VERSION:" << (map_uri_.empty() ? 3 : 7) << "\n#EXT-X-TARGETDURATION:"
      << static_cast<int>(std::ceil(target)) << "\n#EXT-X-MEDIA-SEQUENCE:" << first
      << "\n#EXT-X-DISCONTINUITY-SEQUENCE:" << discontinuities << "\n";
  if (!map_uri_.empty()) out << "#EXT-X-MAP:URI=\"" << map_uri_ << "\"\n";
  for (auto g = first; g <= current; ++g) {
    const auto& seg = segments_[static_cast<std::size_t>(g % n)];
    // Each wrap back to the film's start is marked as a discontinuity, e.g. before sequence 20.
    if (g > 0 && g % n == 0) out << "#EXT-X-DISCONTINUITY\n";
    char dur[32];
    std::snprintf(dur, sizeof dur, "%.3f", seg.duration);
    out << "#EXTINF:" << dur << ",\n" << seg.uri << "\n";
  }
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  res.set_content(out.str(), "application/vnd.apple.mpegurl");
}

// Vendor-style answers: HTTP status is always 200 and the outcome is the string code in the body.
void FactoryLive::open_api_address(const httplib::Request& req, httplib::Response& res, const std::string& vod_origin) {
  auto answer = [&](const std::string& code, const std::string& msg, json data = nullptr) {
    json body = {{"code", code}, {"msg", msg}};
    if (!data.is_null()) body["data"] = data;
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json; charset=utf-8");
  };
  auto token = req.get_param_value("accessToken");
  if (token.empty()) return answer("10001", "参数错误：accessToken 为空");
  if (!token_valid(token)) return answer("10002", "accessToken异常或过期");
  auto serial = req.get_param_value("deviceSerial");
  // channelNo defaults to 1; the camera lookup is exact on serial and channel.
  int channel = req.has_param("channelNo") ? std::atoi(req.get_param_value("channelNo").c_str()) : 1;
  const json* camera = find_camera(serial, channel);
  if (!camera) return answer("20002", "设备不存在");
  if (to_lower_ascii(camera->value("status", std::string{})) == "offline") return answer("20007", "设备不在线");
  // Protocol "1" (the default) gives an ezopen address and "2" a signed HLS URL; any other value
  // answers 60018.
  auto protocol = req.has_param("protocol") ? req.get_param_value("protocol") : "1";
  // quality "1" means hd; anything else, including absence, means fluent.
  auto quality = req.get_param_value("quality") == "1" ? "hd" : "fluent";
  int expire = req.has_param("expireTime") ? std::atoi(req.get_param_value("expireTime").c_str()) : 300;
  // This call allows up to 86400 s, where address allows 900 s.
  if (expire < 30 || expire > 86400) return answer("10001", "参数错误：expireTime 超出范围");
  auto expires = Clock::now() + std::chrono::seconds(expire);
  std::string url;
  if (protocol == "2") {
    url = signed_live_url(vod_origin, *camera, quality, epoch_seconds(expires));
  } else if (protocol == "1") {
    auto host = req.get_header_value("Host");
    url = "ezopen://" + (host.empty() ? std::string("127.0.0.1") : host) + "/" + url_encode(serial) + "/" +
          std::to_string(channel) + (std::string(quality) == "hd" ? ".hd.live" : ".live");
  } else {
    return answer("60018", "该设备不支持此取流协议");
  }
  answer("200", "Operation succeeded",
         {{"id", random_hex(16)}, {"url", url}, {"expireTime", china_local_time(expires)}});
}

}  // namespace nivra::demo
