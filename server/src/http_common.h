// Shared HTTP plumbing: the gateway error format, JSON answers, request logging, limits and a
// small route table that answers 404 and 405 in the error format.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace nivra::demo {

using json = nlohmann::json;

struct ApiError {
  int status = 500;
  std::string code;
  std::string message;
  std::optional<bool> retryable;       // default: true for 408, 429 and 5xx
  std::optional<int> retry_after_seconds;
};

// Error answers carry the details in an `error` object and, for readers that look at the top
// level (the sign-in and refresh answers), the same `code` and `message` beside it.
json error_body(const ApiError& error);
void send_error(httplib::Response& res, const ApiError& error);
void send_error(httplib::Response& res, int status, std::string code, std::string message,
                std::optional<int> retry_after_seconds = std::nullopt);
void send_json(httplib::Response& res, int status, const json& body);

// Parses the request body as a JSON object. On failure the error answer is written and nullopt
// returned. An empty body counts as an empty object when `empty_ok` is set.
std::optional<json> json_object_body(const httplib::Request& req, httplib::Response& res, bool empty_ok = false);

// The bearer token of the Authorization header, or nullopt.
std::optional<std::string> bearer_token(const httplib::Request& req);

// The request target with the values of secret-bearing query parameters masked, for logs.
std::string loggable_target(const httplib::Request& req);

// One line to stderr, whole lines only even when threads interleave.
void log_line(const std::string& line);

struct ListenerSettings {
  std::string role;
  std::size_t max_body_bytes = 64 * 1024;
  bool cors = false;          // answer cross-origin requests (no ambient credentials are used)
  // Each kept-alive connection holds a worker while it idles (up to the keep-alive timeout): the
  // web view's own connections and the client's pooled bridge connections together can exceed 8.
  std::size_t threads = 32;
};

// Socket settings that must be in place before binding: no SO_REUSEPORT (the library's default,
// which would let a second server take the same port and silently share its connections; a port
// in use must make the start fail instead) and TCP_NODELAY.
void prepare_listening_socket(httplib::Server& server);

// Applies limits, logging, error and exception handlers to one listener.
void configure_listener(httplib::Server& server, const ListenerSettings& settings);

// Route table: registers handlers and, once finished, fallbacks that answer 405 for a known path
// with another method and 404 otherwise, both in the error format.
class Routes {
 public:
  using Handler = httplib::Server::Handler;
  Routes(httplib::Server& server, bool cors) : server_(server), cors_(cors) {}
  Routes& get(const std::string& pattern, Handler handler);
  Routes& post(const std::string& pattern, Handler handler);
  Routes& put(const std::string& pattern, Handler handler);
  Routes& del(const std::string& pattern, Handler handler);
  void finish();

 private:
  struct Entry {
    std::string method;
    std::regex pattern;
  };
  void fallback(const httplib::Request& req, httplib::Response& res) const;
  httplib::Server& server_;
  bool cors_;
  std::vector<Entry> entries_;
};

// Removes what the HTTP library would otherwise apply on its own to an answer: byte ranges
// (handled explicitly where supported) and content coding (which would hold back streamed events).
void take_over_ranges(const httplib::Request& req);
void disable_compression(const httplib::Request& req);

}  // namespace nivra::demo
