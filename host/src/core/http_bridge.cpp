#include "core/http_bridge.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text.h"

namespace nivra {
namespace {

// Headers the page may not set: curl owns the connection and the framing, and bodies
// pass through undecoded, so no content coding is negotiated.
bool pageMaySet(const std::string& name) {
  const std::string n = asciiLower(name);
  return !(n == "host" || n == "content-length" || n == "connection" || n == "transfer-encoding" ||
           n == "accept-encoding" || n == "upgrade" || n == "te" || n == "trailer" || n == "keep-alive" ||
           n == "proxy-connection" || n == "expect" || n.empty() || n.find_first_of(":\r\n") != std::string::npos);
}

bool validHeaderValue(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const ParsedUrl& a, const ParsedUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool isRequestBodyHeader(const std::string& name) {
  const std::string n = asciiLower(name);
  return n == "content-type" || n == "content-encoding" || n == "content-language" || n == "content-location";
}

bool isCredentialHeader(const std::string& name) {
  const std::string n = asciiLower(name);
  return n == "authorization" || n == "cookie" || n == "cookie2" || n == "proxy-authorization";
}

}  // namespace

// Idle easy handles of one bridge. curl_easy_reset puts a handle's options back to the defaults
// but keeps its live connections, TLS session cache and DNS cache, so the next transfer that
// takes the handle reuses a connection that fits it: libcurl matches cached connections by
// scheme, host, port and TLS configuration (trusted certificates and verification included), and
// drops one the server has closed before using it. A handle belongs to one transfer thread from
// take() to give(); the pool itself is only ever touched under its lock.
class CurlHandlePool {
 public:
  // Room for every idle handle up front: giving one back never allocates (it runs in a deleter).
  explicit CurlHandlePool(std::size_t capacity) : capacity_(capacity) { idle_.reserve(capacity); }
  CurlHandlePool(const CurlHandlePool&) = delete;
  CurlHandlePool& operator=(const CurlHandlePool&) = delete;
  // Closes the idle handles' connections: the sockets are non-blocking, nothing waits on a peer.
  ~CurlHandlePool() {
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
  }

  // The most recently given back handle (the likeliest to hold a live connection), or a new one.
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  // After curl_easy_perform has returned, whatever its result: libcurl has closed a connection
  // whose transfer ended early (failure, cancellation), so what stays cached is reusable. The reset
  // also drops the options that point into the finished transfer (callback data, header list).
  void give(CURL* handle) {
    if (!handle) return;
    curl_easy_reset(handle);
    {
      std::lock_guard lock(mutex_);
      if (!closed_ && idle_.size() < capacity_) {
        idle_.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);  // the pool is full or closed: this handle and its connections go
  }

  // The bridge is going: its idle connections close now, and a transfer still running closes its
  // own when it ends instead of keeping it for nobody.
  void close() {
    std::vector<CURL*> idle;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      idle.swap(idle_);
    }
    for (CURL* handle : idle) curl_easy_cleanup(handle);
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
  bool closed_ = false;
};

namespace {

// A handle taken from the pool for one hop, given back however the hop ends.
struct GiveBack {
  CurlHandlePool* pool;
  void operator()(CURL* handle) const { pool->give(handle); }
};
using PooledHandle = std::unique_ptr<CURL, GiveBack>;

}  // namespace

std::optional<HttpRequest> redirectedRequest(const HttpRequest& request, long status, const std::string& to) {
  const auto from = parseUrl(request.url);
  const auto target = parseUrl(to);
  if (!from || !target) return std::nullopt;
  if (from->scheme == "https" && target->scheme != "https") return std::nullopt;
  HttpRequest next = request;
  next.url = target->text;
  auto dropBody = [&next] {
    next.body.clear();
    std::erase_if(next.headers, [](const auto& h) { return isRequestBodyHeader(h.first); });
  };
  if (((status == 301 || status == 302) && request.method == "POST") ||
      (status == 303 && request.method != "GET" && request.method != "HEAD")) {
    next.method = "GET";
    dropBody();
  }
  if (!sameOrigin(*from, *target)) {
    std::erase_if(next.headers, [](const auto& h) { return isCredentialHeader(h.first); });
    dropBody();
  }
  return next;
}

// Per-hop state that the libcurl callbacks see.
struct CurlCallbacks {
  HttpTransfer* transfer;
  HttpHead head;
  bool headComplete = false;
  bool followRedirect = false;
  bool refusedRedirect = false;  // a redirect answer to a request that allows none
  std::string location;          // the raw bytes of the Location header

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlCallbacks*>(user);
    const size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (startsWith(line, "HTTP/")) {
      // A new status line (also after 1xx answers): start the head afresh.
      self->head.headers.clear();
      self->location.clear();
      self->headComplete = false;
      self->followRedirect = false;
      const auto firstSpace = line.find(' ');
      const auto secondSpace = firstSpace == std::string::npos ? std::string::npos : line.find(' ', firstSpace + 1);
      self->head.status = firstSpace == std::string::npos ? 0 : std::atol(line.c_str() + firstSpace + 1);
      self->head.statusText = secondSpace == std::string::npos ? "" : isomorphicDecode(line.substr(secondSpace + 1));
      return length;
    }
    if (line.empty()) {
      if (self->head.status >= 200) {
        self->headComplete = true;
        const bool redirect = isRedirectStatus(self->head.status) && !self->location.empty();
        const RedirectMode mode = self->transfer->request_.redirect;
        self->followRedirect = redirect && mode == RedirectMode::Follow;
        self->refusedRedirect = redirect && mode == RedirectMode::Error;
      }
      return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return length;
    const std::string name = line.substr(0, colon);
    const std::string value(trimSpacesAndTabs(std::string_view(line).substr(colon + 1)));
    if (asciiLower(name) == "location") self->location = value;
    self->head.headers.emplace_back(isomorphicDecode(name), isomorphicDecode(value));
    return length;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlCallbacks*>(user);
    const size_t length = size * count;
    if (self->refusedRedirect) return 0;       // ends the transfer: the request allows no redirect
    if (self->followRedirect) return length;  // the body of a redirect is not wanted
    if (!self->transfer->deliverHead(self->head, {})) return 0;
    return self->transfer->pushChunk(data, length) ? length : 0;
  }

  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CurlCallbacks*>(user)->transfer->cancelled_.load() ? 1 : 0;
  }
};

HttpTransfer::HttpTransfer(std::string id, std::string owner, HttpRequest request, const AllowList& allowList,
                           const HttpBridgeOptions& options, std::shared_ptr<CurlHandlePool> handles,
                           HeadCallback onHead)
    : id_(std::move(id)),
      owner_(std::move(owner)),
      request_(std::move(request)),
      allowList_(allowList),
      options_(options),
      handles_(std::move(handles)),
      onHead_(std::move(onHead)) {}

bool HttpTransfer::deliverHead(const std::optional<HttpHead>& head, const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (headDelivered_) return !cancelled_;
    headDelivered_ = true;
    headAt_ = std::chrono::steady_clock::now();
  }
  if (onHead_) onHead_(head, error);
  return !cancelled_;
}

bool HttpTransfer::pushChunk(const char* data, std::size_t size) {
  std::function<void()> readable;
  {
  std::unique_lock lock(mutex_);
  // Back-pressure: wait while the page has not taken what is queued.
  while (!cancelled_ && queuedBytes_ > 0 && queuedBytes_ + size > options_.bodyBufferBytes) {
    if (!bodyClaimed_ && std::chrono::steady_clock::now() - headAt_ > options_.unclaimedBodyTimeout) {
      cancelled_ = true;
      break;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(200));
  }
  if (cancelled_) return false;
  chunks_.emplace_back(data, size);
  queuedBytes_ += size;
  changed_.notify_all();
  readable = takeReadableLocked();
  }
  if (readable) readable();  // never under the lock: it may read right away
  return true;
}

void HttpTransfer::finish(const std::string& error) {
  std::function<void()> readable;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    doneAt_ = std::chrono::steady_clock::now();
    error_ = error;
    changed_.notify_all();
    readable = takeReadableLocked();
  }
  if (readable) readable();
}

long HttpTransfer::takeLocked(char* buffer, std::size_t size, std::string& error) {
  if (cancelled_ && chunks_.empty()) {
    error = kHttpCancelledMessage;
    return -1;
  }
  if (chunks_.empty()) {
    // Reached only once the transfer is done (the reads wait or would block before that).
    endTaken_ = done_;
    if (!error_.empty()) {
      error = error_;
      return -1;
    }
    return 0;
  }
  // Fill the caller's buffer from as many queued chunks as fit.
  std::size_t copied = 0;
  while (copied < size && !chunks_.empty()) {
    std::string& front = chunks_.front();
    const std::size_t n = std::min(size - copied, front.size());
    std::memcpy(buffer + copied, front.data(), n);
    copied += n;
    if (n == front.size()) chunks_.pop_front();
    else front.erase(0, n);
  }
  queuedBytes_ -= copied;
  changed_.notify_all();
  return static_cast<long>(copied);
}

std::function<void()> HttpTransfer::takeReadableLocked() { return std::exchange(onReadable_, nullptr); }

long HttpTransfer::readBody(char* buffer, std::size_t size, std::string& error) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !chunks_.empty() || done_ || cancelled_; });
  return takeLocked(buffer, size, error);
}

long HttpTransfer::tryReadBody(char* buffer, std::size_t size, std::string& error, std::function<void()> onReadable) {
  std::unique_lock lock(mutex_);
  if (onReadable_) {
    // One waiting read at a time: a second one would take the first one's wake-up.
    error = "HTTP body: another read of this body is waiting";
    return -1;
  }
  const bool windowFull = request_.flowControl && !cancelled_ && handedOut_ >= acknowledged_ + kFlowWindowBytes;
  if (windowFull || (chunks_.empty() && !done_ && !cancelled_)) {
    onReadable_ = std::move(onReadable);
    return kWouldBlock;
  }
  if (request_.flowControl) size = std::min<std::uint64_t>(size, acknowledged_ + kFlowWindowBytes - handedOut_);
  const long n = takeLocked(buffer, size, error);
  if (n > 0) handedOut_ += static_cast<std::uint64_t>(n);
  return n;
}

void HttpTransfer::acknowledge(std::uint64_t bytes) {
  std::function<void()> readable;
  {
    std::lock_guard lock(mutex_);
    if (bytes <= acknowledged_) return;
    acknowledged_ = std::min(bytes, handedOut_);
    readable = takeReadableLocked();
  }
  if (readable) readable();
}

bool HttpTransfer::claimBody() {
  std::lock_guard lock(mutex_);
  if (bodyClaimed_ || cancelled_) return false;  // one reader per body; a released body is gone
  bodyClaimed_ = true;
  changed_.notify_all();
  return true;
}

void HttpTransfer::cancel() {
  cancelled_ = true;
  std::function<void()> readable;
  {
    std::lock_guard lock(mutex_);
    // Nobody reads a cancelled body any more: its queued bytes go now, not with the transfer.
    chunks_.clear();
    queuedBytes_ = 0;
    changed_.notify_all();
    readable = takeReadableLocked();
  }
  if (readable) readable();
}

bool HttpTransfer::finished() const {
  std::lock_guard lock(mutex_);
  if (!done_) return false;
  if (cancelled_ || endTaken_) return true;
  // A reader that took every byte but never asked for the end does not keep the transfer forever.
  return chunks_.empty() && std::chrono::steady_clock::now() - doneAt_ >= kDrainedBodyKeep;
}

void HttpTransfer::run() {
  try {
    runHops();
  } catch (...) {
    // Nothing on the transfer thread may end the process: the page gets a failure instead.
    try {
      if (!headDelivered_) deliverHead(std::nullopt, "HTTP request failed: internal error");
    } catch (...) {
    }
    finish("HTTP request failed: internal error");
  }
  releaseUnclaimedBody();
}

// A body the page never starts to read is let go after the unclaimed-body time, whatever its size.
void HttpTransfer::releaseUnclaimedBody() {
  std::unique_lock lock(mutex_);
  if (!headDelivered_) return;
  changed_.wait_until(lock, headAt_ + options_.unclaimedBodyTimeout, [this] { return bodyClaimed_ || cancelled_.load(); });
  if (bodyClaimed_) return;
  cancelled_ = true;
  chunks_.clear();
  queuedBytes_ = 0;
  changed_.notify_all();
}

void HttpTransfer::runHops() {
  HttpRequest hop = request_;
  std::string& url = hop.url;
  std::string& method = hop.method;
  std::string& body = hop.body;
  HeaderList& headers = hop.headers;
  std::string failure;

  for (int hops = 0;; ++hops) {
    PooledHandle handle(handles_->take(), GiveBack{handles_.get()});
    CURL* curl = handle.get();
    if (!curl) {
      failure = "HTTP request failed: cannot start a transfer";
      break;
    }
    CurlCallbacks hopState{this};
    hopState.head.url = url;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
      if (pageMaySet(name) && validHeaderValue(value)) list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    list = curl_slist_append(list, "Expect:");
    // No body type of curl's own (it would name a form for any request body, an emptied one too).
    if (std::none_of(headers.begin(), headers.end(), [](const auto& h) { return isRequestBodyHeader(h.first); })) {
      list = curl_slist_append(list, "Content-Type:");
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Connections wait in the pool between transfers: keep-alive probes stop the path (a NAT, a
    // firewall) from forgetting an idle one, and find out one whose peer went away without a
    // word. libcurl reuses no connection idle for longer than CURLOPT_MAXAGE_CONN (its default).
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlCallbacks::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hopState);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlCallbacks::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hopState);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hopState);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (!options_.trustedCertificatePem.empty()) {
      curl_blob blob{const_cast<char*>(options_.trustedCertificatePem.data()), options_.trustedCertificatePem.size(),
                     CURL_BLOB_COPY};
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !body.empty()) {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    hopState.head.status = status;
    handle.reset();  // back to the pool (its options reset) before the header list goes
    curl_slist_free_all(list);

    if (cancelled_) {
      failure = kHttpCancelledMessage;
      break;
    }
    if (hopState.refusedRedirect) {
      failure = kHttpRedirectErrorMessage;
      break;
    }
    if (code != CURLE_OK) {
      failure = std::string("HTTP request failed: ") + curl_easy_strerror(code);
      break;
    }
    if (hopState.followRedirect) {
      // Raw bytes in the Location header travel percent-encoded, as browsers send them.
      const auto next = resolveUrl(url, percentEncodeNonAscii(hopState.location));
      if (!next || !allowList_.admits(*next)) {
        failure = kHttpRedirectRefusedMessage;
        break;
      }
      if (hops + 1 > options_.maxRedirects) {
        failure = "HTTP request failed: too many redirects";
        break;
      }
      auto following = redirectedRequest(hop, status, *next);
      if (!following) {
        failure = kHttpRedirectInsecureMessage;
        break;
      }
      hop = std::move(*following);
      continue;
    }
    deliverHead(hopState.head, {});
    break;
  }
  if (!failure.empty() && !headDelivered_) deliverHead(std::nullopt, failure);
  finish(failure);
}

HttpBridge::HttpBridge(AllowList allowList, HttpBridgeOptions options)
    : allowList_(std::move(allowList)),
      options_(std::move(options)),
      handles_(std::make_shared<CurlHandlePool>(options_.idleHandles)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpBridge::~HttpBridge() { handles_->close(); }

std::optional<std::string> HttpBridge::start(const std::string& owner, HttpRequest request,
                                             HttpTransfer::HeadCallback onHead, std::string* idOut) {
  if (!allowList_.admits(request.url)) return std::string(kHttpRefusedMessage);
  request.url = parseUrl(request.url)->text;  // the normalised form, fragment removed
  const std::string method = asciiLower(request.method);
  static const char* methods[] = {"get", "head", "post", "put", "patch", "delete", "options"};
  if (std::none_of(std::begin(methods), std::end(methods), [&](const char* m) { return method == m; })) {
    return "HTTP request refused: unsupported method " + request.method;
  }
  for (auto& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  forgetFinished();
  const std::string id = randomHex(16);
  auto transfer = std::make_shared<HttpTransfer>(id, owner, std::move(request), allowList_, options_, handles_,
                                                 std::move(onHead));
  {
    std::lock_guard lock(mutex_);
    transfers_[id] = transfer;
  }
  if (idOut) *idOut = id;
  std::thread([transfer] { transfer->run(); }).detach();
  return std::nullopt;
}

std::shared_ptr<HttpTransfer> HttpBridge::find(const std::string& id, const std::string& owner) {
  std::lock_guard lock(mutex_);
  const auto it = transfers_.find(id);
  if (it == transfers_.end() || it->second->owner() != owner) return nullptr;
  return it->second;
}

void HttpBridge::acknowledge(const std::string& id, const std::string& owner, std::uint64_t bytes) {
  if (auto transfer = find(id, owner)) transfer->acknowledge(bytes);
}

void HttpBridge::cancel(const std::string& id, const std::string& owner) {
  if (auto transfer = find(id, owner)) transfer->cancel();
}

void HttpBridge::cancelOwnedBy(const std::string& owner) {
  std::vector<std::shared_ptr<HttpTransfer>> owned;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, transfer] : transfers_) {
      if (transfer->owner() == owner) owned.push_back(transfer);
    }
  }
  for (const auto& transfer : owned) transfer->cancel();  // never under the lock: a cancel may answer a read
}

void HttpBridge::forgetFinished() {
  std::lock_guard lock(mutex_);
  std::erase_if(transfers_, [](const auto& entry) { return entry.second->finished(); });
}

}  // namespace nivra
