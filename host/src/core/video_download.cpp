#include "core/video_download.h"

#include "core/text.h"

namespace nivra {
namespace {

bool acceptsVideoType(std::string_view type) {
  return startsWith(type, "video/") || type == "application/mp4" || type == "application/octet-stream";
}

bool hasVideoSignature(std::string_view head, std::string_view extension) {
  if (extension == "webm") return head.size() >= 4 && head.substr(0, 4) == "\x1A\x45\xDF\xA3";
  if (extension == "mp4" || extension == "m4v" || extension == "mov") return head.size() >= 8 && head.substr(4, 4) == "ftyp";
  return false;
}

// Hidden names carry the destination's name, so two videos saved into one folder at once
// never share one.
std::string videoHiddenLead(const std::filesystem::path& destination) {
  const std::string name = destination.filename().string();
  return (isValidUtf8(name) && !name.empty() ? name : "video") + ".";
}

}  // namespace

const DownloadKind& videoDownloadKind() {
  static const DownloadKind kind{
      .progressEvent = "nivra-video-download-progress",
      .userAgent = "NIVRA-Desktop/VideoDownload",
      .wholeRequestTimeoutSeconds = 3600,
      .sizeCap = 8589934592ULL,
      .minimumSize = 1024,
      .dialogTitle = "保存视频",
      .filterName = "视频文件",
      .extensions = {"mp4", "m4v", "mov", "webm"},
      .acceptsMediaType = acceptsVideoType,
      .hasSignature = hasVideoSignature,
      .hiddenLead = videoHiddenLead,
      .messages =
          {
              .connectFailed = "视频连接失败：",
              .badStatus = "视频服务器返回异常",
              .notDownloadable = "服务器返回的内容不是可下载视频",
              .tooLarge = "视频文件超过 8 GB 安全上限",
              .writeFailed = "写入视频失败：",
              .receiveFailed = "视频下载中断：",
              .invalidContent = "下载内容不是有效的视频文件",
              .incomplete = "视频下载不完整，请重新下载",
              .digestMismatch = "",
              .saveFailed = "保存视频失败：",
              .replace = {.notReplaceable = "无法保存到所选位置：",
                          .backupFailed = "无法安全替换已有文件：",
                          .restored = "新视频落盘失败，原文件已恢复：",
                          .keptAsBackup = "新视频落盘失败，原文件仍保留在同目录备份中："},
          },
  };
  return kind;
}

const DownloadUrlRules& videoUrlRules() {
  static const DownloadUrlRules rules{
      .pathPrefixes = {"/nivra/app-content/media/public/", "/nivra/videos/brand/", "/nivra/videos/cases/",
                       "/nivra/videos/ai-tutorials/"},
      .extensions = videoDownloadKind().extensions,
      .plainFileOnly = false,
  };
  return rules;
}

const FileNameRules& videoFileNameRules() {
  static const FileNameRules rules{
      .extensions = videoDownloadKind().extensions,
      .stemLimit = 80,
      .limitUnit = StemLimit::Characters,
      .defaultStem = "尼芙拉视频",
  };
  return rules;
}

std::variant<DownloadRequest, std::string> admitVideoDownload(const std::string& windowLabel,
                                                              const nlohmann::json& args,
                                                              std::string_view contentCdn) {
  const auto text = [&args](const char* key) { return args.at(key).get<std::string>(); };
  const auto url = admitDownloadUrl(text("url"), contentCdn, videoUrlRules());
  if (url.verdict == UrlAdmission::NotAUrl) return std::string("视频地址无效");
  if (url.verdict == UrlAdmission::Refused) return std::string("仅支持保存科朗德静态视频，直播流不可下载");
  DownloadRequest request;
  request.downloadId = text("downloadId");
  if (!isValidDownloadId(request.downloadId)) return std::string(kInvalidDownloadId);
  request.windowLabel = windowLabel;
  request.url = url.url;
  request.extension = url.extension;
  request.proposedName = proposedFileName(text("suggestedFilename"), videoFileNameRules(), url.extension);
  return request;
}

}  // namespace nivra
