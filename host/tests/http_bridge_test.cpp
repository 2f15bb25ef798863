// The HTTP bridge against a real HTTPS server on loopback.
#include "core/http_bridge.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace nivra;
using namespace std::chrono_literals;

namespace {

const std::string kCertDir = std::string(NIVRA_SOURCE_DIR) + "/build/demo-certs/";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Server {
  httplib::SSLServer server{(kCertDir + "demo-cert.pem").c_str(), (kCertDir + "demo-key.pem").c_str()};
  std::atomic<int> requests{0};
  std::atomic<std::size_t> sent{0};
  int port = 0;
  std::thread thread;

  Server() {
    server.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests; });
    server.Get("/nivra/app-content/hello.json", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Echo", req.get_header_value("X-Probe"));
      res.set_content(R"({"hello":"你好"})", "application/json");
    });
    server.Post("/nivra/app-content/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.body, "text/plain");
    });
    server.Get("/nivra/app-content/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/nivra/app-content/hello.json");
    });
    server.Get("/nivra/app-content/escape", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/nivra/videos/brand/x.mp4");
    });
    server.Get("/nivra/app-content/big", [this](const httplib::Request&, httplib::Response& res) {
      const std::size_t total = 8 * 1024 * 1024;
      res.set_content_provider(total, "application/octet-stream",
                               [this, total](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::string chunk(std::min<std::size_t>(64 * 1024, total - offset), 'a' + offset / 65536 % 26);
                                 sent += chunk.size();
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    server.Get("/nivra/app-content/truncated", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= 100000) return false;  // the server gives up mid-body
        std::string chunk(50000, 'z');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~Server() {
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};

struct HttpBridgeTest : ::testing::Test {
  Server server;
  AllowList allow;
  HttpBridgeOptions options;
  std::unique_ptr<HttpBridge> bridge;

  void SetUp() override {
    allow.add("https://127.0.0.1:" + std::to_string(server.port), "/nivra/app-content/");
    options.trustedCertificatePem = readFile(kCertDir + "demo-cert.pem");
    options.userAgent = "nivra-test";
    options.bodyBufferBytes = 256 * 1024;
    bridge = std::make_unique<HttpBridge>(allow, options);
  }

  struct Started {
    std::optional<HttpHead> head;
    std::string error;
    std::shared_ptr<HttpTransfer> transfer;
  };

  Started send(HttpRequest request) {
    std::promise<std::pair<std::optional<HttpHead>, std::string>> promise;
    auto future = promise.get_future();
    std::string id;
    auto refused = bridge->start("main", std::move(request),
                                 [&promise](const std::optional<HttpHead>& head, const std::string& error) {
                                   promise.set_value({head, error});
                                 },
                                 &id);
    if (refused) return {std::nullopt, *refused, nullptr};
    auto [head, error] = future.get();
    return {head, error, bridge->find(id, "main")};
  }

  static std::string readAll(HttpTransfer& transfer, std::string& error) {
    std::string body;
    char buffer[70000];
    while (true) {
      const long n = transfer.readBody(buffer, sizeof buffer, error);
      if (n <= 0) return n < 0 ? body + "<error>" : body;
      body.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

TEST_F(HttpBridgeTest, StatusHeadersAndBody) {
  auto r = send({"GET", server.url("/nivra/app-content/hello.json#frag"), {{"X-Probe", "42"}}, ""});
  ASSERT_TRUE(r.head) << r.error;
  EXPECT_EQ(r.head->status, 200);
  EXPECT_EQ(r.head->statusText, "OK");
  EXPECT_EQ(r.head->url, server.url("/nivra/app-content/hello.json"));
  bool echoed = false;
  for (const auto& [name, value] : r.head->headers) echoed |= name == "X-Echo" && value == "42";
  EXPECT_TRUE(echoed);
  std::string error;
  EXPECT_EQ(readAll(*r.transfer, error), R"({"hello":"你好"})");
  EXPECT_EQ(r.transfer->id().size(), 32u);
  EXPECT_EQ(bridge->find(r.transfer->id(), "splashscreen"), nullptr) << "bodies belong to the requesting window";
}

TEST_F(HttpBridgeTest, PostBodyArrives) {
  auto r = send({"post", server.url("/nivra/app-content/echo"), {{"Content-Type", "text/plain"}}, "payload"});
  ASSERT_TRUE(r.head) << r.error;
  EXPECT_EQ(r.head->status, 201);
  std::string error;
  EXPECT_EQ(readAll(*r.transfer, error), "payload");
}

TEST_F(HttpBridgeTest, RefusedUrlsMakeNoConnection) {
  for (const std::string path : {"/nivra/videos/brand/x.mp4", "/nivra/app-content/../videos/brand/x.mp4",
                                 "/nivra/app-content/%2e%2e/x"}) {
    auto r = send({"GET", server.url(path), {}, ""});
    EXPECT_EQ(r.error, kHttpRefusedMessage) << path;
  }
  auto other = send({"GET", "https://127.0.0.1:1/nivra/app-content/x", {}, ""});
  EXPECT_EQ(other.error, kHttpRefusedMessage);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.requests.load(), 0);
}

TEST_F(HttpBridgeTest, RedirectsOnlyWithinTheAllowList) {
  auto followed = send({"GET", server.url("/nivra/app-content/moved"), {}, ""});
  ASSERT_TRUE(followed.head) << followed.error;
  EXPECT_EQ(followed.head->status, 200);
  EXPECT_EQ(followed.head->url, server.url("/nivra/app-content/hello.json"));
  std::string error;
  EXPECT_EQ(readAll(*followed.transfer, error), R"({"hello":"你好"})");

  auto escaped = send({"GET", server.url("/nivra/app-content/escape"), {}, ""});
  EXPECT_FALSE(escaped.head);
  EXPECT_EQ(escaped.error, kHttpRedirectRefusedMessage);
}

TEST_F(HttpBridgeTest, BodyIsBoundedAndCancellable) {
  auto r = send({"GET", server.url("/nivra/app-content/big"), {}, ""});
  ASSERT_TRUE(r.head) << r.error;
  std::this_thread::sleep_for(300ms);
  // Nobody reads: the transfer waits instead of buffering the whole body.
  EXPECT_LT(server.sent.load(), 4u * 1024 * 1024);
  char buffer[1000];
  std::string error;
  EXPECT_GT(r.transfer->readBody(buffer, sizeof buffer, error), 0);
  r.transfer->cancel();
  std::string rest = readAll(*r.transfer, error);
  EXPECT_NE(rest.find("<error>"), std::string::npos);
  EXPECT_EQ(error, kHttpCancelledMessage);
}

TEST_F(HttpBridgeTest, LargeBodyArrivesWhole) {
  auto r = send({"GET", server.url("/nivra/app-content/big"), {}, ""});
  ASSERT_TRUE(r.head);
  std::string error;
  const std::string body = readAll(*r.transfer, error);
  ASSERT_EQ(body.size(), 8u * 1024 * 1024) << error;
  EXPECT_EQ(body[0], 'a');
  EXPECT_EQ(body[65536], 'b');
}

TEST_F(HttpBridgeTest, TruncatedBodyEndsWithAnErrorNotASilentEnd) {
  auto r = send({"GET", server.url("/nivra/app-content/truncated"), {}, ""});
  ASSERT_TRUE(r.head);
  std::string error;
  const std::string body = readAll(*r.transfer, error);
  EXPECT_NE(body.find("<error>"), std::string::npos);
  EXPECT_NE(error.find("HTTP request failed"), std::string::npos) << error;
}

TEST_F(HttpBridgeTest, UntrustedCertificateFails) {
  HttpBridgeOptions strict = options;
  strict.trustedCertificatePem.clear();  // the system store does not know the demo certificate
  bridge = std::make_unique<HttpBridge>(allow, strict);
  auto r = send({"GET", server.url("/nivra/app-content/hello.json"), {}, ""});
  EXPECT_FALSE(r.head);
  EXPECT_NE(r.error.find("HTTP request failed"), std::string::npos) << r.error;
}

}  // namespace
