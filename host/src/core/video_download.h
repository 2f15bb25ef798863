#pragma once
// `download_video`: saves one stored video (brand film, case video, AI tutorial) of the content
// CDN to a file the user picks. Any UI window may ask; several may run at once.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "core/download_admission.h"
#include "core/download_pipeline.h"

namespace nivra {

const DownloadKind& videoDownloadKind();
const DownloadUrlRules& videoUrlRules();
const FileNameRules& videoFileNameRules();

// The admission checks in their order: the request to run, or the failure text.
std::variant<DownloadRequest, std::string> admitVideoDownload(const std::string& windowLabel,
                                                              const nlohmann::json& args,
                                                              std::string_view contentCdn);

}  // namespace nivra
