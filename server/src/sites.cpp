#include "sites.h"

#include "static_files.h"
#include "util.h"

#include <fstream>
#include <sstream>

namespace nivra::demo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDesignCookie = "nivra_demo_3vjia";
constexpr const char* kKujialeCookie = "nivra_demo_kujiale";
constexpr auto kSiteSessionLifetime = std::chrono::hours(12);

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

struct Credentials {
  std::string username;
  std::string password;
  json body;  // the whole request object, for the sites' further fields
};

std::optional<Credentials> credentials_from(const httplib::Request& req, httplib::Response& res) {
  auto body = json_object_body(req, res);
  if (!body) return std::nullopt;
  auto u = body->find("username");
  auto p = body->find("password");
  if (u == body->end() || p == body->end() || !u->is_string() || !p->is_string() || trim(u->get<std::string>()).empty() ||
      p->get<std::string>().empty()) {
    send_error(res, 400, "invalid_request", "请输入账号和密码");
    return std::nullopt;
  }
  return Credentials{u->get<std::string>(), p->get<std::string>(), std::move(*body)};
}

// The Set-Cookie value that removes a site's session cookie.
std::string cleared_cookie(const char* cookie) {
  return std::string(cookie) + "=; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=0";
}

}  // namespace

std::string cookie_value(const httplib::Request& req, const std::string& name) {
  for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
    auto header = req.get_header_value("Cookie", i);
    std::size_t start = 0;
    while (start < header.size()) {
      auto semi = header.find(';', start);
      auto part = trim(header.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      auto eq = part.find('=');
      if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return {};
}

OutsideSites::OutsideSites(fs::path sites_dir, AuthService& auth, std::map<std::string, std::string> origins)
    : dir_(std::move(sites_dir)), auth_(auth), origins_(std::move(origins)) {}

std::string OutsideSites::origin(const std::string& role) const {
  auto it = origins_.find(role);
  return it == origins_.end() ? std::string() : it->second;
}

void OutsideSites::page(const httplib::Request&, httplib::Response& res, const std::string& file, bool frameable) const {
  auto text = read_text(dir_ / file);
  if (text.empty()) {
    send_error(res, 404, "not_found", "页面不存在");
    return;
  }
  for (const auto& [role, value] : origins_) replace_all(text, "{{origin:" + role + "}}", value);
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  if (!frameable) {
    // This site refuses to be shown inside another page's frame.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
  }
  res.set_content(text, "text/html; charset=utf-8");
}

std::string OutsideSites::create_session(const std::string& cookie, const std::string& user) {
  auto sid = random_token(24);
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) it = it->second.second < now ? sessions_.erase(it) : std::next(it);
  sessions_[sha256_hex(cookie + ":" + sid)] = {user, now + kSiteSessionLifetime};
  return cookie + "=" + sid + "; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=" +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kSiteSessionLifetime).count());
}

std::optional<std::string> OutsideSites::session_user(const httplib::Request& req, const std::string& cookie) {
  auto sid = cookie_value(req, cookie);
  if (sid.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(sha256_hex(cookie + ":" + sid));
  if (it == sessions_.end() || it->second.second < Clock::now()) return std::nullopt;
  return it->second.first;
}

void OutsideSites::end_session(const httplib::Request& req, const std::string& cookie) {
  auto sid = cookie_value(req, cookie);
  std::lock_guard lock(mutex_);
  sessions_.erase(sha256_hex(cookie + ":" + sid));
}

bool OutsideSites::mount(const std::string& role, Routes& routes) {
  // Answers the signed-in user of a site's session cookie, or 401.
  auto signed_in_user = [this](const char* cookie) {
    return [this, cookie](const httplib::Request& req, httplib::Response& res) {
      auto user = session_user(req, cookie);
      if (!user) {
        send_error(res, 401, "not_signed_in", "请先登录");
        return;
      }
      send_json(res, 200, {{"username", *user}});
    };
  };
  auto assets = [this](const std::string& folder) {
    return [this, folder](const httplib::Request& req, httplib::Response& res) {
      serve_static(req, res, dir_ / folder, FileAnswer{"", "no-cache", true, true, std::nullopt});
    };
  };

  if (role == "makerSite" || role == "brandSite" || role == "partnerSite") {
    std::string folder = role == "makerSite" ? "maker" : role == "brandSite" ? "brand" : "partner";
    bool frameable = role != "brandSite";
    routes.get("/", [this, folder, frameable](const httplib::Request& req, httplib::Response& res) {
      page(req, res, folder + "/index.html", frameable);
    });
    if (role == "brandSite") {
      // The company-introduction page the brand content's `sourceUrl` names.
      routes.get("/company/introduction/?", [this, folder, frameable](const httplib::Request& req, httplib::Response& res) {
        page(req, res, folder + "/company/introduction.html", frameable);
      });
    }
    routes.get("/assets/.*", assets(folder));
    return true;
  }

  if (role == "threeVjiaSignIn") {
    auto login_page = [this](const httplib::Request& req, httplib::Response& res) {
      page(req, res, "3vjia-signin/login.html");
    };
    routes.get("/login/?", login_page);
    routes.get("/m/login/?", login_page);
    routes.get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/login"); });
    routes.get("/register/?", [this](const httplib::Request& req, httplib::Response& res) {
      page(req, res, "3vjia-signin/register.html");
    });
    routes.get("/assets/.*", assets("3vjia-signin"));
    routes.post("/api/login", [this](const httplib::Request& req, httplib::Response& res) {
      auto creds = credentials_from(req, res);
      if (!creds) return;
      auto user = auth_.check_pai_login(creds->username, creds->password);
      if (!user) {
        send_error(res, 401, "invalid_credentials", "账号或密码错误");
        return;
      }
      auto editor = origin("threeVjiaLayoutEditor");
      std::string target = editor + "/editor/design";
      auto wanted_it = creds->body.find("redirectUri");
      if (wanted_it != creds->body.end() && wanted_it->is_string()) {
        const auto& wanted = wanted_it->get_ref<const std::string&>();
        // Only addresses of the editor are followed after sign-in.
        if (!editor.empty() && wanted.rfind(editor + "/", 0) == 0) target = wanted;
      }
      res.set_header("Set-Cookie", create_session(kDesignCookie, *user));
      send_json(res, 200, {{"ok", true}, {"username", *user}, {"redirect", target}});
    });
    routes.get("/logout", [this](const httplib::Request& req, httplib::Response& res) {
      end_session(req, kDesignCookie);
      res.set_header("Set-Cookie", cleared_cookie(kDesignCookie));
      res.set_redirect("/login");
    });
    return true;
  }

  if (role == "threeVjiaLayoutEditor") {
    auto sign_in_url = [this] {
      return origin("threeVjiaSignIn") + "/login?appId=layoutai&redirect_uri=" +
             url_encode(origin("threeVjiaLayoutEditor") + "/editor/design");
    };
    routes.get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/editor/design"); });
    routes.get("/editor/design(/.*)?", [this, sign_in_url](const httplib::Request& req, httplib::Response& res) {
      if (!session_user(req, kDesignCookie)) {
        res.set_header("Cache-Control", "no-store");
        res.set_redirect(sign_in_url());
        return;
      }
      page(req, res, "3vjia-editor/editor.html");
    });
    routes.get("/api/me", signed_in_user(kDesignCookie));
    routes.get("/logout", [this, sign_in_url](const httplib::Request& req, httplib::Response& res) {
      end_session(req, kDesignCookie);
      res.set_header("Set-Cookie", cleared_cookie(kDesignCookie));
      res.set_redirect(sign_in_url());
    });
    routes.get("/assets/.*", assets("3vjia-editor"));
    return true;
  }

  if (role == "threeVjiaXrWorkspace") {
    routes.get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/dreamer/"); });
    routes.get("/dreamer/?", [this](const httplib::Request& req, httplib::Response& res) {
      page(req, res, "3vjia-xr/index.html");
    });
    routes.get("/assets/.*", assets("3vjia-xr"));
    return true;
  }

  if (role == "kujialeSite") {
    routes.get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/pub/site/ai-draw?scene=ai-decoration");
    });
    routes.get("/pub/site/ai-draw/?", [this](const httplib::Request& req, httplib::Response& res) {
      page(req, res, "kujiale/ai-draw.html");
    });
    routes.post("/api/login", [this](const httplib::Request& req, httplib::Response& res) {
      auto creds = credentials_from(req, res);
      if (!creds) return;
      // The drawing site's own accounts are not part of the demo: any name and password sign in.
      res.set_header("Set-Cookie", create_session(kKujialeCookie, trim(creds->username)));
      send_json(res, 200, {{"ok", true}, {"username", trim(creds->username)}});
    });
    routes.get("/api/me", signed_in_user(kKujialeCookie));
    routes.post("/api/logout", [this](const httplib::Request& req, httplib::Response& res) {
      end_session(req, kKujialeCookie);
      res.set_header("Set-Cookie", cleared_cookie(kKujialeCookie));
      send_json(res, 200, {{"ok", true}});
    });
    routes.get("/assets/.*", assets("kujiale"));
    return true;
  }

  if (role == "kujialeCloud") {
    auto cloud = [this](const httplib::Request& req, httplib::Response& res) { page(req, res, "kujiale-cloud/index.html"); };
    routes.get("/", cloud);
    routes.get("/cloud/.*", cloud);
    return true;
  }

  if (role == "documentStorage") return false;  // static files, mounted by the server

  // The remaining vendor hosts (player static files, the vendor's other domains) have no pages of
  // their own in the demo; they answer with a short page that names them.
  routes.get("/", [this, role](const httplib::Request& req, httplib::Response& res) {
    page(req, res, "vendor/index.html");
    std::string body = res.body;
    replace_all(body, "{{role}}", role);
    res.set_content(body, "text/html; charset=utf-8");
  });
  return true;
}

}  // namespace nivra::demo
