/*
 * Provides the shared HTTP layer for every listener: errors go out in one JSON format with
 * no-store caching, and request bodies and bearer headers are parsed strictly. Query secrets are
 * masked in the log. configure_listener installs limits, a thread pool, default headers, logging
 * and the error and exception handlers on one server. Routes records each registered method and
 * pattern so that finish can add catch-all handlers that answer 405 with an Allow list or 404.
 */
#include "http_common.h"

#include "util.h"

#include <iostream>
#include <mutex>

namespace nivra::demo {

namespace {

bool default_retryable(int status) { return status == 408 || status == 429 || status >= 500; }

struct StatusText {
  const char* code;
  const char* message;
};

// Supplies code and message for statuses that reach the error handler without a body; unlisted 5xx
// become internal_error and any other unlisted status invalid_request.
StatusText status_text(int status) {
  switch (status) {
    case 400: return {"invalid_request", "请求格式无效"};
    case 401: return {"unauthorized", "登录已过期，请重新登录"};
    case 403: return {"forbidden", "当前账号没有执行此操作的权限"};
    case 404: return {"not_found", "请求的资源不存在"};
    case 405: return {"method_not_allowed", "不支持该请求方法"};
    case 408: return {"request_timeout", "请求超时，请稍后重试"};
    case 413: return {"payload_too_large", "请求内容过大"};
    case 414: return {"uri_too_long", "请求地址过长"};
    case 416: return {"range_not_satisfiable", "请求的字节范围无效"};
    case 429: return {"rate_limited", "请求过于频繁，请稍后重试"};
    case 431: return {"headers_too_large", "请求头过大"};
    case 503: return {"service_unavailable", "服务暂时不可用，请稍后重试"};
    default:
      if (status >= 500) return {"internal_error", "服务器内部错误，请稍后重试"};
      return {"invalid_request", "请求无法处理"};
  }
}

}  // namespace

json error_body(const ApiError& error) {
  json detail = {
      {"code", error.code},
      {"message", error.message},
      {"retryable", error.retryable.value_or(default_retryable(error.status))},
  };
  if (error.retry_after_seconds) detail["retryAfterSeconds"] = *error.retry_after_seconds;
  return json{{"error", detail}, {"code", error.code}, {"message", error.message}};
}

void send_error(httplib::Response& res, const ApiError& error) {
  res.status = error.status;
  if (error.retry_after_seconds) res.set_header("Retry-After", std::to_string(*error.retry_after_seconds));
  if (error.status == 401) res.set_header("WWW-Authenticate", "Bearer realm=\"nivra\", error=\"invalid_token\"");
  // set_header adds a header rather than replacing one, so the erase keeps a single Cache-Control
  // value.
  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "no-store");
  res.set_content(error_body(error).dump(), "application/json; charset=utf-8");
}

void send_error(httplib::Response& res, int status, std::string code, std::string message,
                std::optional<int> retry_after_seconds) {
  send_error(res, ApiError{status, std::move(code), std::move(message), std::nullopt, retry_after_seconds});
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

std::optional<json> json_object_body(const httplib::Request& req, httplib::Response& res, bool empty_ok) {
  // A whitespace-only body counts as empty.
  if (trim(req.body).empty()) {
    if (empty_ok) return json::object();
    send_error(res, 400, "invalid_request", "请求内容不能为空");
    return std::nullopt;
  }
  if (!valid_utf8(req.body)) {
    send_error(res, 400, "invalid_request", "请求内容不是有效的 UTF-8 文本");
    return std::nullopt;
  }
  // Parsing without exceptions yields a discarded value on bad input instead of throwing.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    send_error(res, 400, "invalid_request", "请求内容不是有效的 JSON");
    return std::nullopt;
  }
  if (!body.is_object()) {
    send_error(res, 400, "invalid_request", "请求内容必须是 JSON 对象");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> bearer_token(const httplib::Request& req) {
  // Zero or repeated Authorization headers are refused.
  if (req.get_header_value_count("Authorization") != 1) return std::nullopt;
  auto value = req.get_header_value("Authorization");
  // The "Bearer " prefix is matched without regard to case, and the length check requires
  // something after it.
  if (value.size() <= 7 || !starts_with_icase(value, "Bearer ")) return std::nullopt;
  // Surrounding whitespace is trimmed, so "Bearer   abc" yields "abc", but a token with an inner
  // space is refused.
  auto token = trim(value.substr(7));
  if (token.empty() || token.find(' ') != std::string::npos) return std::nullopt;
  return token;
}

std::string loggable_target(const httplib::Request& req) {
  static const char* secret_params[] = {"ticket", "token", "sig", "accesstoken", "code", "password"};
  auto q = req.target.find('?');
  if (q == std::string::npos) return req.target;
  std::string out = req.target.substr(0, q + 1);
  std::string query = req.target.substr(q + 1);
  std::size_t start = 0;
  bool first = true;
  // Using <= keeps a trailing empty part, so "a=1&" is rebuilt as "a=1&".
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!first) out += '&';
    first = false;
    auto eq = part.find('=');
    std::string name = to_lower_ascii(part.substr(0, eq));
    bool secret = false;
    for (auto* s : secret_params) secret = secret || name == s;
    // Names are compared in lower case, so "AccessToken=x" becomes "AccessToken=***"; a parameter
    // without '=' is copied unchanged.
    out += (secret && eq != std::string::npos) ? part.substr(0, eq) + "=***" : part;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

void log_line(const std::string& line) {
  // The static mutex is shared by all callers, so lines from different threads never interleave.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << line << '\n' << std::flush;
}

void take_over_ranges(const httplib::Request& req) {
  // The request object belongs to the library's connection loop and is not itself const; the
  // handler interface only hands it out as const.
  const_cast<httplib::Request&>(req).ranges.clear();
}

void disable_compression(const httplib::Request& req) {
  auto& headers = const_cast<httplib::Request&>(req).headers;
  // With no Accept-Encoding header the library does not compress the answer.
  headers.erase("Accept-Encoding");
}

void prepare_listening_socket(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Headers and body leave in separate writes; without this, small answers on kept-alive
  // connections wait for the peer's delayed acknowledgement.
  server.set_tcp_nodelay(true);
}

void configure_listener(httplib::Server& server, const ListenerSettings& settings) {
  server.set_payload_max_length(settings.max_body_bytes);
  server.set_keep_alive_max_count(1000);
  // Idle kept-alive connections close after 5 s, and each connection serves at most 1000 requests.
  server.set_keep_alive_timeout(5);
  server.set_read_timeout(30);
  server.set_write_timeout(60);
  auto threads = settings.threads;
  // Each listener gets its own pool of settings.threads workers.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

  httplib::Headers defaults{{"X-Content-Type-Options", "nosniff"}};
  if (settings.cors) {
    defaults.emplace("Access-Control-Allow-Origin", "*");
    defaults.emplace("Access-Control-Expose-Headers", "ETag, Retry-After, Content-Length, Content-Range, Accept-Ranges");
  }
  server.set_default_headers(defaults);

  // Every request starts without the library's own range handling; handlers that support
  // ranges read the header themselves.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    take_over_ranges(req);
    // Unhandled lets routing continue to the registered handlers.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto role = settings.role;
  server.set_logger([role](const httplib::Request& req, const httplib::Response& res) {
    // Streamed answers have an empty body, so their declared content length is logged instead.
    std::size_t bytes = res.body.empty() ? res.content_length_ : res.body.size();
    log_line("[" + role + "] " + req.remote_addr + " " + req.method + " " + loggable_target(req) + " " +
             std::to_string(res.status) + " " + std::to_string(bytes));
  });

  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Answers that already carry a body or a content provider keep it; only bare statuses are
    // filled with the error format.
    if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
    auto text = status_text(res.status);
    send_error(res, ApiError{res.status, text.code, text.message, std::nullopt, std::nullopt});
    return httplib::Server::HandlerResponse::Handled;
  }));

  server.set_exception_handler([role](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log_line("[" + role + "] error while answering " + req.method + " " + req.path + ": " + what);
    // Clearing headers and body drops whatever the handler had set before throwing, so the answer
    // is a plain 500 error.
    res.headers.clear();
    res.body.clear();
    send_error(res, 500, "internal_error", "服务器内部错误，请稍后重试");
  });
}

Routes& Routes::get(const std::string& pattern, Handler handler) {
  // The pattern is kept with its method so that fallback can build the Allow header.
  entries_.push_back({"GET", std::regex(pattern)});
  server_.Get(pattern, std::move(handler));
  return *this;
}

Routes& Routes::post(const std::string& pattern, Handler handler) {
  entries_.push_back({"POST", std::regex(pattern)});
  server_.Post(pattern, std::move(handler));
  return *this;
}

Routes& Routes::put(const std::string& pattern, Handler handler) {
  entries_.push_back({"PUT", std::regex(pattern)});
  server_.Put(pattern, std::move(handler));
  return *this;
}

Routes& Routes::del(const std::string& pattern, Handler handler) {
  entries_.push_back({"DELETE", std::regex(pattern)});
  server_.Delete(pattern, std::move(handler));
  return *this;
}

void Routes::fallback(const httplib::Request& req, httplib::Response& res) const {
  // With CORS on, any OPTIONS request is treated as a preflight and answered 204 without checking
  // the path.
  if (req.method == "OPTIONS" && cors_) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers",
                   "Authorization, Content-Type, Accept, Cache-Control, Pragma, If-None-Match, If-Range, Range");
    res.set_header("Access-Control-Max-Age", "600");
    return;
  }
  std::string allowed;
  for (const auto& e : entries_) {
    if (std::regex_match(req.path, e.pattern)) {
      // Each method is listed once: a path registered for GET and POST, requested with PUT, gets
      // "Allow: GET, POST, HEAD".
      if (allowed.find(e.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + e.method;
    }
  }
  if (!allowed.empty()) {
    if (allowed.find("GET") != std::string::npos) allowed += ", HEAD";
    res.set_header("Allow", allowed);
    send_error(res, 405, "method_not_allowed", "不支持该请求方法");
    return;
  }
  send_error(res, 404, "not_found", "请求的资源不存在");
}

// The catch-all handler captures this, so the Routes object must outlive the server; finish has to
// be called after every other route, since the library tries handlers in registration order.
void Routes::finish() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { fallback(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Delete(".*", handler);
  server_.Patch(".*", handler);
  server_.Options(".*", handler);
}

}  // namespace nivra::demo
