// The demo backend as one object: every role of the profile on its own loopback listener, plus the
// admin listener. Used by the executable and, in-process, by the contract tests.
#pragma once

#include "accounts.h"
#include "admin.h"
#include "app_api.h"
#include "content.h"
#include "factory_live.h"
#include "knowledge.h"
#include "profile.h"
#include "sites.h"
#include "updates.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nivra::demo {

struct ServerOptions {
  std::filesystem::path profile = "config/profiles/demo.json";
  std::filesystem::path content = "build/demo-content";
  std::filesystem::path cert = "build/demo-certs/demo-cert.pem";
  std::filesystem::path key = "build/demo-certs/demo-key.pem";
  std::filesystem::path sites = "server/sites";
  std::filesystem::path accounts = "server/data/demo-accounts.json";
  std::filesystem::path updates = "build/demo-updates";  // signed demo releases (scripts/demo-release.sh)
  AuthSettings auth;
  LiveSettings live;
  AnswerPacing pacing;
  std::chrono::seconds ticket_ttl{60};
  int admin_port = 4090;       // 0: any free port
  std::string admin_token;     // empty: a random token
  SmsSink sms_sink;            // empty: print to standard output
};

class DemoServer {
 public:
  explicit DemoServer(ServerOptions options);
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // Binds every listener (throws with a clear message when a port is taken or a file is
  // missing) and starts serving; returns once all listeners accept connections.
  void start();
  // Stops every listener, ends running answer streams and waits for the threads.
  void stop();

  std::string origin(const std::string& role) const;
  std::string admin_origin() const;
  const std::string& admin_token() const { return options_.admin_token; }
  // "[ready] role=origin ... admin=origin"
  std::string ready_line() const;

  AuthService& auth() { return *auth_; }
  ContentStore& content() { return *content_; }
  Faults& faults() { return faults_; }
  UpdateChannel& updates() { return *updates_; }

 private:
  struct Listener {
    RoleOrigin role;
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<Routes> routes;
    std::thread thread;
  };
  void mount(Listener& listener);

  ServerOptions options_;
  Profile profile_;
  std::unique_ptr<AuthService> auth_;
  std::unique_ptr<ContentStore> content_;
  std::unique_ptr<KnowledgeBase> knowledge_;
  std::unique_ptr<FactoryLive> live_;
  std::unique_ptr<OutsideSites> sites_;
  std::unique_ptr<UpdateChannel> updates_;
  std::unique_ptr<AppApiContext> api_context_;
  std::unique_ptr<AdminContext> admin_context_;
  Faults faults_;
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::unique_ptr<Listener> admin_;
  bool started_ = false;
};

// Prints SMS codes on standard output, clearly marked.
void print_sms_code(const std::string& mobile, const std::string& code, std::chrono::seconds ttl);

}  // namespace nivra::demo
