/*
 * Serves files from disk for HTTP requests. resolve_under maps a request target to a canonical
 * regular file inside a root folder, or to an ApiError, and send_file answers with that file.
 * send_file takes the entity tag and Last-Modified date from fstat and answers 304 when
 * If-None-Match matches. Otherwise it honours one byte range found by parse_range, subject to
 * If-Range. The body is streamed by a content provider that preads chunks from a descriptor it
 * shares with the release callback. serve_static chains the two.
 */
#include "static_files.h"

#include "util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <memory>

namespace nivra::demo {

namespace fs = std::filesystem;

std::string content_type_for(const fs::path& file) {
  // Keys are lower-case extensions with the dot. The file's extension is lowercased before lookup,
  // so "photo.PNG" gets "image/png", and "app.tar.gz" is looked up as ".gz".
  static const std::map<std::string, std::string> types = {
      {".json", "application/json; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".avif", "image/avif"},
      {".heic", "image/heic"},
      {".heif", "image/heif"},
      {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".m4s", "video/iso.segment"},
      {".m4a", "audio/mp4"},
      {".ts", "video/mp2t"},
      {".m3u8", "application/vnd.apple.mpegurl"},
      {".vtt", "text/vtt; charset=utf-8"},
      {".webm", "video/webm"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".zip", "application/zip"},
      {".gz", "application/gzip"},
      {".sig", "application/octet-stream"},
      {".minisig", "text/plain; charset=utf-8"},
  };
  auto ext = to_lower_ascii(file.extension().string());
  auto it = types.find(ext);
  // A name with no extension, or with one missing from the table, falls back to a generic binary
  // type.
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::variant<fs::path, ApiError> resolve_under(const fs::path& root, const std::string& raw_target,
                                               const std::string& strip_prefix, bool index_html) {
  const ApiError bad{400, "invalid_path", "资源路径无效", false, std::nullopt};
  const ApiError missing{404, "not_found", "请求的资源不存在", false, std::nullopt};
  // Query and fragment are cut off before any check, so "/a.png?x=%2e" is judged only on "/a.png".
  std::string raw = raw_target.substr(0, raw_target.find_first_of("?#"));
  auto lower = to_lower_ascii(raw);
  // These encodings are refused in the raw text, before decoding, so every slash, backslash, dot
  // and NUL in the decoded path was sent literally and is seen by the checks below. Matching
  // against the lowered text also catches "%2E".
  for (const char* encoded : {"%2e", "%2f", "%5c", "%00"}) {
    if (lower.find(encoded) != std::string::npos) return bad;
  }
  auto decoded = url_decode(raw);
  // url_decode fails on a truncated or non-hex escape, and the decoded path must be absolute.
  if (!decoded || decoded->empty() || decoded->front() != '/') return bad;
  if (decoded->find('\\') != std::string::npos || decoded->find('\0') != std::string::npos) return bad;
  std::string path = *decoded;
  // The prefix is compared with the decoded path. For example, prefix "/files" turns
  // "/files/a.txt" into "/a.txt", and "/files" alone into "/".
  if (!strip_prefix.empty()) {
    if (path.compare(0, strip_prefix.size(), strip_prefix) != 0) return missing;
    path = path.substr(strip_prefix.size());
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  }
  // Walks the segments after the leading slash. The `<=` bound also examines the empty segment
  // after a trailing slash; empty segments from "//" pass.
  std::size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment == "." || segment == "..") return bad;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }

  std::error_code ec;
  auto canonical_root = fs::canonical(root, ec);
  if (ec) return missing;
  // substr(1) drops the leading slash, so the path is appended under the root instead of replacing
  // it.
  auto candidate = canonical_root / fs::path(path.substr(1));
  // status follows symbolic links, so a link to a folder is treated as a folder and gets
  // index.html when allowed.
  auto status = fs::status(candidate, ec);
  if (ec) return missing;
  if (fs::is_directory(status)) {
    if (!index_html) return missing;
    candidate /= "index.html";
    status = fs::status(candidate, ec);
    if (ec) return missing;
  }
  if (!fs::is_regular_file(status)) return missing;
  // Canonicalising resolves symbolic links. It comes after the existence checks, since canonical
  // fails on paths that do not exist.
  auto resolved = fs::canonical(candidate, ec);
  if (ec) return missing;
  auto root_text = canonical_root.string();
  // The trailing slash makes the prefix test stop at a folder boundary: with root "/srv/www",
  // "/srv/www2/x" does not match. A root of "/" already ends in a slash.
  if (root_text.back() != '/') root_text.push_back('/');
  if (resolved.string().compare(0, root_text.size(), root_text) != 0) return missing;
  return resolved;
}

namespace {

// Builds the fixed HTTP date form by hand with English names, so the result does not depend on the
// locale. For example, 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// None means the Range header is absent, malformed or has several parts, and the whole file is
// sent. Unsatisfiable leads to a 416.
enum class RangeKind { None, Satisfiable, Unsatisfiable };

struct ByteRange {
  RangeKind kind = RangeKind::None;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

bool parse_number(const std::string& s, std::uint64_t& out) {
  // Up to 19 decimal digits stay below 10^19, which fits in 64 bits, so the accumulation cannot
  // overflow. Longer numbers count as malformed.
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// One "bytes=" range; several ranges or malformed ones are ignored (the whole file is sent).
ByteRange parse_range(const std::string& header, std::uint64_t size) {
  auto value = trim(header);
  if (!starts_with_icase(value, "bytes=")) return {};
  auto range_text = trim(value.substr(6));
  if (range_text.find(',') != std::string::npos) return {};
  auto dash = range_text.find('-');
  if (dash == std::string::npos) return {};
  auto a = trim(range_text.substr(0, dash)), b = trim(range_text.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  // A suffix range "-N" asks for the last N bytes. With size 1000, "bytes=-300" gives 700–999 and
  // "bytes=-5000" gives 0–999. "-0", or any suffix on an empty file, is unsatisfiable.
  if (a.empty()) {
    if (!parse_number(b, last)) return {};
    if (last == 0 || size == 0) return {RangeKind::Unsatisfiable};
    return {RangeKind::Satisfiable, last >= size ? 0 : size - last, size - 1};
  }
  if (!parse_number(a, first)) return {};
  // An open range "N-" runs to the end of the file, and an end past the file is clamped. With size
  // 1000, "bytes=500-2000" gives 500–999.
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    // A reversed range such as "9-3" counts as malformed, so the whole file is sent rather than a
    // 416.
    if (!parse_number(b, last) || last < first) return {};
    if (size > 0 && last >= size) last = size - 1;
  }
  // A start at or past the end is unsatisfiable, e.g. "bytes=1000-" on a 1000-byte file. On an
  // empty file every start is.
  if (first >= size) return {RangeKind::Unsatisfiable};
  return {RangeKind::Satisfiable, first, last};
}

}  // namespace

bool if_none_match(const httplib::Request& req, const std::string& etag) {
  if (!req.has_header("If-None-Match")) return false;
  auto header = req.get_header_value("If-None-Match");
  std::size_t start = 0;
  // Splits the list on commas. The `<=` bound lets the item after a trailing comma, or an empty
  // header, be checked; it then fails to match.
  while (start <= header.size()) {
    auto comma = header.find(',', start);
    auto item = trim(header.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Only the listed tags lose a weak "W/" prefix, since the server's own tag is always strong.
    // So W/"a-b" matches "a-b".
    if (item.rfind("W/", 0) == 0) item = item.substr(2);
    if (item == "*" || item == etag) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

void send_file(const httplib::Request& req, httplib::Response& res, const fs::path& file, const FileAnswer& options) {
  take_over_ranges(req);
  // The file is opened once and fstat'd on the descriptor, so the size, tag and body all come from
  // the same open file even if the path is replaced meanwhile.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    send_error(res, 404, "not_found", "请求的资源不存在");
    return;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  // The tag joins the size and the nanosecond modification time in hex, so a 4096-byte file gives
  // a tag starting "1000-". It changes when either value changes.
  auto mtime_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  std::string etag = "\"" + hex_u64(size) + "-" + hex_u64(mtime_ns) + "\"";
  std::string last_modified = http_date(st.st_mtim.tv_sec);
  auto type = options.content_type.empty() ? content_type_for(file) : options.content_type;

  // Headers are set before the 304 check, so a Not Modified answer still carries the tag, date and
  // caching rules.
  res.set_header("Cache-Control", options.cache_control);
  if (options.conditional) {
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", last_modified);
  }
  if (options.ranges) res.set_header("Accept-Ranges", "bytes");
  if (options.download_name) {
    res.set_header("Content-Disposition", "inline; filename*=UTF-8''" + url_encode(*options.download_name));
  }

  // The conditional check comes before ranges, so a matching tag answers 304 even when a Range
  // header is present.
  if (options.conditional && if_none_match(req, etag)) {
    ::close(fd);
    res.status = 304;
    return;
  }

  std::uint64_t first = 0, length = size;
  res.status = 200;
  if (options.ranges && req.has_header("Range") && (req.method == "GET" || req.method == "HEAD")) {
    bool honour = true;
    if (req.has_header("If-Range")) {
      auto cond = trim(req.get_header_value("If-Range"));
      // A value starting with a quote is compared as an entity tag, anything else as the exact
      // Last-Modified text. On a mismatch the Range is ignored and the full file is sent with 200.
      honour = cond.rfind("\"", 0) == 0 ? cond == etag : cond == last_modified;
    }
    if (honour) {
      auto range = parse_range(req.get_header_value("Range"), size);
      if (range.kind == RangeKind::Unsatisfiable) {
        ::close(fd);
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        send_error(res, 416, "range_not_satisfiable", "请求的字节范围超出文件大小");
        return;
      }
      if (range.kind == RangeKind::Satisfiable) {
        first = range.first;
        // Bounds are inclusive: range 0–499 gives length 500.
        length = range.last - range.first + 1;
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size));
      }
    }
  }

  // Only an empty file without a range reaches here with zero length. It is answered with an empty
  // body and no content provider.
  if (length == 0) {
    ::close(fd);
    res.set_content("", type);
    return;
  }
  // The provider and the release callback share the descriptor, and the release callback closes it
  // once sending ends, whether or not sending succeeded.
  auto handle = std::make_shared<int>(fd);
  res.set_content_provider(
      static_cast<std::size_t>(length), type,
      [handle, first](std::size_t offset, std::size_t len, httplib::DataSink& sink) {
        constexpr std::size_t kChunk = 256 * 1024;
        // One 256 KiB buffer per thread is reused across chunks and answers, and each call reads
        // at most that much.
        static thread_local std::vector<char> buffer(kChunk);
        auto want = std::min(len, kChunk);
        // offset counts from the start of the body, so the range start is added: with range
        // 700–999, offset 0 reads file byte 700.
        auto got = ::pread(*handle, buffer.data(), want, static_cast<off_t>(first + offset));
        if (got <= 0) return false;  // the file shrank or could not be read: abort the answer
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      },
      [handle](bool) { ::close(*handle); });
}

void serve_static(const httplib::Request& req, httplib::Response& res, const fs::path& root, const FileAnswer& options,
                  const std::string& strip_prefix, bool index_html) {
  auto resolved = resolve_under(root, req.target, strip_prefix, index_html);
  if (auto* error = std::get_if<ApiError>(&resolved)) {
    send_error(res, *error);
    return;
  }
  send_file(req, res, std::get<fs::path>(resolved), options);
}

}  // namespace nivra::demo
