#pragma once
// `download_image`: saves one full-resolution gallery image of the content CDN to a file the
// user picks, checked against the digest the UI states. One image at a time per process.
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "core/download_admission.h"
#include "core/download_pipeline.h"

namespace nivra {

// The one-image-at-a-time flag: taken when a command passes its argument checks, given back
// when that command ends in any way.
class ImageDownloadState {
 public:
  bool tryBegin() {
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true);
  }
  void end() { busy_.store(false); }
  bool busy() const { return busy_.load(); }

 private:
  std::atomic<bool> busy_{false};
};

inline constexpr const char* kImageWrongWindow = "当前窗口不能保存图片";
inline constexpr const char* kImageBusy = "已有图片正在保存，请稍候";

const DownloadKind& imageDownloadKind();
const DownloadUrlRules& imageUrlRules();
const FileNameRules& imageFileNameRules();

// The admission checks after the caller rule, in their order; the last one takes the busy
// flag. The request to run, or the failure text (nothing taken).
std::variant<DownloadRequest, std::string> admitImageDownload(const std::string& windowLabel,
                                                              const nlohmann::json& args,
                                                              std::string_view contentCdn,
                                                              ImageDownloadState& state);

}  // namespace nivra
