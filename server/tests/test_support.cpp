#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace nivra::demo::test {

fs::path source_dir() { return fs::path(NIVRA_DEMO_SERVER_SOURCE_DIR); }
fs::path fixture_content() { return source_dir() / "tests" / "fixtures" / "demo-content"; }

TempDir::TempDir() {
  std::random_device rd;
  auto base = fs::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("nivra-demo-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

const fs::path& cert_dir() {
  static TempDir dir;
  static bool made = [] {
    auto command = "sh '" + (source_dir() / "make-cert.sh").string() + "' '" + dir.path().string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make-cert.sh failed");
    return true;
  }();
  (void)made;
  return dir.path();
}

}  // namespace

const fs::path& test_cert() {
  static fs::path p = cert_dir() / "demo-cert.pem";
  return p;
}

const fs::path& test_key() {
  static fs::path p = cert_dir() / "demo-key.pem";
  return p;
}

fs::path write_test_profile(const fs::path& dir) {
  json origins = json::object();
  origins["appApi"] = "http://127.0.0.1:0";
  for (const char* role : {"contentCdn", "videoOnDemand", "makerSite", "brandSite", "partnerSite", "threeVjiaLayoutEditor",
                           "threeVjiaXrWorkspace", "threeVjiaSignIn", "kujialeSite", "kujialeCloud", "ezvizPlayerStatic",
                           "ezvizOpenApi", "documentStorage"}) {
    origins[role] = "https://127.0.0.1:0";
  }
  json profile = {{"profile", "test"}, {"origins", origins}, {"domains", {{"ezvizMain", {"https://127.0.0.1:0"}}}}};
  auto path = dir / "profile.json";
  std::ofstream(path) << profile.dump(2);
  return path;
}

TestServer::TestServer(TestServerOptions options) {
  content_ = fixture_content();
  if (options.copy_content) {
    content_ = temp_.path() / "content";
    fs::copy(fixture_content(), content_, fs::copy_options::recursive);
  }
  ServerOptions o;
  o.profile = write_test_profile(temp_.path());
  o.content = content_;
  o.cert = test_cert();
  o.key = test_key();
  o.sites = source_dir() / "sites";
  o.accounts = source_dir() / "data" / "demo-accounts.json";
  o.admin_port = 0;
  o.admin_token = "test-admin-token-0123456789";
  o.auth.sms_interval = std::chrono::seconds(0);
  o.pacing.retrieve = std::chrono::milliseconds(5);
  o.pacing.think = std::chrono::milliseconds(120);
  o.pacing.delta = std::chrono::milliseconds(1);
  o.pacing.heartbeat = std::chrono::milliseconds(40);
  o.sms_sink = [this](const std::string& mobile, const std::string& code, std::chrono::seconds) {
    std::lock_guard lock(sms_mutex_);
    if (!code.empty()) sms_[mobile] = code;
  };
  if (options.adjust) options.adjust(o);
  server_ = std::make_unique<DemoServer>(o);
  server_->start();
}

TestServer::~TestServer() { server_->stop(); }

httplib::Client TestServer::api() const {
  httplib::Client client(origin("appApi"));
  client.set_read_timeout(20);
  return client;
}

std::unique_ptr<httplib::SSLClient> TestServer::https(const std::string& role) const {
  auto o = origin(role);
  auto port = std::stoi(o.substr(o.rfind(':') + 1));
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  client->set_ca_cert_path(test_cert().c_str());
  client->enable_server_certificate_verification(true);
  client->set_read_timeout(20);
  return client;
}

httplib::Client TestServer::admin() const {
  httplib::Client client(server_->admin_origin());
  client.set_bearer_token_auth(server_->admin_token().c_str());
  return client;
}

std::optional<std::string> TestServer::sms_code(const std::string& mobile) const {
  std::lock_guard lock(sms_mutex_);
  auto it = sms_.find(mobile);
  if (it == sms_.end()) return std::nullopt;
  return it->second;
}

json TestServer::login(const std::string& mobile) {
  auto client = api();
  auto sent = client.Post("/app/v1/nivra/auth/sms-code", json{{"mobile", mobile}}.dump(), "application/json");
  if (!sent || sent->status != 200) throw std::runtime_error("sms-code failed for " + mobile);
  auto code = sms_code(mobile);
  if (!code) throw std::runtime_error("no SMS code for " + mobile);
  auto res = client.Post("/app/v1/nivra/auth/login", json{{"mobile", mobile}, {"code", *code}}.dump(), "application/json");
  if (!res || res->status != 200) throw std::runtime_error("login failed for " + mobile);
  return json::parse(res->body);
}

httplib::Headers TestServer::bearer(const std::string& token) const { return {{"Authorization", "Bearer " + token}}; }

json parse_body(const httplib::Result& result) {
  if (!result) return json();
  return json::parse(result->body, nullptr, false);
}

std::string error_code(const httplib::Result& result) {
  auto body = parse_body(result);
  if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return "<no error object>";
  const auto& error = body["error"];
  if (!error.contains("message") || !error["message"].is_string() || error["message"].get<std::string>().empty() ||
      !error.contains("retryable") || !error["retryable"].is_boolean()) {
    return "<incomplete error object>";
  }
  if (body.value("code", std::string()) != error.value("code", std::string("?"))) return "<top-level code differs>";
  return error.value("code", std::string());
}

std::vector<SseEvent> SseReader::feed(const std::string& bytes) {
  std::vector<SseEvent> out;
  buffer_ += bytes;
  std::size_t pos;
  while ((pos = buffer_.find('\n')) != std::string::npos) {
    auto text = buffer_.substr(0, pos);
    buffer_.erase(0, pos + 1);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line(std::move(text), out);
  }
  return out;
}

std::vector<SseEvent> SseReader::finish() {
  std::vector<SseEvent> out;
  if (!buffer_.empty()) line(std::move(buffer_), out);
  buffer_.clear();
  line("", out);
  return out;
}

void SseReader::line(std::string text, std::vector<SseEvent>& out) {
  if (first_line_ && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  first_line_ = false;
  if (text.empty()) {
    if (!data_.empty()) {
      std::string data;
      for (std::size_t i = 0; i < data_.size(); ++i) data += (i ? "\n" : "") + data_[i];
      out.push_back({name_.empty() ? "message" : name_, data});
    }
    name_.clear();
    data_.clear();
    return;
  }
  if (text[0] == ':') {
    ++comments_;
    return;
  }
  auto colon = text.find(':');
  std::string field = text.substr(0, colon);
  std::string value = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (!value.empty() && value[0] == ' ') value.erase(0, 1);
  if (field == "event") name_ = value;
  else if (field == "data") data_.push_back(value);
}

}  // namespace nivra::demo::test
