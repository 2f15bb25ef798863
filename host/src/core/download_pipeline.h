#pragma once
// The course every download takes once admitted: the save dialog, the transfer into a hidden
// temporary file beside the destination with progress events, the checks of the received
// content, flush and close, and the safe replacement. The kind (image or video) supplies the
// fixed values, the content checks and the texts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"
#include "core/download_files.h"
#include "core/download_progress.h"
#include "core/download_save_dialog.h"

namespace nivra {

struct DownloadMessages {
  std::string connectFailed;    // + error
  std::string badStatus;        // + "（{status}）"
  std::string notDownloadable;  // unacceptable content type
  std::string tooLarge;
  std::string writeFailed;      // + error
  std::string receiveFailed;    // + error
  std::string invalidContent;   // too small or wrong signature
  std::string incomplete;
  std::string digestMismatch;
  std::string saveFailed;       // closing failed; + error
  ReplaceMessages replace;
};

// The first bytes of a body kept for the signature check.
inline constexpr std::size_t kSignatureHeadBytes = 16;

struct DownloadKind {
  std::string progressEvent;
  std::string userAgent;
  long wholeRequestTimeoutSeconds = 0;
  std::uint64_t sizeCap = 0;      // exactly the cap is allowed
  std::uint64_t minimumSize = 0;
  std::string dialogTitle;
  std::string filterName;
  std::vector<std::string> extensions;
  // `mediaType`: the readable Content-Type before ";", trimmed and lower-cased.
  bool (*acceptsMediaType)(std::string_view mediaType) = nullptr;
  bool (*hasSignature)(std::string_view head, std::string_view extension) = nullptr;
  // How the hidden temporary and backup names beside a destination begin, separator included.
  std::string (*hiddenLead)(const std::filesystem::path& destination) = nullptr;
  DownloadMessages messages;
};

struct DownloadRequest {
  std::string windowLabel;
  std::string url;  // admitted and normalised
  std::string extension;
  std::string proposedName;
  std::string downloadId;
  std::optional<std::string> expectedSha256;  // lower-case hex; images only
};

struct DownloadEnvironment {
  std::string trustedCertificatePem;  // empty: the system's certificate store
  SaveDialog* dialog = nullptr;
  DownloadEventEmitter emit;
  DownloadFileSystem* files = &realDownloadFileSystem();
  long connectTimeoutSeconds = 20;
};

// Texts shared by both kinds.
inline constexpr const char* kDownloadSetupFailed = "下载服务初始化失败：";
inline constexpr const char* kTemporaryFileFailed = "无法创建临时文件：";
inline constexpr const char* kProgressFailed = "无法上报下载进度：";
inline constexpr const char* kDialogFailed = "无法打开保存窗口：";
inline constexpr const char* kUnsupportedLocation = "当前系统返回了不支持的保存位置";
inline constexpr const char* kInvalidDownloadId = "下载任务标识无效";

// The Content-Type as a lower-case media type, or nothing when the header is missing or holds
// bytes other than visible ASCII, spaces and tabs.
std::optional<std::string> readableMediaType(const std::optional<std::string>& header);

// {"cancelled", "fileName"}.
nlohmann::json downloadResult(bool cancelled, const std::optional<std::string>& fileName);

// Runs on a blocking worker; the outcome is the command's result or its one failure text.
CommandOutcome runDownload(const DownloadKind& kind, const DownloadRequest& request, DownloadEnvironment& environment);

}  // namespace nivra
