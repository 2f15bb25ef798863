/*
 * Serves a desktop update channel from a folder holding releases.json, the release files and their
 * ".minisig" signatures. feed answers a version check with the best matching release for the
 * client's target and architecture, and artifact serves the release files. Both read the current
 * Mode under the mutex on each request. The admin routes can change the mode at any time, so
 * consecutive requests may see different modes. kModes links the mode names used by the admin API
 * to the enum values.
 */
#include "updates.h"

#include "static_files.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <sstream>

namespace nivra::demo {

namespace fs = std::filesystem;

namespace {

// One table serves both directions: the admin PUT looks names up here and mode_name maps values
// back.
constexpr std::array<std::pair<const char*, UpdateChannel::Mode>, 5> kModes{{
    {"normal", UpdateChannel::Mode::Normal},
    {"none", UpdateChannel::Mode::None},
    {"tampered", UpdateChannel::Mode::Tampered},
    {"older", UpdateChannel::Mode::Older},
    {"mismatched", UpdateChannel::Mode::Mismatched},
}};

std::string mode_name(UpdateChannel::Mode mode) {
  for (const auto& [name, value] : kModes) {
    if (value == mode) return name;
  }
  // Reached only for a value missing from kModes.
  return "normal";
}

// MAJOR.MINOR.PATCH of a version; releases of the demo channel carry no pre-release part.
std::optional<std::array<long, 3>> version_core(const std::string& text) {
  std::array<long, 3> parts{};
  std::istringstream in(text);
  char dot1 = 0, dot2 = 0;
  // Stream extraction reads number, dot, number, dot, number. "1.2.3" gives {1,2,3}, "1.2" fails,
  // and any text after the third number is not examined.
  if (!(in >> parts[0] >> dot1 >> parts[1] >> dot2 >> parts[2]) || dot1 != '.' || dot2 != '.') return std::nullopt;
  return parts;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
  // NUL, and returns the length without the NUL. For example, 64 bytes reserve 89 characters and
  // keep 88.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool plain_name(const std::string& name) {
  // Allows only letters, digits, dot, dash and underscore, with no leading dot, so a name cannot
  // hold a slash or be "." or "..".
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

UpdateChannel::Mode UpdateChannel::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

void UpdateChannel::set_mode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

void UpdateChannel::mount(Routes& routes, const std::string& cdn_origin) {
  routes.get("/nivra/desktop/update/([^/]+)/([^/]+)/([^/]+)",
             [this, cdn_origin](const httplib::Request& req, httplib::Response& res) { feed(req, res, cdn_origin); });
  routes.get("/nivra/desktop/releases/([^/]+)",
             [this](const httplib::Request& req, httplib::Response& res) { artifact(req, res); });
}

void UpdateChannel::mount_admin(Routes& routes) {
  routes.put("/admin/updates", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = json_object_body(req, res);
    if (!body) return;
    // A missing "mode" gives an empty name, which matches no entry and ends in the 400 answer.
    const auto requested = body->value("mode", std::string());
    for (const auto& [name, value] : kModes) {
      if (requested == name) {
        set_mode(value);
        return send_json(res, 200, {{"mode", name}});
      }
    }
    send_error(res, 400, "invalid_request", "mode 只能是 normal、none、tampered、older 或 mismatched");
  });
  routes.get("/admin/updates", [this](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, {{"mode", mode_name(mode())}});
  });
}

void UpdateChannel::feed(const httplib::Request& req, httplib::Response& res, const std::string& cdn_origin) const {
  res.set_header("Cache-Control", "no-store");
  // The three captures of the feed route: target, architecture and the client's current version.
  const std::string target = req.matches[1], arch = req.matches[2], current_text = req.matches[3];
  const auto current = version_core(current_text);
  if (!current) return send_error(res, 400, "invalid_version", "版本号无效");
  const Mode mode = this->mode();
  const auto index_text = read_file(folder_ / "releases.json");
  // Mode None and a missing index both answer 204, which means no update.
  if (mode == Mode::None || !index_text) {
    res.status = 204;
    return;
  }
  // Parsing without exceptions yields a discarded value on bad JSON. That value is not an object,
  // so a broken index behaves like one with no releases.
  const json index = json::parse(*index_text, nullptr, false);
  const json releases = index.is_object() ? index.value("releases", json::array()) : json::array();
  const json* chosen = nullptr;
  std::array<long, 3> chosen_version{};
  for (const auto& release : releases) {
    if (release.value("target", "") != target || release.value("arch", "") != arch) continue;
    const auto version = version_core(release.value("version", ""));
    if (!version) continue;
    // Arrays compare element by element, so versions order numerically by major, minor, then
    // patch. With current 1.2.0 and releases 1.1.0, 1.3.0 and 2.0.0, Older picks 1.1.0 and every
    // other mode picks 2.0.0. An equal version never qualifies.
    const bool wanted = mode == Mode::Older ? *version < *current : *version > *current;
    if (wanted && (!chosen || *version > chosen_version)) {
      // The pointer aims into `releases`, which stays alive until the function returns.
      chosen = &release;
      chosen_version = *version;
    }
  }
  if (!chosen) {
    res.status = 204;
    return;
  }
  const std::string file = chosen->value("file", "");
  // The signature is read only for a plain name, which keeps the index's file value inside the
  // folder. A missing signature or an unreadable size gives 500.
  const auto signature = plain_name(file) ? read_file(folder_ / (file + ".minisig")) : std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(folder_ / file, ec);
  if (!signature || ec) return send_error(res, 500, "release_unavailable", "发布文件缺失");
  std::string version = chosen->value("version", "");
  // Mismatched advertises the next major version, e.g. 2.0.0 becomes "3.0.0", while the url and
  // signature still belong to the 2.0.0 file.
  if (mode == Mode::Mismatched) version = std::to_string(chosen_version[0] + 1) + ".0.0";
  send_json(res, 200,
            {{"version", version},
             {"notes", chosen->value("notes", "")},
             {"pubDate", chosen->value("pubDate", "")},
             {"url", cdn_origin + "/nivra/desktop/releases/" + file},
             {"size", size},
             {"signature", base64(*signature)}});
}

void UpdateChannel::artifact(const httplib::Request& req, httplib::Response& res) const {
  const std::string file = req.matches[1];
  // Signatures and the index are never served as artifacts, and plain_name keeps the name to a
  // single file inside the folder.
  if (!plain_name(file) || file.ends_with(".minisig") || file == "releases.json") {
    return send_error(res, 404, "not_found", "文件不存在");
  }
  if (mode() != Mode::Tampered) {
    FileAnswer answer;
    answer.content_type = "application/gzip";
    answer.cache_control = "no-store";
    // Outside Tampered the file gets conditional and range support. Stripping the route prefix
    // leaves "/" plus the file name for resolve_under.
    return serve_static(req, res, folder_, answer, "/nivra/desktop/releases");
  }
  // Tampered reads the whole file into memory and flips the lowest bit of its middle byte, e.g.
  // byte 5 of a 10-byte file. The size stays the same, but the content no longer matches the
  // signature. No ranges or conditional answers apply on this path.
  auto bytes = read_file(folder_ / file);
  if (!bytes || bytes->empty()) return send_error(res, 404, "not_found", "文件不存在");
  (*bytes)[bytes->size() / 2] ^= 0x01;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(*bytes), "application/gzip");
}

}  // namespace nivra::demo
