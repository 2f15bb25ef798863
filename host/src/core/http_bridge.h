#pragma once
// The HTTP bridge: performs the page's requests with libcurl for URLs on the HTTP
// allow-list only, follows redirects only to allowed URLs, and streams response bodies
// through a bounded queue, so memory does not grow with the body. Transfers borrow their
// libcurl handles from a small pool of the bridge, so a request after another one to the same
// server goes over the connection (and TLS session) the first one left open.
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/url_rules.h"

namespace nivra {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a redirect answer does, as the page's fetch asked: followed, a failure, or handed
// back as it is. Nothing is requested from the redirect target unless it is followed.
enum class RedirectMode { Follow, Error, Manual };

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;
  // The page acknowledges what it has consumed; the host then hands out at most
  // kFlowWindowBytes more, so no process along the way buffers the whole body.
  bool flowControl = false;
  RedirectMode redirect = RedirectMode::Follow;
};

// The request for the next hop after a redirect answer with `status` from `from` to `to`, the
// way the fetch standard builds it: a 303 (and a 301 or 302 of a POST) becomes a GET without a
// body; a step to another origin loses the credentials (Authorization, cookies) and the body.
// Nothing when the step may not be taken at all (https to http).
std::optional<HttpRequest> redirectedRequest(const HttpRequest& request, long status, const std::string& to);

inline constexpr std::size_t kFlowWindowBytes = 8 * 1024 * 1024;
// How long a done transfer whose every byte was read waits for its reader to ask for the end.
inline constexpr std::chrono::seconds kDrainedBodyKeep{60};

struct HttpHead {
  long status = 0;
  std::string statusText;
  std::string url;  // final URL after redirects
  // Header names, values and the status text carry each byte as one character (U+0000 to
  // U+00FF), as browsers read them, so they are always valid text.
  HeaderList headers;
};

struct HttpBridgeOptions {
  std::string trustedCertificatePem;  // empty: the system's certificate store
  std::string userAgent;
  std::size_t bodyBufferBytes = 2 * 1024 * 1024;
  std::chrono::milliseconds unclaimedBodyTimeout{60000};
  int maxRedirects = 10;
  // Idle libcurl handles kept for the next transfers, each with the connections it left open.
  std::size_t idleHandles = 8;
};

inline constexpr const char* kHttpRefusedMessage = "HTTP request refused: the URL is not on the allow-list";
inline constexpr const char* kHttpRedirectRefusedMessage =
    "HTTP request refused: the redirect target is not on the allow-list";
inline constexpr const char* kHttpRedirectInsecureMessage =
    "HTTP request refused: the redirect leaves https for plain http";
inline constexpr const char* kHttpRedirectErrorMessage =
    "HTTP request failed: the response is a redirect and the request allows none";
inline constexpr const char* kHttpCancelledMessage = "HTTP request cancelled";

// Idle libcurl handles of one bridge, at most `capacity` of them (defined with the transfers).
class CurlHandlePool;

class HttpTransfer {
 public:
  using HeadCallback = std::function<void(const std::optional<HttpHead>& head, const std::string& error)>;

  HttpTransfer(std::string id, std::string owner, HttpRequest request, const AllowList& allowList,
               const HttpBridgeOptions& options, std::shared_ptr<CurlHandlePool> handles, HeadCallback onHead);

  const std::string& id() const { return id_; }
  const std::string& owner() const { return owner_; }

  // Reads body bytes, waiting for them: > 0 bytes, 0 at the end of a complete body, or
  // -1 with `error` set (failed or cancelled transfer).
  long readBody(char* buffer, std::size_t size, std::string& error);
  // Like readBody without waiting: kWouldBlock when no byte is there yet. Then `onReadable`
  // (called once, from any thread) tells when trying again will make progress. One read may
  // wait at a time; another one meanwhile fails.
  static constexpr long kWouldBlock = -2;
  long tryReadBody(char* buffer, std::size_t size, std::string& error, std::function<void()> onReadable);
  // The page started reading the body (stops the unclaimed-body timer).
  bool claimBody();
  // The page has consumed `bytes` of the body in all (flow-controlled transfers).
  void acknowledge(std::uint64_t bytes);
  void cancel();
  bool finished() const;

  // The transfer itself; runs on its own thread. Never throws: whatever happens, the head
  // callback is called once and the body ends.
  void run();

 private:
  friend struct CurlCallbacks;
  void runHops();
  void releaseUnclaimedBody();
  bool deliverHead(const std::optional<HttpHead>& head, const std::string& error);
  bool pushChunk(const char* data, std::size_t size);
  void finish(const std::string& error);

  const std::string id_;
  const std::string owner_;
  HttpRequest request_;
  const AllowList& allowList_;
  const HttpBridgeOptions& options_;
  // Shared with the bridge: a transfer that ends after its bridge still has where to give its handle back.
  std::shared_ptr<CurlHandlePool> handles_;
  HeadCallback onHead_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  std::size_t queuedBytes_ = 0;
  bool headDelivered_ = false;
  bool bodyClaimed_ = false;
  bool done_ = false;
  // The reader was given the body's end (or its failure): only then may the bridge forget the
  // transfer, or a read of the end that comes after the last bytes would find no transfer.
  bool endTaken_ = false;
  std::chrono::steady_clock::time_point doneAt_;
  std::string error_;
  std::atomic<bool> cancelled_{false};
  std::chrono::steady_clock::time_point headAt_;
  std::function<void()> onReadable_;
  std::uint64_t handedOut_ = 0;
  std::uint64_t acknowledged_ = 0;

  long takeLocked(char* buffer, std::size_t size, std::string& error);
  std::function<void()> takeReadableLocked();
};

class HttpBridge {
 public:
  HttpBridge(AllowList allowList, HttpBridgeOptions options);
  ~HttpBridge();
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // Starts a request for window `owner`. A URL outside the allow-list is refused here,
  // before any network activity (the returned text is the failure). `onHead` is called
  // once, from the transfer's thread, with the head or the failure.
  std::optional<std::string> start(const std::string& owner, HttpRequest request, HttpTransfer::HeadCallback onHead,
                                   std::string* idOut = nullptr);
  // The transfer with that id if `owner` started it.
  std::shared_ptr<HttpTransfer> find(const std::string& id, const std::string& owner);
  void cancel(const std::string& id, const std::string& owner);
  // Cancels every transfer of window `owner` (its page went away).
  void cancelOwnedBy(const std::string& owner);
  void acknowledge(const std::string& id, const std::string& owner, std::uint64_t bytes);
  const AllowList& allowList() const { return allowList_; }

 private:
  void forgetFinished();

  AllowList allowList_;
  HttpBridgeOptions options_;
  std::shared_ptr<CurlHandlePool> handles_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<HttpTransfer>> transfers_;
};

}  // namespace nivra
