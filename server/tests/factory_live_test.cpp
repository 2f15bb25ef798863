// Factory live: sessions with camera-vendor credentials, playback addresses, the live playlist on
// the video host and the vendor's own address call.
#include "test_support.h"

#include <gtest/gtest.h>

#include <ctime>

namespace nivra::demo::test {

namespace {

std::time_t parse_iso(const std::string& text) {
  std::tm tm{};
  strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  return timegm(&tm);
}

}  // namespace

class FactoryLiveApi : public ::testing::Test {
 protected:
  json post(const std::string& what, const json& body, int expected_status) {
    auto client = server_.api();
    auto res = client.Post(("/app/v1/nivra/factory-live/" + what).c_str(), server_.bearer(token_), body.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, expected_status) << what << " " << body.dump() << " -> " << res->body;
    return parse_body(res);
  }
  TestServer server_;
  std::string token_ = server_.login("13800000001")["accessToken"];
};

TEST_F(FactoryLiveApi, SessionCarriesCredentialsAndCameras) {
  auto session = post("session", {{"schemaVersion", 1}}, 200);
  EXPECT_EQ(session["schemaVersion"], 1);
  EXPECT_EQ(session["provider"], "ezviz");
  EXPECT_FALSE(session["sdk"]["appKey"].get<std::string>().empty());
  EXPECT_EQ(session["sdk"]["accessToken"].get<std::string>().rfind("at.", 0), 0u);
  auto now = std::time(nullptr);
  auto expires = parse_iso(session["sdk"]["expiresAt"]);
  auto refresh_after = parse_iso(session["sdk"]["refreshAfter"]);
  EXPECT_GT(expires, now + 30);
  EXPECT_LE(refresh_after, expires);
  EXPECT_GT(refresh_after, now);
  std::set<int> channels;
  int defaults = 0;
  for (const auto& c : session["cameras"]) {
    channels.insert(c["cameraNo"].get<int>());
    defaults += c["isDefault"].get<bool>() ? 1 : 0;
    for (const char* key : {"id", "deviceSerial", "title", "deviceName", "status", "encryption"}) EXPECT_TRUE(c.contains(key));
  }
  EXPECT_EQ(channels, (std::set<int>{1, 3, 6, 8}));
  EXPECT_EQ(defaults, 1);

  post("session", json::object(), 400);
  post("session", {{"schemaVersion", 2}}, 400);
  auto other = server_.login("13800000005");  // no factory-live permission
  auto client = server_.api();
  auto denied = client.Post("/app/v1/nivra/factory-live/session", server_.bearer(other["accessToken"]),
                            json{{"schemaVersion", 1}}.dump(), "application/json");
  EXPECT_EQ(denied->status, 403);
}

TEST_F(FactoryLiveApi, AddressesPerCamera) {
  struct Case {
    json body;
    int status;
    std::string code_or_scheme;  // error code, or the scheme of the playback URL
  };
  const std::vector<Case> cases = {
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-03"}}, 200, "https://"},
      {{{"schemaVersion", 1}, {"cameraId", " FACTORY-CAM-06 "}, {"protocol", "hls"}, {"quality", "hd"}, {"expireSeconds", 900}, {"mute", true}}, 200, "https://"},
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-06"}, {"protocol", "ezopen"}}, 200, "ezopen://"},
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-06"}, {"protocol", "rtmp"}}, 400, "unsupported_protocol"},
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-06"}, {"protocol", "dash"}}, 400, "invalid_request"},
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-06"}, {"expireSeconds", 29}}, 400, "invalid_request"},
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-06"}, {"quality", "4k"}}, 400, "invalid_request"},
      {{{"schemaVersion", 1}, {"cameraId", ""}}, 400, "invalid_request"},
      {{{"cameraId", "factory-cam-06"}}, 400, "unsupported_schema"},
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-99"}}, 404, "camera_not_found"},
      {{{"schemaVersion", 1}, {"cameraId", "factory-cam-08"}}, 409, "camera_offline"},
  };
  for (const auto& c : cases) {
    auto body = post("address", c.body, c.status);
    if (c.status != 200) {
      EXPECT_EQ(body["error"]["code"], c.code_or_scheme) << c.body.dump();
      continue;
    }
    EXPECT_EQ(body["schemaVersion"], 1);
    EXPECT_EQ(body["provider"], "ezviz");
    EXPECT_EQ(trim(to_lower_ascii(c.body["cameraId"].get<std::string>())), body["camera"]["id"]);
    std::string url = body["playback"]["url"];
    EXPECT_EQ(url.rfind(c.code_or_scheme, 0), 0u) << url;
    EXPECT_GT(parse_iso(body["playback"]["expiresAt"]), std::time(nullptr));
    EXPECT_FALSE(body["playback"]["providerExpireAt"].get<std::string>().empty());
  }
}

TEST_F(FactoryLiveApi, LivePlaylistNeedsItsSignature) {
  auto address = post("address", {{"schemaVersion", 1}, {"cameraId", "factory-cam-03"}}, 200);
  std::string url = address["playback"]["url"];
  auto vod_origin = server_.origin("videoOnDemand");
  ASSERT_EQ(url.rfind(vod_origin + "/live/", 0), 0u) << url;
  auto path = url.substr(vod_origin.size());
  auto vod = server_.https("videoOnDemand");
  auto playlist = vod->Get(path.c_str());
  ASSERT_EQ(playlist->status, 200);
  EXPECT_EQ(playlist->get_header_value("Content-Type"), "application/vnd.apple.mpegurl");
  EXPECT_NE(playlist->body.find("#EXT-X-MEDIA-SEQUENCE:"), std::string::npos);
  EXPECT_EQ(playlist->body.find("#EXT-X-ENDLIST"), std::string::npos);
  // Every segment the window names exists on the video host.
  std::istringstream lines(playlist->body);
  std::string line;
  int segments = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++segments;
    EXPECT_EQ(vod->Get(line.c_str())->status, 200) << line;
  }
  EXPECT_GE(segments, 1);

  auto tampered = path;
  tampered.replace(tampered.find("/3/"), 3, "/1/");
  auto refused = vod->Get(tampered.c_str());
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(error_code(refused), "invalid_signature");
}

TEST_F(FactoryLiveApi, VendorAddressCallAcceptsOnlySessionTokens) {
  auto session = post("session", {{"schemaVersion", 1}}, 200);
  auto open = server_.https("ezvizOpenApi");
  httplib::Params params{{"accessToken", session["sdk"]["accessToken"]}, {"deviceSerial", "NV2026F0001"},
                         {"channelNo", "3"}, {"protocol", "2"}};
  auto ok = parse_body(open->Post("/api/lapp/v2/live/address/get", params));
  EXPECT_EQ(ok["code"], "200");
  EXPECT_EQ(ok["data"]["url"].get<std::string>().rfind(server_.origin("videoOnDemand") + "/live/", 0), 0u);
  params.erase("accessToken");
  params.emplace("accessToken", "at.not-issued");
  EXPECT_EQ(parse_body(open->Post("/api/lapp/v2/live/address/get", params))["code"], "10002");
}

TEST_F(FactoryLiveApi, AdminSwitchFailsOnlyTheNextCall) {
  auto admin = server_.admin();
  for (const char* what : {"session", "address"}) {
    std::string key = std::string(what) == "session" ? "factoryLiveSessionFailure" : "factoryLiveAddressFailure";
    ASSERT_EQ(admin.Put("/admin/faults", json{{key, true}}.dump(), "application/json")->status, 200);
    json body = {{"schemaVersion", 1}, {"cameraId", "factory-cam-03"}};
    auto failed = post(what, body, 503);
    EXPECT_EQ(failed["error"]["code"], "factory_live_unavailable");
    post(what, body, 200);
  }
  auto state = parse_body(admin.Get("/admin/state"));
  EXPECT_EQ(state["faults"]["factoryLiveSessionFailure"], false);
  EXPECT_EQ(state["faults"]["factoryLiveAddressFailure"], false);
}

TEST_F(FactoryLiveApi, OneShowcaseChannelStaysOffline) {
  post("address", {{"schemaVersion", 1}, {"cameraId", "factory-cam-01"}}, 409);
}

}  // namespace nivra::demo::test
