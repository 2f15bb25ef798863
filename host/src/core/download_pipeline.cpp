/*
 * Carries one admitted download from the save dialog to the file at the chosen path. runDownload
 * asks for the destination, streams the response through FileSink into a hidden temporary file in
 * the destination's directory, verifies it, flushes and closes it, and moves it into place with
 * replaceWithBackup. FileSink holds the state its callbacks share: the declared length, the byte
 * count, the first kSignatureHeadBytes bytes, the optional SHA-256 context and the progress
 * reporter. The temporary file is created only after the head is accepted, and any early return
 * from runDownload destroys the sink together with the unreleased temporary file, which deletes
 * it.
 */
#include "core/download_pipeline.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "core/download_admission.h"
#include "core/download_http.h"
#include "core/text.h"

namespace nivra {
namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Receives the response into the temporary file: checks the head, then writes, digests and
// reports every chunk.
class FileSink final : public HttpDownloadHandler {
 public:
  FileSink(const DownloadKind& kind, const DownloadRequest& request, DownloadEnvironment& environment,
           std::filesystem::path directory, std::string hiddenLead)
      : kind_(kind),
        request_(request),
        environment_(environment),
        directory_(std::move(directory)),
        hiddenLead_(std::move(hiddenLead)),
        progress_(kind.progressEvent, request.downloadId, environment.emit) {}

  std::optional<std::string> onHead(const HttpDownloadHead& head) override {
    const auto& m = kind_.messages;
    // Any status outside 200 to 299 is refused with the code appended, e.g. a 404 answer.
    if (head.status < 200 || head.status > 299) return m.badStatus + "（" + std::to_string(head.status) + "）";
    // A missing or unreadable Content-Type is not checked at all; only a readable type the kind
    // rejects stops the download.
    if (const auto type = readableMediaType(head.contentType); type && !kind_.acceptsMediaType(*type)) {
      return m.notDownloadable;
    }
    // A declared length over the cap stops the download before any file exists; without a
    // declaration the cap is enforced per chunk in onBody.
    if (head.contentLength && *head.contentLength > kind_.sizeCap) return m.tooLarge;
    declared_ = head.contentLength;
    std::error_code error;
    // The temporary file sits in the destination's directory so the final rename stays on one file
    // system.
    auto created = TemporaryFile::create(directory_, hiddenLead_, *environment_.files, error);
    if (!created) return kTemporaryFileFailed + errorText(error);
    temporary_.emplace(std::move(*created));
    // The digest context exists only when an expected digest was given; verify uses its presence
    // to decide whether to compare.
    if (request_.expectedSha256) {
      digest_.reset(EVP_MD_CTX_new());
      if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1) {
        return std::string(kDownloadSetupFailed) + "SHA-256 is not available";
      }
    }
    if (auto failure = progress_.start(declared_)) return kProgressFailed + *failure;
    return std::nullopt;
  }

  std::optional<std::string> onBody(const char* data, std::size_t size) override {
    const auto& m = kind_.messages;
    const std::uint64_t total =
        size > std::numeric_limits<std::uint64_t>::max() - received_ ? std::numeric_limits<std::uint64_t>::max()
                                                                     : received_ + size;
    if (total > kind_.sizeCap) return m.tooLarge;
    // Only the first kSignatureHeadBytes bytes are kept, e.g. for a limit of 16 and chunks of 10
    // bytes the first chunk adds 10 and the second 6.
    if (head_.size() < kSignatureHeadBytes) head_.append(data, std::min(size, kSignatureHeadBytes - head_.size()));
    if (const auto error = temporary_->write(data, size)) return m.writeFailed + errorText(error);
    if (digest_ && EVP_DigestUpdate(digest_.get(), data, size) != 1) return m.writeFailed + "SHA-256 failed";
    // The count advances only after the write and digest succeed, so it matches the bytes in the
    // file.
    received_ = total;
    progress_.advance(received_);
    return std::nullopt;
  }

  // The end-of-body checks; the first that fails decides.
  std::optional<std::string> verify() {
    const auto& m = kind_.messages;
    // Size and signature come first, so a body too short to be valid reports invalid content
    // rather than incomplete.
    if (received_ < kind_.minimumSize || !kind_.hasSignature(head_, request_.extension)) return m.invalidContent;
    // Any difference from the declared length fails here, which is how a Truncated transfer
    // reaches the user.
    if (declared_ && received_ != *declared_) return m.incomplete;
    if (digest_) {
      unsigned char value[EVP_MAX_MD_SIZE];
      unsigned size = 0;
      if (EVP_DigestFinal_ex(digest_.get(), value, &size) != 1 || lowerHex(value, size) != *request_.expectedSha256) {
        return m.digestMismatch;
      }
    }
    return std::nullopt;
  }

  std::optional<TemporaryFile>& temporary() { return temporary_; }

 private:
  const DownloadKind& kind_;
  const DownloadRequest& request_;
  DownloadEnvironment& environment_;
  std::filesystem::path directory_;
  std::string hiddenLead_;
  ProgressReporter progress_;
  std::optional<std::uint64_t> declared_;
  std::optional<TemporaryFile> temporary_;
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest_;
  std::string head_;
  std::uint64_t received_ = 0;
};

}  // namespace

std::optional<std::string> readableMediaType(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  for (char c : *header) {
    const auto byte = static_cast<unsigned char>(c);
    // Tabs are allowed; any other control byte or non-ASCII byte makes the header unreadable, and
    // the media type then goes unchecked.
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  const std::string_view type(*header);
  // Parameters after ";" are dropped, e.g. "Image/PNG; q=1" gives "image/png".
  return asciiLower(trimSpacesAndTabs(type.substr(0, type.find(';'))));
}

nlohmann::json downloadResult(bool cancelled, const std::optional<std::string>& fileName) {
  // fileName is null when the dialog was cancelled or the chosen name is not valid UTF-8.
  return {{"cancelled", cancelled}, {"fileName", fileName ? nlohmann::json(*fileName) : nlohmann::json(nullptr)}};
}

CommandOutcome runDownload(const DownloadKind& kind, const DownloadRequest& request, DownloadEnvironment& environment) {
  using Failure = CommandOutcome;
  const auto& m = kind.messages;

  // Destination.
  const auto answer = environment.dialog->ask(
      {request.windowLabel, kind.dialogTitle, request.proposedName, kind.filterName, kind.extensions});
  switch (answer.kind) {
    case SaveDialog::Answer::Kind::Cancelled:
      // Cancelling is a success with cancelled set, not a failure.
      return CommandOutcome::success(downloadResult(true, std::nullopt));
    case SaveDialog::Answer::Kind::NotAPath:
      return Failure::failure(kUnsupportedLocation);
    case SaveDialog::Answer::Kind::Failed:
      return Failure::failure(kDialogFailed + answer.error);
    case SaveDialog::Answer::Kind::Path:
      break;
  }
  const std::filesystem::path destination = answer.path;
  // The same lead names the temporary file and, when an existing file is replaced, its backup.
  const std::string hiddenLead = kind.hiddenLead(destination);

  // Transfer.
  FileSink sink(kind, request, environment, destination.parent_path(), hiddenLead);
  const HttpDownloadOptions options{request.url, kind.userAgent, environment.trustedCertificatePem,
                                    environment.connectTimeoutSeconds, kind.wholeRequestTimeoutSeconds};
  const auto transfer = performHttpDownload(options, sink);
  using Outcome = HttpDownloadResult::Outcome;
  switch (transfer.outcome) {
    case Outcome::SetupFailed:
      return Failure::failure(kDownloadSetupFailed + transfer.error);
    case Outcome::ConnectFailed:
      return Failure::failure(m.connectFailed + transfer.error);
    case Outcome::HandlerFailed:
      // A handler failure already carries its full message from FileSink.
      return Failure::failure(transfer.error);
    case Outcome::BodyFailed:
      return Failure::failure(m.receiveFailed + transfer.error);
    case Outcome::Truncated:  // the connection ended early: the checks below report it
    case Outcome::Complete:
      break;
  }
  auto& temporary = sink.temporary();
  if (!temporary) return Failure::failure(m.receiveFailed + "the response ended unexpectedly");

  // Verification, then the file is made durable before it takes the user's chosen name.
  if (auto failure = sink.verify()) return Failure::failure(*failure);
  // The bytes are made durable before the rename gives them the user's chosen name.
  if (const auto error = temporary->flush()) return Failure::failure(m.writeFailed + errorText(error));
  if (const auto error = temporary->close()) return Failure::failure(m.saveFailed + errorText(error));

  // Replacement.
  if (auto failure = replaceWithBackup(temporary->path(), destination, hiddenLead, *environment.files, m.replace)) {
    return Failure::failure(*failure);
  }
  // After the replacement the temporary name is gone, so release stops the destructor from
  // deleting anything and unregisters the path.
  temporary->release();
  const std::string name = destination.filename().string();
  return CommandOutcome::success(downloadResult(false, isValidUtf8(name) ? std::optional(name) : std::nullopt));
}

}  // namespace nivra
