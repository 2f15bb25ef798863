#pragma once
// A plain-HTTP server on loopback that answers with exactly the bytes a test gives, header
// bytes no ordinary server library would send included. One request per connection, or with
// KeepAlive as many as the client sends on it (an empty answer then closes the connection
// without a reply, as a server does that drops an idle connection just as a request comes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nivra::test {

struct RawRequest {
  std::string method;
  std::string target;
  std::string head;  // request line and header lines, as received
  std::string body;
  int connection = 0;  // which accepted connection it came on, from 1
  int sequence = 0;    // its place among the requests on that connection, from 0
  bool hasHeader(const std::string& lowerName) const {
    std::string lower;
    for (char c : head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("\r\n" + lowerName + ":") != std::string::npos;
  }
};

class RawHttpServer {
 public:
  using Answer = std::function<std::string(const RawRequest&)>;  // the whole response
  enum class Connections { OnePerRequest, KeepAlive };

  explicit RawHttpServer(Answer answer, Connections mode = Connections::OnePerRequest)
      : answer_(std::move(answer)), mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawHttpServer() {
    stopping_ = true;
    thread_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }
  std::vector<RawRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int connection = ++accepted_;
      if (mode_ == Connections::OnePerRequest) {
        handle(client, connection, 0);
        ::close(client);
        continue;
      }
      connections_.emplace_back([this, client, connection] {
        for (int sequence = 0; handle(client, connection, sequence); ++sequence) {
        }
        ::close(client);
      });
    }
  }

  // Waits for bytes (at most until the server stops): > 0 bytes, or <= 0 when there are none.
  long receive(int client, char* buffer, std::size_t size) {
    while (!stopping_) {
      pollfd waiting{client, POLLIN, 0};
      if (::poll(&waiting, 1, 50) > 0) return static_cast<long>(::recv(client, buffer, size, 0));
    }
    return 0;
  }

  // One request and its answer; false when the connection is to be closed.
  bool handle(int client, int connection, int sequence) {
    std::string received;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
      const auto n = receive(client, buffer, sizeof buffer);
      if (n <= 0) return false;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    RawRequest request;
    request.connection = connection;
    request.sequence = sequence;
    request.head = received.substr(0, headEnd + 2);
    const auto space = request.head.find(' ');
    request.method = request.head.substr(0, space);
    request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
    std::size_t length = 0;
    std::string lower;
    for (char c : request.head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::strtoul(request.head.c_str() + at + 17, nullptr, 10);
    }
    request.body = received.substr(headEnd + 4);
    while (request.body.size() < length) {
      const auto n = receive(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const std::string response = answer_(request);
    for (std::size_t sent = 0; sent < response.size();) {
      const auto n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return !response.empty();
  }

  Answer answer_;
  Connections mode_;
  std::atomic<int> accepted_{0};
  std::vector<std::thread> connections_;  // KeepAlive: one thread per connection
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
};

}  // namespace nivra::test
