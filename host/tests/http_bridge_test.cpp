// The HTTP bridge against a real HTTPS server on loopback.
#include "core/http_bridge.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "raw_http_server.h"

using namespace nivra;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBigBodyBytes = 32u * 1024 * 1024;  // well beyond every buffer on the way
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
  std::string downgradeTarget;
  int port = 0;
  std::thread thread;
  std::mutex clientPortsMutex;
  std::vector<int> clientPorts;  // the client's port of each request's connection, in order

  void seen(const httplib::Request& req) {
    std::lock_guard lock(clientPortsMutex);
    clientPorts.push_back(req.remote_port);
  }

  Server() {
    server.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests; });
    server.Get("/nivra/app-content/hello.json", [this](const httplib::Request& req, httplib::Response& res) {
      seen(req);
      res.set_header("X-Echo", req.get_header_value("X-Probe"));
      res.set_content(R"({"hello":"你好"})", "application/json");
    });
    server.Post("/nivra/app-content/echo", [this](const httplib::Request& req, httplib::Response& res) {
      seen(req);
      res.status = 201;
      res.set_content(req.body, "text/plain");
    });
    server.Get("/nivra/app-content/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/nivra/app-content/hello.json");
    });
    server.Get("/nivra/app-content/escape", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/nivra/videos/brand/x.mp4");
    });
    server.Get("/nivra/app-content/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(downgradeTarget);
    });
    server.Get("/nivra/app-content/big", [this](const httplib::Request& req, httplib::Response& res) {
      seen(req);
      const std::size_t total = kBigBodyBytes;
      res.set_content_provider(total, "application/octet-stream",
                               [this, total](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::string chunk(std::min<std::size_t>(64 * 1024, total - offset), 'a' + offset / 65536 % 26);
                                 sent += chunk.size();
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    server.Get("/nivra/app-content/truncated", [this](const httplib::Request& req, httplib::Response& res) {
      seen(req);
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
    std::string id;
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
    return {head, error, bridge->find(id, "main"), id};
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

// The page takes a body's last bytes, then asks for its end. A request started in between (the
// bridge then forgets finished transfers) must leave the transfer there until the end is taken.
TEST_F(HttpBridgeTest, ADrainedBodyKeepsItsEndUntilTheReaderTakesIt) {
  auto first = send({"GET", server.url("/nivra/app-content/hello.json"), {}, ""});
  ASSERT_TRUE(first.head) << first.error;
  const std::string expected = R"({"hello":"你好"})";
  std::string body, error;
  char buffer[1000];
  while (body.size() < expected.size()) {
    const long n = first.transfer->readBody(buffer, sizeof buffer, error);
    ASSERT_GT(n, 0) << error;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(body, expected);
  std::this_thread::sleep_for(200ms);  // the transfer's thread ends after the last bytes

  ASSERT_TRUE(send({"GET", server.url("/nivra/app-content/hello.json"), {}, ""}).head);
  auto kept = bridge->find(first.id, "main");
  ASSERT_TRUE(kept) << "the transfer was forgotten before its reader took the end";
  EXPECT_EQ(kept->readBody(buffer, sizeof buffer, error), 0) << error;

  ASSERT_TRUE(send({"GET", server.url("/nivra/app-content/hello.json"), {}, ""}).head);
  EXPECT_FALSE(bridge->find(first.id, "main")) << "a transfer whose end was taken is forgotten";
}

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
  // Nobody reads: the transfer waits instead of buffering the whole body. Besides the bridge's
  // own queue, the kernel's socket buffers on loopback hold several MiB, so the bound leaves room.
  EXPECT_LT(server.sent.load(), kBigBodyBytes / 2);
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
  ASSERT_EQ(body.size(), kBigBodyBytes) << error;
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

const std::string* headerValue(const HttpHead& head, const std::string& name) {
  for (const auto& [n, value] : head.headers) {
    if (asciiLower(n) == asciiLower(name)) return &value;
  }
  return nullptr;
}

// One request after another through the bridge: each goes over the TLS connection the one before
// left open, and each is answered as itself (no method, body or header of the one before carried
// over to it).
TEST_F(HttpBridgeTest, SequentialRequestsShareOneTlsConnection) {
  struct Step {
    HttpRequest request;
    long status;
    std::string body;
    std::string echo;  // what the server saw as X-Probe
  };
  const std::string hello = R"({"hello":"你好"})";
  const std::vector<Step> steps = {
      {{"POST", server.url("/nivra/app-content/echo"), {{"Content-Type", "text/plain"}, {"X-Probe", "1"}}, "payload"},
       201, "payload", ""},
      {{"GET", server.url("/nivra/app-content/hello.json"), {{"X-Probe", "2"}}, ""}, 200, hello, "2"},
      {{"HEAD", server.url("/nivra/app-content/hello.json"), {{"X-Probe", "3"}}, ""}, 200, "", "3"},
      {{"GET", server.url("/nivra/app-content/hello.json"), {}, ""}, 200, hello, ""},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    auto r = send(step.request);
    ASSERT_TRUE(r.head) << i << ": " << r.error;
    EXPECT_EQ(r.head->status, step.status) << i;
    std::string error;
    EXPECT_EQ(readAll(*r.transfer, error), step.body) << i << ": " << error;
    if (step.status == 200) {
      const std::string* echo = headerValue(*r.head, "X-Echo");
      ASSERT_TRUE(echo) << i;
      EXPECT_EQ(*echo, step.echo) << i;
    }
  }
  std::lock_guard lock(server.clientPortsMutex);
  ASSERT_EQ(server.clientPorts.size(), steps.size());
  for (const int port : server.clientPorts) EXPECT_EQ(port, server.clientPorts.front()) << "one connection for all";
}

// A transfer that ends early (cancelled mid-body by the page, or its body cut off by the server)
// does not leave its connection for the next one: the next request through the bridge is
// answered whole, over another connection.
TEST_F(HttpBridgeTest, AfterATransferEndedEarlyTheNextRequestIsAnsweredWhole) {
  for (const std::string path : {"/nivra/app-content/big", "/nivra/app-content/truncated"}) {
    {
      std::lock_guard lock(server.clientPortsMutex);
      server.clientPorts.clear();
    }
    auto early = send({"GET", server.url(path), {}, ""});
    ASSERT_TRUE(early.head) << path << ": " << early.error;
    char buffer[1000];
    std::string error;
    ASSERT_GT(early.transfer->readBody(buffer, sizeof buffer, error), 0) << path;
    if (path.ends_with("/big")) early.transfer->cancel();
    while (!early.transfer->finished()) {
      early.transfer->readBody(buffer, sizeof buffer, error);
      std::this_thread::sleep_for(5ms);
    }

    auto next = send({"GET", server.url("/nivra/app-content/hello.json"), {{"X-Probe", "next"}}, ""});
    ASSERT_TRUE(next.head) << path << ": " << next.error;
    EXPECT_EQ(next.head->status, 200) << path;
    EXPECT_EQ(readAll(*next.transfer, error), R"({"hello":"你好"})") << path << ": " << error;
    std::lock_guard lock(server.clientPortsMutex);
    ASSERT_EQ(server.clientPorts.size(), 2u) << path;
    EXPECT_NE(server.clientPorts[0], server.clientPorts[1]) << path;
  }
}

TEST_F(HttpBridgeTest, UntrustedCertificateFails) {
  HttpBridgeOptions strict = options;
  strict.trustedCertificatePem.clear();  // the system store does not know the demo certificate
  bridge = std::make_unique<HttpBridge>(allow, strict);
  auto r = send({"GET", server.url("/nivra/app-content/hello.json"), {}, ""});
  EXPECT_FALSE(r.head);
  EXPECT_NE(r.error.find("HTTP request failed"), std::string::npos) << r.error;
}

TEST_F(HttpBridgeTest, RedirectFromHttpsToPlainHttpIsRefused) {
  test::RawHttpServer plain([](const test::RawRequest&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); });
  allow.add(plain.origin(), "/nivra/app-content/");
  bridge = std::make_unique<HttpBridge>(allow, options);
  server.downgradeTarget = plain.url("/nivra/app-content/x");
  auto r = send({"GET", server.url("/nivra/app-content/to-http"), {{"Authorization", "Bearer secret"}}, ""});
  EXPECT_FALSE(r.head);
  EXPECT_EQ(r.error, kHttpRedirectInsecureMessage);
  EXPECT_TRUE(plain.requests().empty());
}

// Transfers against plain loopback servers that send exactly the bytes a test chooses.
struct RawBridgeTest : ::testing::Test {
  using Send = HttpBridgeTest::Started;

  std::unique_ptr<HttpBridge> bridge;
  HttpBridgeOptions options;

  void allowOnly(const std::vector<const test::RawHttpServer*>& servers) {
    AllowList allow;
    for (const auto* server : servers) allow.add(server->origin(), "/nivra/app-content/");
    options.userAgent = "nivra-test";
    bridge = std::make_unique<HttpBridge>(allow, options);
  }

  Send send(HttpRequest request) {
    std::promise<std::pair<std::optional<HttpHead>, std::string>> promise;
    std::string id;
    auto refused = bridge->start("main", std::move(request),
                                 [&promise](const std::optional<HttpHead>& head, const std::string& error) {
                                   promise.set_value({head, error});
                                 },
                                 &id);
    if (refused) return {std::nullopt, *refused, nullptr};
    auto [head, error] = promise.get_future().get();
    return {head, error, bridge->find(id, "main")};
  }
};

int hexByte(const std::string& target) { return std::stoi(target.substr(target.size() - 2), nullptr, 16); }

// Every byte 0x80 to 0xFF in a header name, a header value, the status text and the redirect
// location: the head arrives, is valid text (each byte one character) and encodes as JSON.
TEST_F(RawBridgeTest, HeaderBytesOutsideAsciiArriveAsCharacters) {
  test::RawHttpServer server([](const test::RawRequest& request) {
    const std::string& t = request.target;
    const std::string byte(1, static_cast<char>(t.size() > 2 ? hexByte(t) : 0));
    const std::string ok = "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    if (startsWith(t, "/nivra/app-content/name/")) return "HTTP/1.1 200 OK\r\nX-N" + byte + "me: v\r\n" + ok;
    if (startsWith(t, "/nivra/app-content/value/")) return "HTTP/1.1 200 OK\r\nX-Value: a" + byte + "z\r\n" + ok;
    if (startsWith(t, "/nivra/app-content/status/")) return "HTTP/1.1 200 O" + byte + "K\r\n" + ok;
    if (startsWith(t, "/nivra/app-content/location/")) {
      return "HTTP/1.1 302 Found\r\nLocation: /nivra/app-content/landed" + byte + "\r\n" + ok;
    }
    return "HTTP/1.1 200 OK\r\n" + ok;
  });
  allowOnly({&server});
  const char* hex = "0123456789ABCDEF";
  for (const std::string position : {"name", "value", "status", "location"}) {
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string code = {hex[b >> 4], hex[b & 15]};
      auto r = send({"GET", server.url("/nivra/app-content/" + position + "/" + code), {}, ""});
      ASSERT_TRUE(r.head) << position << " " << code << ": " << r.error;
      const std::string character = isomorphicDecode(std::string(1, static_cast<char>(b)));
      nlohmann::json encoded = {{"status", r.head->status}, {"statusText", r.head->statusText}, {"url", r.head->url}};
      for (const auto& [name, value] : r.head->headers) encoded["headers"].push_back({name, value});
      EXPECT_NO_THROW((void)encoded.dump()) << position << " " << code;
      if (position == "name") EXPECT_EQ(r.head->headers.at(0).first, "X-N" + character + "me");
      if (position == "value") EXPECT_EQ(r.head->headers.at(0).second, "a" + character + "z");
      if (position == "status") EXPECT_EQ(r.head->statusText, "O" + character + "K");
      if (position == "location") {
        EXPECT_EQ(r.head->url, server.url("/nivra/app-content/landed%" + code));
        EXPECT_EQ(server.requests().back().target, "/nivra/app-content/landed%" + code);
      }
    }
  }
}

// Redirect kinds x same or other origin x method: what the next hop carries.
TEST_F(RawBridgeTest, RedirectsFollowTheFetchRulesForMethodBodyAndCredentials) {
  test::RawHttpServer other([](const test::RawRequest&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  std::string otherLanding = other.url("/nivra/app-content/landed");
  test::RawHttpServer first([&otherLanding](const test::RawRequest& request) {
    const std::string& t = request.target;
    if (t == "/nivra/app-content/landed") return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const std::string status = t.substr(t.rfind('/') + 1, 3);
    const bool same = t.find("/same/") != std::string::npos;
    return "HTTP/1.1 " + status + " Moved\r\nLocation: " + (same ? "/nivra/app-content/landed" : otherLanding) +
           "\r\nContent-Length: 0\r\n\r\n";
  });
  allowOnly({&first, &other});
  for (const int status : {301, 302, 303, 307, 308}) {
    for (const bool same : {true, false}) {
      for (const std::string method : {"GET", "POST", "PUT"}) {
        const std::string body = method == "GET" ? "" : "{\"a\":1}";
        const std::size_t before = (same ? first : other).requests().size();
        auto r = send({method, first.url(std::string("/nivra/app-content/") + (same ? "same/" : "other/") + std::to_string(status)),
                       {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"}, {"Content-Type", "application/json"}}, body});
        ASSERT_TRUE(r.head) << r.error;
        const auto requests = (same ? first : other).requests();
        ASSERT_GT(requests.size(), before) << status << same << method;
        const auto& landed = requests.back();
        ASSERT_EQ(landed.target, "/nivra/app-content/landed");
        const bool becomesGet = (method == "POST" && (status == 301 || status == 302)) || (status == 303 && method != "GET");
        const std::string label = std::to_string(status) + (same ? " same " : " other ") + method;
        EXPECT_EQ(landed.method, becomesGet ? "GET" : method) << label;
        EXPECT_EQ(landed.body, becomesGet || !same ? "" : body) << label;
        EXPECT_EQ(landed.hasHeader("content-type"), !becomesGet && same) << label;
        EXPECT_EQ(landed.hasHeader("authorization"), same) << label;
        EXPECT_EQ(landed.hasHeader("cookie"), same) << label;
      }
    }
  }
}

TEST_F(RawBridgeTest, RedirectModesErrorAndManualMakeNoFurtherRequest) {
  test::RawHttpServer server([](const test::RawRequest& request) {
    if (request.target == "/nivra/app-content/landed") return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    return std::string("HTTP/1.1 302 Found\r\nLocation: /nivra/app-content/landed\r\nContent-Length: 5\r\n\r\nmoved");
  });
  allowOnly({&server});
  HttpRequest refusing{"GET", server.url("/nivra/app-content/start"), {}, ""};
  refusing.redirect = RedirectMode::Error;
  auto refused = send(refusing);
  EXPECT_FALSE(refused.head);
  EXPECT_EQ(refused.error, kHttpRedirectErrorMessage);

  HttpRequest manual{"GET", server.url("/nivra/app-content/start"), {}, ""};
  manual.redirect = RedirectMode::Manual;
  auto handed = send(manual);
  ASSERT_TRUE(handed.head) << handed.error;
  EXPECT_EQ(handed.head->status, 302);
  EXPECT_EQ(handed.head->url, server.url("/nivra/app-content/start"));
  std::string error;
  EXPECT_EQ(HttpBridgeTest::readAll(*handed.transfer, error), "moved");
  for (const auto& request : server.requests()) EXPECT_NE(request.target, "/nivra/app-content/landed");
}

// A small body that the page never starts to read is let go after the unclaimed-body time.
TEST_F(RawBridgeTest, UnclaimedSmallBodyIsReleasedAfterItsTime) {
  test::RawHttpServer server([](const test::RawRequest&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nsmall");
  });
  options.unclaimedBodyTimeout = std::chrono::milliseconds(300);
  allowOnly({&server});
  auto left = send({"GET", server.url("/nivra/app-content/a"), {}, ""});
  auto claimed = send({"GET", server.url("/nivra/app-content/b"), {}, ""});
  ASSERT_TRUE(left.head && claimed.head);
  ASSERT_TRUE(claimed.transfer->claimBody());
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(left.transfer->finished());
  EXPECT_FALSE(left.transfer->claimBody()) << "a released body cannot be read any more";
  std::string error;
  EXPECT_EQ(HttpBridgeTest::readAll(*left.transfer, error), "<error>");
  EXPECT_EQ(HttpBridgeTest::readAll(*claimed.transfer, error), "small");
}

// Requests one after another to a server that keeps its connections, closes each one after its
// answer (without saying so), or drops a kept connection when the next request comes on it: the
// bridge goes on over the open connection, and replaces a closed one; every request is answered
// as itself, a POST's body included.
TEST_F(RawBridgeTest, AClosedConnectionIsReplacedAndAnOpenOneReused) {
  using Mode = test::RawHttpServer::Connections;
  auto echo = [](const test::RawRequest& request) {
    const std::string body = request.method + " " + request.target + " " + request.body;
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  struct Case {
    const char* name;
    Mode mode;
    test::RawHttpServer::Answer answer;
    int connections;  // accepted for the three requests
  };
  const std::vector<Case> cases = {
      {"kept", Mode::KeepAlive, echo, 1},
      {"closed after each answer", Mode::OnePerRequest, echo, 3},
      {"dropped on the next request", Mode::KeepAlive,
       [echo](const test::RawRequest& request) { return request.sequence == 0 ? echo(request) : std::string(); }, 3},
  };
  for (const auto& c : cases) {
    test::RawHttpServer server(c.answer, c.mode);
    allowOnly({&server});
    const std::vector<HttpRequest> requests = {
        {"GET", server.url("/nivra/app-content/1"), {}, ""},
        {"POST", server.url("/nivra/app-content/2"), {{"Content-Type", "text/plain"}}, "posted"},
        {"GET", server.url("/nivra/app-content/3"), {}, ""},
    };
    for (const auto& request : requests) {
      auto r = send(request);
      ASSERT_TRUE(r.head) << c.name << " " << request.url << ": " << r.error;
      EXPECT_EQ(r.head->status, 200) << c.name;
      std::string error;
      const std::string target = request.url.substr(server.origin().size());
      EXPECT_EQ(HttpBridgeTest::readAll(*r.transfer, error), request.method + " " + target + " " + request.body)
          << c.name << ": " << error;
    }
    EXPECT_EQ(server.accepted(), c.connections) << c.name;
  }
}

TEST(RedirectedRequest, HttpsToHttpIsNeverTaken) {
  const HttpRequest request{"GET", "https://a.example/x", {}, ""};
  EXPECT_FALSE(redirectedRequest(request, 302, "http://a.example/x"));
  EXPECT_TRUE(redirectedRequest(request, 302, "https://b.example/x"));
  EXPECT_TRUE(redirectedRequest({"GET", "http://a.example/x", {}, ""}, 302, "https://a.example/x"));
}

}  // namespace
