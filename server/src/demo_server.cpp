/*
 * Runs the demo as a set of loopback listeners, one per role in the profile plus an admin
 * listener. start loads the profile and demo data, builds the shared services, binds every
 * listener, then mounts each role's routes and runs each listener on its own thread. Routes that
 * link between roles read the bound origins through origin(). stop raises stopping_, halts every
 * listener and joins its thread.
 */
#include "demo_server.h"

#include "static_files.h"
#include "util.h"

#include <csignal>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace nivra::demo {

namespace fs = std::filesystem;

namespace {

// Binds to the loopback port, or to a free one when `port` is 0; the bound port or -1.
int bind_loopback(httplib::Server& server, int port) {
  // With port 0 the system picks a free port and that number is returned; a failed fixed-port bind
  // gives -1.
  if (port == 0) return server.bind_to_any_port("127.0.0.1");
  return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

}  // namespace

void print_sms_code(const std::string& mobile, const std::string& code, std::chrono::seconds ttl) {
  // The mutex is static and shared by every call, so lines from concurrent requests don't
  // interleave. An empty code means the number has no demo account.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (code.empty()) {
    std::cout << "[sms] " << mobile << " has no demo account; no code sent" << std::endl;
  } else {
    std::cout << "[sms] " << mobile << " code " << code << " (valid " << ttl.count() << " s)" << std::endl;
  }
}

DemoServer::DemoServer(ServerOptions options) : options_(std::move(options)) {
  // An empty token is replaced by a random one for this run.
  if (!options_.sms_sink) options_.sms_sink = print_sms_code;
  if (options_.admin_token.empty()) options_.admin_token = "nva_admin_" + random_token(24);
}

// stop checks every pointer and thread before use, so it also works when start never ran or failed
// part-way.
DemoServer::~DemoServer() { stop(); }

// Returns an empty string for a role that has no listener. The admin listener is not in
// listeners_, so "admin" also gives an empty string.
std::string DemoServer::origin(const std::string& role) const {
  for (const auto& l : listeners_) {
    if (l->role.role == role) return l->role.origin();
  }
  return {};
}

std::string DemoServer::admin_origin() const { return admin_ ? admin_->role.origin() : std::string(); }

std::string DemoServer::ready_line() const {
  // Lists each role with its origin, then the admin origin, on one line.
  std::string line = "[ready] nivra-demo-server";
  for (const auto& l : listeners_) line += " " + l->role.role + "=" + l->role.origin();
  line += " admin=" + admin_origin();
  return line;
}

void DemoServer::start() {
  // A second call after a successful start does nothing.
  if (started_) return;
  // Writes to a peer that has gone away must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  profile_ = load_profile(options_.profile);
  bool needs_tls = false;
  for (const auto& r : profile_.roles) needs_tls = needs_tls || r.scheme == "https";
  // Certificate files are required only when some role uses https.
  if (needs_tls && (!fs::exists(options_.cert) || !fs::exists(options_.key))) {
    throw std::runtime_error("TLS certificate or key not found (" + options_.cert.string() + ", " + options_.key.string() +
                             "); create them with server/make-cert.sh build/demo-certs");
  }
  if (!fs::is_directory(options_.content)) {
    log_line("[content] content folder " + options_.content.string() +
             " does not exist yet; serving empty content until it is generated");
  }

  auto data = load_demo_data(options_.accounts);
  auth_ = std::make_unique<AuthService>(data.employees, options_.auth, options_.sms_sink);
  content_ = std::make_unique<ContentStore>(options_.content, options_.ticket_ttl);
  knowledge_ = std::make_unique<KnowledgeBase>(options_.content);
  live_ = std::make_unique<FactoryLive>(data.ezviz, options_.content / "vod", options_.live);
  updates_ = std::make_unique<UpdateChannel>(options_.updates);

  // Bind every listener first, so that the effective origins (port 0 in tests) are known before
  // the routes that link between the roles are set up.
  for (const auto& role : profile_.roles) {
    // The bound port replaces the configured one in the listener's role, so origin() reports the
    // real port when the profile asks for port 0.
    auto listener = std::make_unique<Listener>();
    listener->role = role;
    if (role.scheme == "https") {
      listener->server = std::make_unique<httplib::SSLServer>(options_.cert.c_str(), options_.key.c_str());
    } else {
      listener->server = std::make_unique<httplib::Server>();
    }
    if (!listener->server->is_valid()) {
      throw std::runtime_error("cannot load the TLS certificate and key for " + role.role);
    }
    prepare_listening_socket(*listener->server);
    int port = bind_loopback(*listener->server, role.port);
    if (port <= 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(role.port) + " for " + role.role +
                               " (is another demo server running?)");
    }
    listener->role.port = port;
    listeners_.push_back(std::move(listener));
  }
  admin_ = std::make_unique<Listener>();
  // The admin listener always uses plain http on loopback.
  admin_->role = RoleOrigin{"admin", "http", options_.admin_port};
  admin_->server = std::make_unique<httplib::Server>();
  prepare_listening_socket(*admin_->server);
  int admin_port = bind_loopback(*admin_->server, options_.admin_port);
  if (admin_port <= 0) throw std::runtime_error("cannot listen on the admin port " + std::to_string(options_.admin_port));
  admin_->role.port = admin_port;

  std::map<std::string, std::string> origins;
  for (const auto& l : listeners_) origins[l->role.role] = l->role.origin();
  sites_ = std::make_unique<OutsideSites>(options_.sites, *auth_, origins);
  // The origin callback captures this, so app API handlers look up origins from the bound
  // listeners when they run.
  api_context_ = std::unique_ptr<AppApiContext>(new AppApiContext{
      *auth_, *content_, *knowledge_, *live_, faults_, options_.pacing,
      [this](const std::string& role) { return origin(role); }, stopping_});
  admin_context_ = std::unique_ptr<AdminContext>(new AdminContext{*auth_, *content_, faults_, options_.admin_token});

  for (auto& l : listeners_) mount(*l);
  // The admin listener gets a larger size limit (64 MiB) than the 64 KiB and 16 KiB of the role
  // listeners, and no CORS.
  configure_listener(*admin_->server, ListenerSettings{"admin", 64 * 1024 * 1024, false, 4});
  admin_->routes = std::make_unique<Routes>(*admin_->server, false);
  mount_admin(*admin_->server, *admin_->routes, *admin_context_);
  updates_->mount_admin(*admin_->routes);
  admin_->routes->finish();

  auto run = [](Listener* l) { l->server->listen_after_bind(); };
  for (auto& l : listeners_) l->thread = std::thread(run, l.get());
  admin_->thread = std::thread(run, admin_.get());
  auto all_running = [this] {
    if (!admin_->server->is_running()) return false;
    for (const auto& l : listeners_) {
      if (!l->server->is_running()) return false;
    }
    return true;
  };
  // Polls every 10 ms for at most 500 tries (five seconds). If any listener is still not running,
  // everything started so far is stopped and start fails.
  for (int i = 0; i < 500 && !all_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!all_running()) {
    stop();
    throw std::runtime_error("listeners did not start");
  }
  started_ = true;
}

void DemoServer::mount(Listener& l) {
  const auto& role = l.role.role;
  auto& server = *l.server;
  // Only these five roles answer browser cross-origin requests; all other roles are outside sites.
  const bool cors = role == "appApi" || role == "contentCdn" || role == "videoOnDemand" || role == "documentStorage" ||
                    role == "ezvizOpenApi";
  // appApi gets a 64 KiB limit and 32 where every other role gets 16 KiB and 12.
  ListenerSettings settings{role, role == "appApi" ? std::size_t{64 * 1024} : std::size_t{16 * 1024}, cors,
                            role == "appApi" ? std::size_t{32} : std::size_t{12}};
  configure_listener(server, settings);
  l.routes = std::make_unique<Routes>(server, cors);
  auto& routes = *l.routes;

  if (role == "appApi") {
    mount_app_api(routes, *api_context_);
  } else if (role == "contentCdn" || role == "documentStorage") {
    // The update routes are registered ahead of the catch-all static route for the CDN.
    if (role == "contentCdn") updates_->mount(routes, l.role.origin());
    auto root = options_.content / (role == "contentCdn" ? "cdn" : "docstore");
    // Each catch-all route serves files from its own subfolder of the content folder: cdn or
    // docstore.
    routes.get(".*", [root](const httplib::Request& req, httplib::Response& res) {
      serve_static(req, res, root, FileAnswer{});
    });
  } else if (role == "videoOnDemand") {
    // Matches /live/<name>/<one to three digits>/index.m3u8 and is registered before the static
    // catch-all for vod files.
    routes.get("/live/([^/]+)/([0-9]{1,3})/index\\.m3u8", [this](const httplib::Request& req, httplib::Response& res) {
      live_->live_playlist(req, res);
    });
    auto root = options_.content / "vod";
    routes.get(".*", [root](const httplib::Request& req, httplib::Response& res) {
      FileAnswer answer;
      auto ext = to_lower_ascii(fs::path(req.path).extension().string());
      // Playlists are marked no-cache so players fetch fresh copies; other vod files keep the
      // default file answer.
      if (ext == ".m3u8") answer.cache_control = "no-cache";
      serve_static(req, res, root, answer);
    });
  } else if (role == "ezvizOpenApi") {
    routes.post("/api/lapp/v2/live/address/get", [this](const httplib::Request& req, httplib::Response& res) {
      // The address answer points at the video listener's current origin.
      live_->open_api_address(req, res, origin("videoOnDemand"));
    });
    sites_->mount(role, routes);
  } else {
    sites_->mount(role, routes);
  }
  routes.finish();
}

void DemoServer::stop() {
  // The flag is raised first, so code watching it (the app API receives it) can finish before the
  // listeners are joined.
  stopping_ = true;
  // Every server is asked to stop before any thread is joined, so no join waits on a listener that
  // is still serving.
  for (auto& l : listeners_) {
    if (l->server) l->server->stop();
  }
  if (admin_ && admin_->server) admin_->server->stop();
  for (auto& l : listeners_) {
    if (l->thread.joinable()) l->thread.join();
  }
  if (admin_ && admin_->thread.joinable()) admin_->thread.join();
  started_ = false;
}

}  // namespace nivra::demo
