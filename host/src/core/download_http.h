#pragma once
// The HTTP client of the downloads: one GET with libcurl, https only, no redirects, a connect
// time-out and a whole-request time-out, the body streamed chunk by chunk to a handler (memory
// does not grow with the body).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace nivra {

struct HttpDownloadOptions {
  std::string url;
  std::string userAgent;
  std::string trustedCertificatePem;  // empty: the system's certificate store
  long connectTimeoutSeconds = 20;
  long wholeRequestTimeoutSeconds = 900;
};

struct HttpDownloadHead {
  long status = 0;
  // The first Content-Type header exactly as sent (without surrounding white space), if any.
  std::optional<std::string> contentType;
  // The exact length the response declares for its body, if any.
  std::optional<std::uint64_t> contentLength;
};

class HttpDownloadHandler {
 public:
  virtual ~HttpDownloadHandler() = default;
  // The final response head (after any 1xx answers). A returned text stops the transfer and
  // becomes its failure.
  virtual std::optional<std::string> onHead(const HttpDownloadHead& head) = 0;
  // One piece of the body, in order. A returned text stops the transfer.
  virtual std::optional<std::string> onBody(const char* data, std::size_t size) = 0;
};

struct HttpDownloadResult {
  enum class Outcome {
    Complete,       // the whole body was received
    HandlerFailed,  // the handler stopped the transfer: `error` holds its text
    SetupFailed,    // the transfer could not be prepared
    ConnectFailed,  // no response head arrived (connection, TLS, time-out, …)
    Truncated,      // the connection ended before the declared length was received
    BodyFailed,     // receiving the body failed
  };
  Outcome outcome = Outcome::Complete;
  std::string error;
};

HttpDownloadResult performHttpDownload(const HttpDownloadOptions& options, HttpDownloadHandler& handler);

}  // namespace nivra
