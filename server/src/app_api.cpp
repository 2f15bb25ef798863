/*
 * Mounts the client's app API below kApiRoot. Sign-in routes go through admit_sign_in_request for
 * the CORS header and the JSON content type, and protected routes call require_user, which turns
 * the bearer token into an Employee through AuthService::authenticate and checks one permission.
 * Content routes choose a scope, public by default, and serve the manifest, modules with ETags,
 * and assets through one-time download tickets. Knowledge answers go out as plain JSON or as a
 * paced server-sent event stream. The Faults switches make the knowledge, PAI and factory-live
 * routes fail on demand, and each factory-live switch fails only one request.
 */
#include "app_api.h"

#include "static_files.h"
#include "util.h"

#include <regex>
#include <thread>

namespace nivra::demo {

namespace {

// Plain concatenation with no slash inserted, so paths here are written without a leading one.
std::string api(const std::string& path) { return std::string(kApiRoot) + path; }

// Writes the error itself and returns nullopt, so callers just return: no token gives 401,
// authenticate's own errors pass through unchanged, and a missing permission gives 403. A null
// permission skips the check, as auth/me does.
std::optional<Employee> require_user(AppApiContext& ctx, const httplib::Request& req, httplib::Response& res,
                                     const char* permission) {
  auto token = bearer_token(req);
  if (!token) {
    send_error(res, ApiError{401, "unauthorized", "请先登录", false, std::nullopt});
    return std::nullopt;
  }
  auto outcome = ctx.auth.authenticate(*token);
  if (auto* error = std::get_if<ApiError>(&outcome)) {
    send_error(res, *error);
    return std::nullopt;
  }
  auto employee = std::get<Employee>(outcome);
  if (permission && !employee.has_permission(permission)) {
    send_error(res, ApiError{403, "permission_denied", "当前账号没有执行此操作的权限", false, std::nullopt});
    return std::nullopt;
  }
  return employee;
}

// A non-string value counts as absent, so {"mobile": 123} reads as no mobile at all.
std::optional<std::string> string_member(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The pages of the client itself: the host's UI scheme, and loopback pages (the development
// server and the browser preview of the UI).
bool is_client_origin(const std::string& origin) {
  static const std::regex loopback("^https?://(127\\.0\\.0\\.1|localhost)(:[0-9]{1,5})?$");
  return origin == "nivra://app" || std::regex_match(origin, loopback);
}

// The sign-in routes take JSON only, so no plain form post of another site reaches them, and
// only the client's own pages may read their answers across origins.
bool admit_sign_in_request(const httplib::Request& req, httplib::Response& res) {
  // Clears any Access-Control-Allow-Origin set earlier, so only client origins get one. Vary tells
  // caches that the answer differs by Origin. Requests from other origins are still processed, but
  // a browser withholds the answer from their pages.
  res.headers.erase("Access-Control-Allow-Origin");
  res.set_header("Vary", "Origin");
  const auto origin = req.get_header_value("Origin");
  if (is_client_origin(origin)) res.set_header("Access-Control-Allow-Origin", origin);
  auto type = req.get_header_value("Content-Type");
  // Drops parameters and case: "Application/JSON; charset=utf-8" becomes "application/json".
  type = trim(type.substr(0, type.find(';')));
  // Returns after the CORS header is set, so an empty sign-out still gets its origin header.
  if (req.body.empty() && req.path == api("auth/logout")) return true;  // sign-out may carry no body
  if (to_lower_ascii(type) != "application/json") {
    send_error(res, 415, "unsupported_media_type", "请求内容必须是 JSON");
    return false;
  }
  return true;
}

template <typename T>
bool answer_outcome(httplib::Response& res, const Outcome<T>& outcome, int status = 200) {
  if (auto* error = std::get_if<ApiError>(&outcome)) {
    send_error(res, *error);
    return false;
  }
  send_json(res, status, std::get<T>(outcome));
  return true;
}

// Text deltas of two to four characters, so that the answer appears at a reading pace.
std::vector<std::string> delta_chunks(const std::string& text) {
  // Splits the text into whole characters from utf8_chars, never bytes, cycling through these
  // sizes. A 10-character answer gives chunks of 3, 2, 4 and 1; an empty answer gives no chunks
  // and so no delta events.
  static const int sizes[] = {3, 2, 4, 3, 2, 3, 4, 2};
  std::vector<std::string> out;
  auto chars = utf8_chars(text);
  std::size_t i = 0, k = 0;
  while (i < chars.size()) {
    std::string chunk;
    for (int n = 0; n < sizes[k % 8] && i < chars.size(); ++n) chunk += chars[i++];
    out.push_back(chunk);
    ++k;
  }
  return out;
}

void knowledge_answers(AppApiContext& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!require_user(ctx, req, res, permission::kKnowledge)) return;
  auto body = json_object_body(req, res);
  if (!body) return;
  auto parsed = parse_knowledge_request(*body);
  if (auto* error = std::get_if<ApiError>(&parsed)) {
    send_error(res, *error);
    return;
  }
  const auto& query = std::get<KnowledgeQuery>(parsed);
  auto request_id = "kqa_" + random_hex(8);
  auto conversation_id = query.conversation_id.value_or("conv_" + random_hex(10));
  // Read once, so toggling the switch mid-stream does not change this answer.
  bool fail = ctx.faults.knowledge_stream_error.load();
  // Only an Accept header naming text/event-stream gets the stream; anything else gets one JSON
  // answer.
  bool stream = req.get_header_value("Accept").find("text/event-stream") != std::string::npos;

  if (!stream) {
    if (fail) {
      send_error(res, ApiError{503, "knowledge_unavailable", "AI 资料问答服务暂时不可用，请稍后重试", true, 5});
      return;
    }
    auto result = ctx.knowledge.answer(query);
    send_json(res, 200, knowledge_answer_json(result, request_id, conversation_id, ctx.knowledge.corpus_version()));
    return;
  }

  disable_compression(req);
  // The answer is computed before streaming begins and held in shared pointers, because the
  // provider lambda is copied and outlives this handler. pacing is copied, and stopping points at
  // the flag in ctx.
  auto result = std::make_shared<KnowledgeResult>(ctx.knowledge.answer(query));
  auto completed = std::make_shared<json>(
      knowledge_answer_json(*result, request_id, conversation_id, ctx.knowledge.corpus_version()));
  auto pacing = ctx.pacing;
  const auto* stopping = &ctx.stopping;
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  // Asks a buffering proxy to pass events through at once instead of holding them.
  res.set_header("X-Accel-Buffering", "no");
  // The whole stream is written in a single provider call, so the offset is ignored. Returning
  // false aborts the connection; true after sink.done() ends it normally.
  res.set_chunked_content_provider(
      "text/event-stream; charset=utf-8",
      [result, completed, pacing, stopping, fail, request_id, conversation_id](std::size_t, httplib::DataSink& sink) {
        using namespace std::chrono;
        auto last_write = steady_clock::now();
        // Each successful write resets last_write, which the heartbeat in pause measures from.
        auto send = [&](const std::string& text) {
          if (!sink.is_writable() || !sink.write(text.data(), text.size())) return false;
          last_write = steady_clock::now();
          return true;
        };
        // Sends a final error event and ends the stream; it returns true so the server treats it
        // as a normal end.
        auto finish_with_error = [&](const std::string& code, const std::string& message, bool retryable) {
          send(sse_event("error", {{"code", code}, {"message", message}, {"retryable", retryable}}));
          sink.done();
          return true;
        };
        // Waits, keeping the connection alive with comment lines during long silences.
        auto pause = [&](milliseconds how_long) {
          // Sleeps in steps of at most 20 ms and at least 1 ms, checking the stop flag and
          // heartbeat on each step; a 50 ms pause sleeps 20, 20 and 10. A zero heartbeat disables
          // keep-alive lines. Returns false on stop or a failed write.
          auto until = steady_clock::now() + how_long;
          while (steady_clock::now() < until) {
            if (stopping->load()) return false;
            auto now = steady_clock::now();
            if (pacing.heartbeat.count() > 0 && now - last_write >= pacing.heartbeat) {
              if (!send(": keep-alive\n\n")) return false;
            }
            auto step = std::min<milliseconds>(duration_cast<milliseconds>(until - now), milliseconds(20));
            std::this_thread::sleep_for(std::max(step, milliseconds(1)));
          }
          return true;
        };
        // Called when pause fails: on shutdown the client gets a retryable error event, otherwise
        // the write failed and the connection is dropped.
        auto stopped = [&] {
          if (stopping->load()) return finish_with_error("service_stopping", "服务正在重启，请稍后重试", true);
          return false;  // the client went away: end the answer without a last word
        };

        // Event order: metadata, progress retrieving, analyzing and generating, the deltas, then
        // completed or error.
        if (!send(sse_event("metadata", {{"requestId", request_id}, {"status", "processing"},
                                         {"conversationId", conversation_id}})))
          return false;
        if (!send(sse_event("progress", {{"stage", "retrieving"}, {"message", "正在检索相关资料"}}))) return false;
        if (!pause(pacing.retrieve)) return stopped();
        std::string analyzing = result->documents_considered > 0
                                    ? "已找到 " + std::to_string(result->documents_considered) + " 处相关内容，正在分析"
                                    : "正在分析问题";
        if (!send(sse_event("progress", {{"stage", "analyzing"}, {"message", analyzing}}))) return false;
        if (!pause(pacing.think)) return stopped();
        if (!send(sse_event("progress", {{"stage", "generating"}, {"message", "正在生成回答"}}))) return false;
        std::size_t index = 0;
        for (const auto& chunk : delta_chunks(result->answer)) {
          // With the fault on, four deltas go out before the error; answers of four or fewer
          // chunks reach the error after their last delta instead.
          if (fail && index == 4) {
            return finish_with_error("knowledge_unavailable", "AI 资料问答服务暂时不可用，请稍后重试", true);
          }
          if (!send(sse_event("delta", {{"delta", chunk}}))) return false;
          if (!pause(pacing.delta)) return stopped();
          ++index;
        }
        if (fail) return finish_with_error("knowledge_unavailable", "AI 资料问答服务暂时不可用，请稍后重试", true);
        // Carries the same JSON the non-streaming answer would.
        if (!send(sse_event("completed", *completed))) return false;
        sink.done();
        return true;
      });
}

void send_factory_live_fault(httplib::Response& res) {
  send_error(res, ApiError{503, "factory_live_unavailable", "工厂直播服务暂时不可用，请稍后重试", true, 5});
}

}  // namespace

// Keys match those that PUT /admin/faults accepts.
json faults_summary(const Faults& faults) {
  return {{"knowledgeStreamError", faults.knowledge_stream_error.load()},
          {"paiUnavailable", faults.pai_unavailable.load()},
          {"factoryLiveSessionFailure", faults.factory_live_session_failure.load()},
          {"factoryLiveAddressFailure", faults.factory_live_address_failure.load()}};
}

void mount_app_api(Routes& routes, AppApiContext& ctx) {
  routes.post(api("auth/sms-code"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!admit_sign_in_request(req, res)) return;
    auto body = json_object_body(req, res);
    if (!body) return;
    auto mobile = string_member(*body, "mobile");
    // Any other checks on the number are left to request_code.
    if (!mobile) return send_error(res, 400, "invalid_mobile", "请输入正确的 11 位手机号码");
    answer_outcome(res, ctx.auth.request_code(*mobile));
  });

  routes.post(api("auth/login"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!admit_sign_in_request(req, res)) return;
    auto body = json_object_body(req, res);
    if (!body) return;
    auto mobile = string_member(*body, "mobile");
    auto code = string_member(*body, "code");
    if (!mobile) return send_error(res, 400, "invalid_mobile", "请输入正确的 11 位手机号码");
    // The mobile is checked first, so a body missing both gets invalid_mobile.
    if (!code) return send_error(res, 400, "invalid_sms_code", "请输入 6 位短信验证码");
    answer_outcome(res, ctx.auth.login(*mobile, *code));
  });

  routes.post(api("auth/refresh"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!admit_sign_in_request(req, res)) return;
    auto body = json_object_body(req, res);
    if (!body) return;
    auto token = string_member(*body, "refreshToken");
    if (!token) return send_error(res, 400, "invalid_request", "缺少续期凭证");
    answer_outcome(res, ctx.auth.refresh(*token));
  });

  routes.get(api("auth/me"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (auto user = require_user(ctx, req, res, nullptr)) send_json(res, 200, user->app_user());
  });

  routes.post(api("auth/logout"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!admit_sign_in_request(req, res)) return;
    // The body may be omitted, but a refreshToken that is present must be a string. The access
    // token comes from the Authorization header, and either token alone is enough.
    auto body = json_object_body(req, res, true);
    if (!body) return;
    std::optional<std::string> refresh;
    if (body->contains("refreshToken")) {
      refresh = string_member(*body, "refreshToken");
      if (!refresh) return send_error(res, 400, "invalid_request", "续期凭证格式无效");
    }
    if (auto error = ctx.auth.logout(bearer_token(req), refresh)) return send_error(res, *error);
    res.status = 204;
    res.set_header("Cache-Control", "no-store");
  });

  // A missing scope means "public"; an unknown one gets 400 and nullopt.
  auto scope_of = [](const httplib::Request& req, httplib::Response& res) -> std::optional<std::string> {
    auto scope = req.has_param("scope") ? req.get_param_value("scope") : std::string("public");
    if (!is_scope(scope)) {
      send_error(res, 400, "invalid_scope", "内容范围无效");
      return std::nullopt;
    }
    return scope;
  };

  routes.get(api("content/manifest"), [&ctx, scope_of](const httplib::Request& req, httplib::Response& res) {
    auto scope = scope_of(req, res);
    if (!scope) return;
    // Only member scope needs a signed-in user with kAccess; public is open to all.
    if (*scope == "member" && !require_user(ctx, req, res, permission::kAccess)) return;
    send_json(res, 200, ctx.content.manifest(*scope));
    if (*scope == "public") {
      // httplib's set_header adds to a multimap, so the header is erased first to leave one value,
      // no-cache, for the public manifest.
      res.headers.erase("Cache-Control");
      res.set_header("Cache-Control", "no-cache");
    }
  });

  routes.get(api("content/modules/([^/]+)"), [&ctx, scope_of](const httplib::Request& req, httplib::Response& res) {
    auto scope = scope_of(req, res);
    if (!scope) return;
    if (*scope == "member" && !require_user(ctx, req, res, permission::kAccess)) return;
    std::optional<std::string> revision;
    if (req.has_param("revision")) revision = req.get_param_value("revision");
    auto found = ctx.content.module(req.matches[1].str(), *scope, revision);
    if (auto* error = std::get_if<ApiError>(&found)) return send_error(res, *error);
    const auto& record = std::get<std::shared_ptr<const ModuleRecord>>(found);
    res.set_header("ETag", record->etag);
    // Member content is private so shared caches do not keep it, and it varies by Authorization
    // because the answer depends on the user.
    res.set_header("Cache-Control", *scope == "member" ? "private, no-cache" : "no-cache");
    if (*scope == "member") res.set_header("Vary", "Authorization");
    // ETag and cache headers are already set, so a 304 still carries them, with no body.
    if (if_none_match(req, record->etag)) {
      res.status = 304;
      return;
    }
    res.status = 200;
    res.set_content(record->body, "application/json; charset=utf-8");
  });

  routes.post(api("content/assets/([^/]+)/authorize"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto id = req.matches[1].str();
    // The id is checked before sign-in, so a malformed id gets 400 even without a token.
    if (!is_asset_id(id)) return send_error(res, 400, "invalid_asset_id", "私有资源标识无效");
    auto user = require_user(ctx, req, res, permission::kAccess);
    if (!user) return;
    if (!ctx.content.asset(id)) return send_error(res, 404, "asset_not_found", "资料不存在或已下线");
    // The ticket is bound to this asset and user; it is URL-encoded into a link on the appApi
    // origin.
    auto [ticket, expires] = ctx.content.issue_ticket(id, user->user_id);
    send_json(res, 200,
              {{"assetId", id},
               {"url", ctx.origin("appApi") + api("content/assets/" + id + "/download?ticket=" + url_encode(ticket))},
               {"expiresAt", iso8601(expires)}});
  });

  routes.get(api("content/assets/([^/]+)/download"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    // No bearer token is read here; the ticket, redeemed against the asset id in the path, is the
    // only credential.
    auto ticket = req.get_param_value("ticket");
    if (ticket.empty()) return send_error(res, 400, "missing_ticket", "缺少下载凭证");
    auto redeemed = ctx.content.redeem_ticket(ticket, req.matches[1].str());
    if (auto* error = std::get_if<ApiError>(&redeemed)) return send_error(res, *error);
    const auto& asset = std::get<PrivateAsset>(redeemed);
    FileAnswer answer;
    answer.content_type = asset.content_type;
    answer.cache_control = "private, no-store";
    answer.conditional = false;
    // Answers are neither cached nor range-served: every download redeems a ticket.
    answer.ranges = false;
    answer.download_name = asset.file_name;
    send_file(req, res, asset.file, answer);
  });

  routes.post(api("factory-live/session"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(ctx, req, res, permission::kFactoryLive);
    if (!user) return;
    auto body = json_object_body(req, res);
    if (!body) return;
    auto schema = body->find("schemaVersion");
    // Only the integer 1 passes; 1.0 fails is_number_integer, and "1" fails as a string.
    if (schema == body->end() || !schema->is_number_integer() || schema->get<int>() != 1) {
      return send_error(res, 400, "unsupported_schema", "工厂直播接口版本不受支持");
    }
    // exchange clears the switch, so it fails exactly one request. It is checked after validation,
    // so rejected requests do not use it up.
    if (ctx.faults.factory_live_session_failure.exchange(false)) return send_factory_live_fault(res);
    send_json(res, 200, ctx.live.session(*user));
  });

  routes.post(api("factory-live/address"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!require_user(ctx, req, res, permission::kFactoryLive)) return;
    auto body = json_object_body(req, res);
    if (!body) return;
    if (ctx.faults.factory_live_address_failure.exchange(false)) return send_factory_live_fault(res);
    answer_outcome(res, ctx.live.address(*body, ctx.origin("videoOnDemand"), ctx.origin("ezvizOpenApi")));
  });

  routes.post(api("knowledge/answers"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    knowledge_answers(ctx, req, res);
  });

  routes.post(api("integrations/pai/credentials"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(ctx, req, res, permission::kPai);
    if (!user) return;
    if (!json_object_body(req, res, true)) return;
    // Unlike the factory-live switches, this one is only read, so every call fails until it is
    // turned off.
    if (ctx.faults.pai_unavailable.load()) {
      return send_error(res, ApiError{503, "pai_credentials_unavailable", "派设计账号服务暂时不可用，请稍后重试", true, 30});
    }
    auto account = ctx.auth.pai_account(user->user_id);
    if (!account) {
      return send_error(res, ApiError{404, "pai_credentials_not_configured", "当前员工尚未开通派设计账号，请在窗口中手动登录",
                                      false, std::nullopt});
    }
    send_json(res, 200,
              {{"credentials", {{"username", account->username}, {"password", account->password}}},
               {"credentialVersion", account->credential_version}});
    // Added because the answer carries the PAI password in clear.
    res.set_header("Pragma", "no-cache");
  });
}

}  // namespace nivra::demo
