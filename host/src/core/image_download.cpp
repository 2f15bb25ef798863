/*
 * Describes the image kind of the shared download pipeline and admits one `download_image`
 * command. The kind table supplies the media-type and signature checks, the size limits and the
 * user-facing messages. The URL and file-name rules copy its extension list, so the three always
 * agree on which extensions exist. admitImageDownload runs its checks in a fixed order and takes
 * the busy flag of ImageDownloadState only after every other check has passed, so a refused
 * command leaves the flag free.
 */
#include "core/image_download.h"

#include "core/text.h"

namespace nivra {
namespace {

// The match is exact and case-sensitive: `image/png; q=1` passes the prefix test, but `Image/png`
// fails, and so does `application/octet-stream` followed by parameters.
bool acceptsImageType(std::string_view type) {
  return startsWith(type, "image/") || type == "application/octet-stream";
}

// Compares the leading bytes with the fixed signature for the URL's extension; jpg and jpeg share
// one check. Too short a `head` (under 3, 8, 6 or 12 bytes, by type) gives false. For webp only
// bytes 0–3 and 8–11 are compared. An extension without a branch here, even one listed in the
// kind, is always refused.
bool hasImageSignature(std::string_view head, std::string_view extension) {
  if (extension == "jpg" || extension == "jpeg") return head.size() >= 3 && head.substr(0, 3) == "\xFF\xD8\xFF";
  if (extension == "png") return head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8);
  if (extension == "gif") return head.size() >= 6 && (head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a");
  if (extension == "webp") return head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP";
  return false;
}

// The path argument is unused, so every image download gets the same lead whatever target the user
// picked.
std::string imageHiddenLead(const std::filesystem::path&) { return "nivra-image-"; }

}  // namespace

const DownloadKind& imageDownloadKind() {
  // Built once on first call and returned by reference; the two rule tables below read its
  // extension list during their own initialisation, so this one is always constructed first.
  static const DownloadKind kind{
      .progressEvent = "nivra-image-download-progress",
      .userAgent = "NIVRA-Desktop/ImageDownload",
      .wholeRequestTimeoutSeconds = 900,
      .sizeCap = 134217728,
      .minimumSize = 32,
      .dialogTitle = "保存智慧展厅原图",
      .filterName = "图片文件",
      .extensions = {"jpg", "jpeg", "png", "gif", "webp"},
      .acceptsMediaType = acceptsImageType,
      .hasSignature = hasImageSignature,
      .hiddenLead = imageHiddenLead,
      .messages =
          {
              .connectFailed = "图片连接失败：",
              .badStatus = "图片服务器返回异常",
              .notDownloadable = "服务器返回的内容不是可下载图片",
              .tooLarge = "图片文件超过 128 MB 安全上限",
              .writeFailed = "写入图片失败：",
              .receiveFailed = "图片下载中断：",
              .invalidContent = "下载内容不是有效的图片文件",
              .incomplete = "图片下载不完整，请重新下载",
              .digestMismatch = "图片完整性校验失败，请重新下载",
              .saveFailed = "保存图片失败：",
              .replace = {.notReplaceable = "无法保存到所选位置：",
                          .backupFailed = "无法安全替换已有文件：",
                          .restored = "新图片落盘失败，原文件已恢复：",
                          .keptAsBackup = "新图片落盘失败，原文件仍保留在同目录备份中："},
          },
  };
  return kind;
}

const DownloadUrlRules& imageUrlRules() {
  static const DownloadUrlRules rules{
      .pathPrefixes = {"/nivra/picture-gallery/", "/nivra/app-content/media/public/"},
      .extensions = imageDownloadKind().extensions,
      .plainFileOnly = true,
  };
  return rules;
}

const FileNameRules& imageFileNameRules() {
  static const FileNameRules rules{
      .extensions = imageDownloadKind().extensions,
      .stemLimit = 248,
      .limitUnit = StemLimit::Bytes,
      .defaultStem = "尼芙拉展厅图片",
  };
  return rules;
}

std::variant<DownloadRequest, std::string> admitImageDownload(const std::string& windowLabel,
                                                              const nlohmann::json& args,
                                                              std::string_view contentCdn,
                                                              ImageDownloadState& state) {
  // `at` and `get` throw on a missing key or a non-text value, so such arguments escape as a JSON
  // exception and never reach the busy flag.
  const auto text = [&args](const char* key) { return args.at(key).get<std::string>(); };
  const auto url = admitDownloadUrl(text("url"), contentCdn, imageUrlRules());
  if (url.verdict == UrlAdmission::NotAUrl) return std::string("图片地址无效");
  if (url.verdict == UrlAdmission::Refused) return std::string("仅支持保存智慧展厅中的科朗德原图");
  DownloadRequest request;
  request.downloadId = text("downloadId");
  if (!isValidDownloadId(request.downloadId)) return std::string(kInvalidDownloadId);
  request.expectedSha256 = text("expectedSha256");
  if (!isValidSha256Hex(*request.expectedSha256)) return std::string("图片完整性信息无效");
  request.windowLabel = windowLabel;
  request.url = url.url;
  request.extension = url.extension;
  request.proposedName = proposedFileName(text("suggestedFilename"), imageFileNameRules(), url.extension);
  // Last on purpose: every earlier return leaves the flag untouched, and from here the caller
  // holds it and must call end() however the download finishes.
  if (!state.tryBegin()) return std::string(kImageBusy);
  return request;
}

}  // namespace nivra
