// Test support: temporary folders, a TLS certificate per test run, an in-process demo server on
// free loopback ports with clients for its roles, and an event-stream reader that follows the
// client's parsing rules.
#pragma once

#include "demo_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nivra::demo::test {

using json = nlohmann::json;
namespace fs = std::filesystem;

fs::path source_dir();
fs::path fixture_content();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Certificate and key made once per test process by make-cert.sh.
const fs::path& test_cert();
const fs::path& test_key();

// A profile naming every role with port 0 (each listener takes a free port).
fs::path write_test_profile(const fs::path& dir);

struct TestServerOptions {
  bool copy_content = false;  // serve a private copy of the fixture that a test may change
  std::function<void(ServerOptions&)> adjust;
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  ~TestServer();

  DemoServer& server() { return *server_; }
  const fs::path& content_dir() const { return content_; }
  std::string origin(const std::string& role) const { return server_->origin(role); }

  httplib::Client api() const;
  std::unique_ptr<httplib::SSLClient> https(const std::string& role) const;
  httplib::Client admin() const;

  // The last SMS code printed for the number.
  std::optional<std::string> sms_code(const std::string& mobile) const;
  // Requests a code and signs in; the whole sign-in answer.
  json login(const std::string& mobile);
  httplib::Headers bearer(const std::string& token) const;

 private:
  TempDir temp_;
  fs::path content_;
  std::unique_ptr<DemoServer> server_;
  mutable std::mutex sms_mutex_;
  std::map<std::string, std::string> sms_;
};

json parse_body(const httplib::Result& result);
// `error.code` of a gateway error answer, checked to carry the same code at the top level.
std::string error_code(const httplib::Result& result);

struct SseEvent {
  std::string name;
  std::string data;
};

// Event-stream reader: lines end in "\n" with one trailing "\r" removed, comment lines are
// skipped, "data" lines are joined with "\n", an empty line dispatches. Bytes may arrive split
// anywhere, including inside a multi-byte character.
class SseReader {
 public:
  std::vector<SseEvent> feed(const std::string& bytes);
  std::vector<SseEvent> finish();
  std::size_t comments() const { return comments_; }

 private:
  void line(std::string text, std::vector<SseEvent>& out);
  std::string buffer_;
  std::string name_;
  std::vector<std::string> data_;
  std::size_t comments_ = 0;
  bool first_line_ = true;
};

}  // namespace nivra::demo::test
