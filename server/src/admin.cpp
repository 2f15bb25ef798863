/*
 * Registers the admin routes: a pre-routing handler turns away any request without the matching
 * admin bearer token, and the route handlers then read the state summary, publish, withdraw or
 * restore content modules, revoke sessions, disable or enable users, rotate PAI passwords, expire
 * tokens and set the fault switches. Handlers parse path ids with user_id_of and bodies with
 * json_object_body, then delegate to the AuthService, ContentStore and Faults that AdminContext
 * holds by reference, so the context must outlive the server.
 */
#include "admin.h"

#include "util.h"

namespace nivra::demo {

namespace {

// Accepts 1 to 18 ASCII digits only, so stoll can neither throw nor overflow: eighteen nines stay
// below the int64 maximum of about 9.22e18. "" and "12a" give nullopt, and "007" gives 7.
std::optional<std::int64_t> user_id_of(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(text);
}

// A missing or non-string "scope" becomes an empty string, which is passed on as is.
std::string scope_member(const json& body) {
  auto it = body.find("scope");
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void mount_admin(httplib::Server& server, Routes& routes, AdminContext& ctx) {
  // Runs before routing for every request on this server, so no admin path is reachable without
  // the token; Handled ends the request after the 401, Unhandled lets routing continue.
  server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    take_over_ranges(req);
    auto token = bearer_token(req);
    if (!token || !constant_time_equal(*token, ctx.token)) {
      send_error(res, 401, "admin_unauthorized", "管理接口需要管理令牌");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  routes.get("/admin/state", [&ctx](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200,
              {{"accounts", ctx.auth.summary()},
               {"content", ctx.content.summary()},
               {"faults", faults_summary(ctx.faults)}});
  });

  // Shared by the three content routes and copied into each lambda: an ApiError goes out through
  // send_error, anything else as a 200 JSON answer.
  auto reply = [](httplib::Response& res, const std::variant<json, ApiError>& outcome) {
    if (auto* error = std::get_if<ApiError>(&outcome)) return send_error(res, *error);
    send_json(res, 200, std::get<json>(outcome));
  };

  routes.post("/admin/content/modules/([^/]+)/publish", [&ctx, reply](const httplib::Request& req, httplib::Response& res) {
    auto body = json_object_body(req, res, true);
    if (!body) return;
    std::optional<json> data;
    // contains is true even for an explicit null, so {"data": null} forwards a null value while an
    // absent member forwards nullopt.
    if (body->contains("data")) data = (*body)["data"];
    reply(res, ctx.content.publish(req.matches[1].str(), scope_member(*body), data));
  });
  routes.post("/admin/content/modules/([^/]+)/withdraw", [&ctx, reply](const httplib::Request& req, httplib::Response& res) {
    auto body = json_object_body(req, res, true);
    if (!body) return;
    reply(res, ctx.content.set_withdrawn(req.matches[1].str(), scope_member(*body), true));
  });
  routes.post("/admin/content/modules/([^/]+)/restore", [&ctx, reply](const httplib::Request& req, httplib::Response& res) {
    auto body = json_object_body(req, res, true);
    if (!body) return;
    reply(res, ctx.content.set_withdrawn(req.matches[1].str(), scope_member(*body), false));
  });

  routes.post("/admin/users/([0-9]+)/revoke-sessions", [&ctx](const httplib::Request& req, httplib::Response& res) {
    // An id that fails to parse or names no employee gets 404 before any session is touched.
    auto id = user_id_of(req.matches[1].str());
    if (!id || !ctx.auth.employee(*id)) return send_error(res, 404, "user_not_found", "账号不存在");
    send_json(res, 200, {{"userId", *id}, {"revokedSessions", ctx.auth.revoke_user_sessions(*id)}});
  });
  // Registers two routes with the same handler; disable is captured by value, so each keeps its
  // own flag.
  for (const auto* action : {"disable", "enable"}) {
    bool disable = std::string(action) == "disable";
    routes.post(std::string("/admin/users/([0-9]+)/") + action, [&ctx, disable](const httplib::Request& req, httplib::Response& res) {
      auto id = user_id_of(req.matches[1].str());
      if (!id || !ctx.auth.set_disabled(*id, disable)) return send_error(res, 404, "user_not_found", "账号不存在");
      send_json(res, 200, {{"userId", *id}, {"disabled", disable}});
    });
  }
  routes.post("/admin/users/([0-9]+)/pai/rotate", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto id = user_id_of(req.matches[1].str());
    // An unparsed id short-circuits to nullopt, so an unknown user and a user without a PAI
    // account both get the same 404. The answer carries only the new version, never the password.
    auto account = id ? ctx.auth.rotate_pai(*id) : std::nullopt;
    if (!account) return send_error(res, 404, "pai_credentials_not_configured", "该账号没有派设计账号");
    send_json(res, 200, {{"userId", *id}, {"credentialVersion", account->credential_version}});
  });

  routes.post("/admin/tokens/expire", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = json_object_body(req, res, true);
    if (!body) return;
    // kind defaults to "all"; userId defaults to 0, which expire_tokens treats as every user, so
    // {"kind":"access"} expires every user's access tokens.
    auto kind = body->value("kind", std::string("all"));
    if (kind != "access" && kind != "refresh" && kind != "all") {
      return send_error(res, 400, "invalid_request", "kind 只能是 access、refresh 或 all");
    }
    std::int64_t user = 0;
    if (auto u = body->find("userId"); u != body->end()) {
      // 1.5 or "3" is rejected; only a JSON integer is taken.
      if (!u->is_number_integer()) return send_error(res, 400, "invalid_request", "userId 必须是整数");
      user = u->get<std::int64_t>();
    }
    send_json(res, 200, {{"expired", ctx.auth.expire_tokens(user, kind)}, {"kind", kind}, {"userId", user}});
  });

  routes.put("/admin/faults", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = json_object_body(req, res);
    if (!body) return;
    // Switches are applied one by one, so keys earlier in the object stay set when a later key or
    // value is rejected with 400. The answer shows all four switches.
    for (const auto& [key, value] : body->items()) {
      if (!value.is_boolean()) return send_error(res, 400, "invalid_request", "开关值必须是布尔值");
      if (key == "knowledgeStreamError") ctx.faults.knowledge_stream_error = value.get<bool>();
      else if (key == "paiUnavailable") ctx.faults.pai_unavailable = value.get<bool>();
      else if (key == "factoryLiveSessionFailure") ctx.faults.factory_live_session_failure = value.get<bool>();
      else if (key == "factoryLiveAddressFailure") ctx.faults.factory_live_address_failure = value.get<bool>();
      else return send_error(res, 400, "invalid_request", "未知的开关：" + key);
    }
    send_json(res, 200, faults_summary(ctx.faults));
  });
}

}  // namespace nivra::demo
