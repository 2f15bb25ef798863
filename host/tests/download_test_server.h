#pragma once
// A small HTTPS server on 127.0.0.1 for the download tests. Each route writes the raw response
// bytes itself, so a test decides every header, the framing and where the body stops; the
// connection is closed when the route returns (cleanly, or abruptly on request).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nivra::testing {

struct RawRequest {
  std::string path;  // with the query
  std::map<std::string, std::string> headers;  // lower-case names
};

class RawConnection {
 public:
  explicit RawConnection(SSL* ssl) : ssl_(ssl) {}
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Ends the connection without a TLS close_notify, like a dropped connection.
  void abortAbruptly() { abrupt_ = true; }
  bool abrupt() const { return abrupt_; }

 private:
  SSL* ssl_;
  bool abrupt_ = false;
};

using RawRoute = std::function<void(const RawRequest&, RawConnection&)>;

class RawHttpsServer {
 public:
  RawHttpsServer(const std::string& certFile, const std::string& keyFile) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("the test server cannot load its certificate");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
      throw std::runtime_error("the test server cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~RawHttpsServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
    SSL_CTX_free(context_);
  }

  void route(const std::string& path, RawRoute handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
  }
  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::vector<RawRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    RawConnection connection(ssl);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      RawRequest request = parse(head);
      RawRoute handler;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto query = request.path.find('?');
        const auto it = routes_.find(request.path.substr(0, query));
        if (it != routes_.end()) handler = it->second;
      }
      if (handler) {
        handler(request, connection);
      } else {
        connection.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
      if (!connection.abrupt()) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    if (connection.abrupt()) {
      linger off{1, 0};  // a reset, not an orderly close
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    ::close(fd);
  }

  static RawRequest parse(const std::string& head) {
    RawRequest request;
    const auto lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const auto a = first.find(' ');
    const auto b = first.find(' ', a + 1);
    if (a != std::string::npos && b != std::string::npos) request.path = first.substr(a + 1, b - a - 1);
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
      const auto end = head.find("\r\n", at);
      if (end == std::string::npos || end == at) break;
      const std::string line = head.substr(at, end - at);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto value = line.find_first_not_of(' ', colon + 1);
        request.headers[name] = value == std::string::npos ? "" : line.substr(value);
      }
      at = end + 2;
    }
    return request;
  }

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::map<std::string, RawRoute> routes_;
  std::vector<RawRequest> requests_;
  std::vector<std::thread> connections_;
};

// "HTTP/1.1 {status}\r\n{headers}Connection: close\r\n\r\n"; `headers` lines end in "\r\n".
inline std::string responseHead(int status, const std::string& headers) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Connection: close\r\n\r\n";
}

}  // namespace nivra::testing
