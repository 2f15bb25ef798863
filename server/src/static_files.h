// Static file answers: safe path resolution below a document root, content types, entity tags,
// conditional requests and single byte ranges, with the file streamed from disk.
#pragma once

#include "http_common.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace nivra::demo {

std::string content_type_for(const std::filesystem::path& file);

// Maps the path of the request target onto a regular file below `root`. Encoded dots, slashes,
// backslashes and NULs, literal backslashes, "." and ".." segments are refused (400); files
// outside the root (also through symbolic links), folders and missing files give 404.
std::variant<std::filesystem::path, ApiError> resolve_under(const std::filesystem::path& root,
                                                             const std::string& raw_target,
                                                             const std::string& strip_prefix = "",
                                                             bool index_html = false);

struct FileAnswer {
  std::string content_type;             // empty: from the file name
  std::string cache_control = "public, max-age=300";
  bool conditional = true;              // ETag, Last-Modified, If-None-Match
  bool ranges = true;                   // Accept-Ranges, Range, If-Range
  std::optional<std::string> download_name;  // Content-Disposition file name
};

// Whether the request's If-None-Match header lists `etag` (weak comparison) or is "*".
bool if_none_match(const httplib::Request& req, const std::string& etag);

// Answers with the file (200, 206, 304 or 416). The body is read from disk in chunks while it is
// sent, so the size of the file does not matter.
void send_file(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& file,
               const FileAnswer& options);

// resolve_under + send_file, writing the error answer when the path is refused.
void serve_static(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& root,
                  const FileAnswer& options, const std::string& strip_prefix = "", bool index_html = false);

}  // namespace nivra::demo
