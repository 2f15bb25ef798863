/*
 * Runs one HTTPS GET through a libcurl easy handle, reading heads in a header callback and
 * streaming the body through a write callback into an HttpDownloadHandler. Transfer is the state
 * both callbacks share: each status line resets `head`, so the head that survives is the last one.
 * deliverHead, called on the first body chunk or after the transfer, reads libcurl's declared
 * length and calls onHead once. A handler's returned text makes the write callback return a short
 * count, which libcurl treats as a write error and aborts on; performHttpDownload then maps the
 * result to an Outcome, a handler's text taking precedence.
 */
#include "core/download_http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/text.h"

namespace nivra {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  HttpDownloadHandler* handler = nullptr;
  HttpDownloadHead head;
  bool headSeen = false;       // the final response head has ended
  bool headDelivered = false;  // ... and has been handed to the handler
  std::optional<std::string> handlerError;

  // The declared length is read once libcurl has taken in the whole head (it drops a
  // Content-Length that comes with chunked framing).
  bool deliverHead() {
    // Later calls only repeat the earlier verdict, so onHead runs at most once per transfer.
    if (headDelivered) return !handlerError;
    headDelivered = true;
    curl_off_t length = -1;
    // libcurl reports -1 when no length is known; contentLength then stays empty, which later
    // keeps a short body from counting as Truncated.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      head.contentLength = static_cast<std::uint64_t>(length);
    }
    handlerError = handler->onHead(head);
    return !handlerError;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (startsWith(line, "HTTP/")) {
      // A new status line (also after 1xx answers and on a redirect): a new head.
      self->head = {};
      self->headSeen = false;
      const auto space = line.find(' ');
      // The status is the three characters after the first space, e.g. "HTTP/1.1 206 Partial"
      // gives 206; a non-numeric code becomes 0 through atol.
      if (space != std::string_view::npos) self->head.status = std::atol(std::string(line.substr(space + 1, 3)).c_str());
      return length;
    }
    if (line.empty()) {
      // The blank line ends a head; a 1xx head is not marked as seen, so only a final answer
      // counts as a response.
      if (self->head.status >= 200) self->headSeen = true;
      return length;
    }
    const auto colon = line.find(':');
    // Once a Content-Type is held, later ones are skipped, so the first in a head wins.
    if (colon == std::string_view::npos || self->head.contentType) return length;
    if (asciiLower(line.substr(0, colon)) != "content-type") return length;
    self->head.contentType = std::string(trimSpacesAndTabs(line.substr(colon + 1)));
    return length;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t length = size * count;
    // A refused head returns 0 here, aborting the transfer before any byte reaches onBody.
    if (!self->deliverHead()) return 0;
    // For an empty chunk, 0 equals the length offered, so libcurl does not treat it as an error.
    if (length == 0) return 0;
    self->handlerError = self->handler->onBody(data, length);
    return self->handlerError ? 0 : length;
  }
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

void ensureCurlGlobalInit() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

HttpDownloadResult performHttpDownload(const HttpDownloadOptions& options, HttpDownloadHandler& handler) {
  using Outcome = HttpDownloadResult::Outcome;
  ensureCurlGlobalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {Outcome::SetupFailed, "libcurl could not start a transfer"};
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.handler = &handler;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  CURLcode setup = CURLE_OK;
  // Options are set in order until one fails; the rest are skipped and that first error becomes
  // SetupFailed.
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(curl.get(), option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, options.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_USERAGENT, options.userAgent.c_str());
  set(CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  set(CURLOPT_TIMEOUT, options.wholeRequestTimeoutSeconds);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_BUFFERSIZE, 512L * 1024);
  if (!options.trustedCertificatePem.empty()) {
    // CURL_BLOB_COPY makes libcurl copy the PEM, so the local blob may end before the transfer
    // runs.
    curl_blob blob{const_cast<char*>(options.trustedCertificatePem.data()), options.trustedCertificatePem.size(),
                   CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
  }
  if (setup != CURLE_OK) return {Outcome::SetupFailed, curl_easy_strerror(setup)};

  const CURLcode code = curl_easy_perform(curl.get());
  const std::string error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));

  // A handler refusal wins over the code curl_easy_perform returned, since that code is then only
  // the result of the aborted write.
  if (transfer.handlerError) return {Outcome::HandlerFailed, *transfer.handlerError};
  if (!transfer.headSeen) {
    // CURLE_OK without a final head means the connection ended without any answer.
    if (code == CURLE_OK) return {Outcome::ConnectFailed, "the server sent no response"};
    return {Outcome::ConnectFailed, error};
  }
  // An answer without body bytes (or cut off before the first one) still has its head judged.
  if (!transfer.deliverHead()) return {Outcome::HandlerFailed, *transfer.handlerError};
  if (code == CURLE_OK) return {Outcome::Complete, {}};
  // A cut-off body counts as Truncated only when a length was declared; without one the same
  // libcurl code gives BodyFailed.
  if (code == CURLE_PARTIAL_FILE && transfer.head.contentLength) return {Outcome::Truncated, error};
  return {Outcome::BodyFailed, error};
}

}  // namespace nivra
