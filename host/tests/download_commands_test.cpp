// `download_image` and `download_video` through the command table, against a local HTTPS
// server whose answers the tests write byte by byte, with a save dialog the tests answer and
// file operations they can make fail. After every failure the folder must hold exactly what
// it held before.
#include "core/download_commands.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "core/video_download.h"
#include "download_test_server.h"

using namespace nivra;
using namespace nivra::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The demo certificate and key, kept under the build folder, serve the local HTTPS server and are
// also handed to the services as the certificate to trust.
const std::string kCertDir = std::string(NIVRA_SOURCE_DIR) + "/build/demo-certs/";
// 128 × 1024 × 1024 bytes; the failure text for this cap names 128 MB.
constexpr std::uint64_t kImageCap = 134217728;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Lower-case hex, the only digest form the admission rules accept; each byte gives its high
// nibble, then its low one.
std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Bytes that start with a signature and go on with a counting pattern.
std::string body(const std::string& signature, std::size_t size) {
  // A signature longer than the size is cut, so jpeg(2) is just its first two bytes.
  std::string out = signature.substr(0, std::min(signature.size(), size));
  out.reserve(size);
  while (out.size() < size) out.push_back(static_cast<char>(out.size() * 31 % 251));
  return out;
}
std::string jpeg(std::size_t size) { return body("\xFF\xD8\xFF\xE0", size); }
std::string png(std::size_t size) { return body(std::string("\x89PNG\r\n\x1A\n", 8), size); }
// The explicit lengths keep the leading zero bytes. The literal is split so the escape "\x20" does
// not swallow the hex digit 'f' of "ftyp".
std::string mp4(std::size_t size) { return body(std::string("\0\0\0\x20" "ftypisom", 12), size); }

// The declared length always equals the bytes sent; passing "" as headers sends no Content-Type at
// all.
void sendFixed(RawConnection& c, const std::string& bytes, const std::string& headers = "Content-Type: image/jpeg\r\n") {
  c.write(responseHead(200, headers + "Content-Length: " + std::to_string(bytes.size()) + "\r\n"));
  c.write(bytes);
}

// Sends 1 MiB chunks, each after its hex size line, and a failed write means the client is gone,
// so the rest is skipped. With finish false the closing zero-size chunk is never sent, and the
// body never ends by itself.
void sendChunked(RawConnection& c, const std::string& bytes, const std::string& headers, bool finish = true) {
  c.write(responseHead(200, headers + "Transfer-Encoding: chunked\r\n"));
  for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
    const std::size_t n = std::min<std::size_t>(1 << 20, bytes.size() - at);
    std::ostringstream size;
    size << std::hex << n << "\r\n";
    if (!c.write(size.str()) || !c.write(std::string_view(bytes).substr(at, n)) || !c.write("\r\n")) return;
  }
  if (finish) c.write("0\r\n\r\n");
}

// Errors end the walk quietly, so a missing folder reads as empty; the set keeps the names sorted.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// A save dialog whose answer each test sets through respond. Requests are recorded under a mutex
// because commands may ask from their own threads while the test reads asked(), which returns a
// copy.
class ScriptedDialog final : public SaveDialog {
 public:
  std::function<Answer(const Request&)> respond;
  Answer ask(const Request& request) override {
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(request);
    }
    return respond(request);
  }
  std::vector<Request> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<Request> asked_;
};

// An answer that chooses the given path, with an empty message.
SaveDialog::Answer chosen(const fs::path& path) { return {SaveDialog::Answer::Kind::Path, path, {}}; }

// The real file operations, with faults on request.
class FaultyFiles final : public DownloadFileSystem {
 public:
  std::map<int, std::errc> renameFaults;  // 1-based number of the rename call
  // A set member makes that operation fail with the given code; an empty one passes the call to
  // the real file system.
  std::optional<std::errc> createFault, writeFault, flushFault, closeFault;
  int renames = 0;

  // The comma expression sets the error and returns -1 as the failed descriptor.
  int createNew(const fs::path& path, std::error_code& error) override {
    if (createFault) return error = std::make_error_code(*createFault), -1;
    return DownloadFileSystem::createNew(path, error);
  }
  std::error_code write(int fd, const char* data, std::size_t size) override {
    if (writeFault) return std::make_error_code(*writeFault);
    return DownloadFileSystem::write(fd, data, size);
  }
  std::error_code flush(int fd) override {
    return flushFault ? std::make_error_code(*flushFault) : DownloadFileSystem::flush(fd);
  }
  std::error_code close(int fd) override {
    // The real close runs first, so the descriptor is released even when a fault is reported.
    const auto real = DownloadFileSystem::close(fd);
    return closeFault ? std::make_error_code(*closeFault) : real;
  }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // The counter rises before the lookup, so the first rename is number 1; tests reset it for
    // each case.
    const auto fault = renameFaults.find(++renames);
    if (fault != renameFaults.end()) return std::make_error_code(fault->second);
    return DownloadFileSystem::rename(from, to);
  }
};

// Records every emitted event under a lock. payloads parses each text and keeps those with the
// given event name and downloadId, in emission order.
struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> list;
  DownloadEventEmitter emitter() {
    return [this](const std::string& event, const std::string& payload) {
      std::lock_guard lock(mutex);
      list.emplace_back(event, payload);
    };
  }
  std::vector<nlohmann::json> payloads(const std::string& event, const std::string& id) {
    std::lock_guard lock(mutex);
    std::vector<nlohmann::json> out;
    for (const auto& [name, text] : list) {
      auto payload = nlohmann::json::parse(text);
      if (name == event && payload["downloadId"] == id) out.push_back(payload);
    }
    return out;
  }
};

class DownloadCommands : public ::testing::Test {
 protected:
  fs::path dir;
  ScriptedDialog dialog;
  ImageDownloadState state;
  FaultyFiles files;
  Events events;
  std::unique_ptr<DownloadServices> services;
  CommandTable table;
  // Uses the demo certificate; its origin becomes the content CDN in SetUp, so URLs under it pass
  // admission.
  RawHttpsServer server{kCertDir + "demo-cert.pem", kCertDir + "demo-key.pem"};

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nivra-downloads-XXXXXX").string();
    // mkdtemp fills in the X's in place and creates a unique folder, so each test starts with its
    // own empty destination.
    dir = mkdtemp(pattern.data());
    // By default every save goes into that folder under the name the command proposes.
    dialog.respond = [this](const SaveDialog::Request& request) { return chosen(dir / request.suggestedName); };
    services.reset(new DownloadServices{state, dialog, server.origin(), readFile(kCertDir + "demo-cert.pem"), &files});
    // Registers both commands with the recording emitter; tests reach the downloads only through
    // table.invoke.
    registerDownloadCommands(table, *services, events.emitter());
  }
  void TearDown() override { fs::remove_all(dir); }

  std::future<CommandOutcome> start(const std::string& name, const nlohmann::json& args, const std::string& window = "main") {
    // The promise is shared so the completion callback, which may run on another thread after
    // start returns, keeps it alive.
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    table.invoke(name, args, CallContext{window}, [promise](CommandOutcome outcome) { promise->set_value(std::move(outcome)); });
    return future;
  }
  CommandOutcome run(const std::string& name, const nlohmann::json& args, const std::string& window = "main") {
    auto future = start(name, args, window);
    // A command that never completes fails the test with an exception instead of hanging the run.
    if (future.wait_for(120s) != std::future_status::ready) throw std::runtime_error("the command never answered");
    return future.get();
  }
  nlohmann::json image(const std::string& path, const std::string& sha, const std::string& name = "客厅全景",
                       const std::string& id = "image_1") {
    return {{"url", server.origin() + path}, {"suggestedFilename", name}, {"downloadId", id}, {"expectedSha256", sha}};
  }
  nlohmann::json video(const std::string& path, const std::string& name = "品牌影片", const std::string& id = "video_1") {
    return {{"url", server.origin() + path}, {"suggestedFilename", name}, {"downloadId", id}};
  }
  static nlohmann::json saved(const std::string& name) { return {{"cancelled", false}, {"fileName", name}}; }
};

// The full-width colon is 3 bytes in UTF-8, so the last 3 bytes are compared.
bool endsWithColon(const std::string& text) { return text.size() >= 3 && text.substr(text.size() - 3) == "：";}

// A success is turned into text too, so comparing against an expected failure shows what was
// saved.
std::string failureOf(const CommandOutcome& outcome) { return outcome.ok ? "(saved) " + outcome.value.dump() : outcome.error; }

TEST_F(DownloadCommands, SavesAnImageWithProgressAndLeavesNothingElse) {
  const std::string bytes = jpeg(300000);
  std::set<std::string> during;
  // Sends 300000 bytes in three writes of 100000 with 200 ms pauses, and lists the folder once at
  // the first pause, while the body is still arriving.
  server.route("/nivra/picture-gallery/v1/originals/ab/photo.JPG", [&](const RawRequest&, RawConnection& c) {
    c.write(responseHead(200, "Content-Type: image/jpeg\r\nContent-Length: 300000\r\n"));
    for (std::size_t at = 0; at < bytes.size(); at += 100000) {
      if (at > 0) {
        std::this_thread::sleep_for(200ms);  // past the progress interval
        if (during.empty()) during = listing(dir);
      }
      c.write(std::string_view(bytes).substr(at, 100000));
    }
  });
  // The URL's upper-case "JPG" gives the lower-case extension of the saved name.
  const auto outcome = run("download_image", image("/nivra/picture-gallery/v1/originals/ab/photo.JPG", sha256Hex(bytes)));
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.value, saved("客厅全景.jpg"));
  EXPECT_EQ(readFile(dir / "客厅全景.jpg"), bytes);
  EXPECT_EQ(listing(dir), std::set<std::string>{"客厅全景.jpg"});
  EXPECT_FALSE(state.busy());
  ASSERT_EQ(during.size(), 1u) << "only the hidden temporary file while the body arrives";
  const std::string temporary = *during.begin();
  // The temporary file sits in the destination folder. Its name starts with ".nivra-image-", the
  // process id and a dot, and ends in ".part".
  EXPECT_EQ(temporary.rfind(".nivra-image-" + std::to_string(::getpid()) + ".", 0), 0u) << temporary;
  EXPECT_EQ(temporary.substr(temporary.size() - 5), ".part");

  const auto asked = dialog.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].windowLabel, "main");
  EXPECT_EQ(asked[0].title, "保存智慧展厅原图");
  EXPECT_EQ(asked[0].suggestedName, "客厅全景.jpg");
  EXPECT_EQ(asked[0].filterName, "图片文件");
  EXPECT_EQ(asked[0].extensions, (std::vector<std::string>{"jpg", "jpeg", "png", "gif", "webp"}));
  EXPECT_EQ(server.requests().at(0).headers["user-agent"], "NIVRA-Desktop/ImageDownload");

  std::string first;
  {
    std::lock_guard lock(events.mutex);
    first = events.list.at(0).second;
  }
  // The first event goes out before any body byte, with the total taken from Content-Length.
  EXPECT_EQ(first, R"({"downloadId":"image_1","downloadedBytes":0,"totalBytes":300000,"percentage":0.0})");
  const auto progress = events.payloads("nivra-image-download-progress", "image_1");
  // A start event, rate-limited updates during the pauses, and a last event at the full length; at
  // most five fit this timing.
  ASSERT_GE(progress.size(), 3u);
  ASSERT_LE(progress.size(), 5u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i]["downloadedBytes"], progress[i - 1]["downloadedBytes"]);
  }
  EXPECT_EQ(progress.back()["downloadedBytes"], 300000);
  EXPECT_EQ(progress.back()["percentage"], 100.0);
}

TEST_F(DownloadCommands, ImageContentIsCheckedBeforeItIsSaved) {
  struct Case {
    std::string name;
    std::string path;
    std::function<void(RawConnection&)> answer;
    std::string sha;
    std::string expected;  // a failure text, or "saved:NAME"
  };
  const std::string good = jpeg(4096), bad = png(4096);
  const std::vector<Case> cases = {
      {"no Content-Type, PNG bytes", "/nivra/picture-gallery/a.png", [&](RawConnection& c) { sendFixed(c, bad, ""); },
       sha256Hex(bad), "saved:客厅全景.png"},
      {"upper-case type with parameters", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) { sendFixed(c, good, "Content-Type: IMAGE/JPEG ; q=1\r\n"); }, sha256Hex(good),
       "saved:客厅全景.jpg"},
      {"octet stream", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) { sendFixed(c, good, "Content-Type: application/octet-stream\r\n"); }, sha256Hex(good),
       "saved:客厅全景.jpg"},
      {"unreadable type is not judged", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) { sendFixed(c, good, "Content-Type: text/\xe6\x96\x87\r\n"); }, sha256Hex(good),
       "saved:客厅全景.jpg"},
      {"a web page", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) { sendFixed(c, good, "Content-Type: text/html\r\n"); }, sha256Hex(good),
       "服务器返回的内容不是可下载图片"},
      {"chunked framing with a stray Content-Length", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) { sendChunked(c, good, "Content-Type: image/jpeg\r\nContent-Length: 99999\r\n"); },
       sha256Hex(good), "saved:客厅全景.jpg"},
      {"31 bytes", "/nivra/picture-gallery/a.jpg", [&](RawConnection& c) { sendFixed(c, jpeg(31)); }, sha256Hex(jpeg(31)),
       "下载内容不是有效的图片文件"},
      {"32 bytes", "/nivra/picture-gallery/a.jpg", [&](RawConnection& c) { sendFixed(c, jpeg(32)); }, sha256Hex(jpeg(32)),
       "saved:客厅全景.jpg"},
      {"gif", "/nivra/picture-gallery/a.gif", [&](RawConnection& c) { sendFixed(c, body("GIF89a", 64)); },
       sha256Hex(body("GIF89a", 64)), "saved:客厅全景.gif"},
      {"webp", "/nivra/picture-gallery/a.webp",
       [&](RawConnection& c) { sendFixed(c, body(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 64)); },
       sha256Hex(body(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 64)), "saved:客厅全景.webp"},
      {"bytes of another type", "/nivra/picture-gallery/a.png", [&](RawConnection& c) { sendFixed(c, good); },
       sha256Hex(good), "下载内容不是有效的图片文件"},
      {"wrong digest", "/nivra/picture-gallery/a.jpg", [&](RawConnection& c) { sendFixed(c, good); }, sha256Hex(bad),
       "图片完整性校验失败，请重新下载"},
      {"not found", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) { c.write(responseHead(404, "Content-Length: 0\r\n")); }, sha256Hex(good),
       "图片服务器返回异常（404）"},
      {"redirect", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) {
         // The 302 must come back as a failure carrying its status, and must not be followed.
         c.write(responseHead(302, "Location: /nivra/picture-gallery/b.jpg\r\nContent-Length: 0\r\n"));
       },
       sha256Hex(good), "图片服务器返回异常（302）"},
      {"truncated body with a declared length", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) {
         c.write(responseHead(200, "Content-Type: image/jpeg\r\nContent-Length: 4096\r\n"));
         // Only 2000 of the 4096 declared bytes are sent before the connection ends normally.
         c.write(good.substr(0, 2000));
       },
       sha256Hex(good), "图片下载不完整，请重新下载"},
      {"connection dropped mid-body", "/nivra/picture-gallery/a.jpg",
       [&](RawConnection& c) {
         sendChunked(c, good.substr(0, 2000), "Content-Type: image/jpeg\r\n", false);
         std::this_thread::sleep_for(300ms);  // the client has read what was sent
         c.abortAbruptly();
       },
       sha256Hex(good), "图片下载中断："},
  };
  // Each case replaces the route for its path and runs one download. Capturing c by reference
  // holds because cases outlives every request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route(c.path, [&c](const RawRequest&, RawConnection& connection) { c.answer(connection); });
    const auto outcome = run("download_image", image(c.path, c.sha));
    // "saved:" is 6 characters, and the rest is the expected file name.
    if (c.expected.rfind("saved:", 0) == 0) {
      const std::string name = c.expected.substr(6);
      ASSERT_TRUE(outcome.ok) << outcome.error;
      EXPECT_EQ(outcome.value, saved(name));
      EXPECT_EQ(listing(dir), std::set<std::string>{name});
      // Removing the saved file leaves the folder empty for the next case.
      fs::remove(dir / name);
    } else {
      ASSERT_FALSE(outcome.ok);
      // Texts ending in a colon are prefixes: the library's own error text follows, so only the
      // start is compared and something must come after it.
      if (endsWithColon(c.expected)) {
        EXPECT_EQ(outcome.error.rfind(c.expected, 0), 0u) << outcome.error;
        EXPECT_GT(outcome.error.size(), c.expected.size()) << "the library's text follows the colon";
      } else {
        EXPECT_EQ(outcome.error, c.expected);
      }
      EXPECT_TRUE(listing(dir).empty()) << "nothing is left behind";
    }
    EXPECT_FALSE(state.busy());
  }
  // The redirect was not followed.
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/nivra/picture-gallery/b.jpg");
}

TEST_F(DownloadCommands, ImageSizeCapIsExact) {
  // Shared with the routes: refused downloads return while the server's thread may still send.
  const auto bytes = std::make_shared<const std::string>(jpeg(kImageCap));
  const std::string& atCap = *bytes;
  // The routes capture the shared pointer, not the local reference, so the bytes live as long as
  // the server may still send them.
  server.route("/nivra/picture-gallery/cap.jpg", [bytes](const RawRequest&, RawConnection& c) { sendFixed(c, *bytes); });
  server.route("/nivra/picture-gallery/declared-over.jpg", [bytes](const RawRequest&, RawConnection& c) {
    // Declares one byte over the cap and sends only 1 MiB, so the length header alone is over the
    // limit.
    c.write(responseHead(200, "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(kImageCap + 1) + "\r\n"));
    c.write(std::string_view(*bytes).substr(0, 1 << 20));
  });
  server.route("/nivra/picture-gallery/streamed-over.jpg", [bytes](const RawRequest&, RawConnection& c) {
    // Chunked framing gives no length in advance: cap + 1 bytes, which goes over only once the
    // last byte arrives.
    sendChunked(c, *bytes + "x", "Content-Type: image/jpeg\r\n");
  });

  auto outcome = run("download_image", image("/nivra/picture-gallery/cap.jpg", sha256Hex(atCap), "cap"));
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // Exactly kImageCap bytes are accepted and saved.
  EXPECT_EQ(fs::file_size(dir / "cap.jpg"), kImageCap);
  fs::remove(dir / "cap.jpg");

  for (const char* path : {"/nivra/picture-gallery/declared-over.jpg", "/nivra/picture-gallery/streamed-over.jpg"}) {
    // The digest is well formed but never compared, because the test expects the size refusal
    // first.
    outcome = run("download_image", image(path, std::string(64, '0')));
    EXPECT_EQ(failureOf(outcome), "图片文件超过 128 MB 安全上限") << path;
    EXPECT_TRUE(listing(dir).empty()) << path;
  }
}

TEST_F(DownloadCommands, VideoContentRules) {
  struct Case {
    std::string path;
    std::function<void(RawConnection&)> answer;
    std::string expected;  // "saved:NAME" or a failure text
  };
  const std::string film = mp4(1024);
  const std::vector<Case> cases = {
      {"/nivra/videos/cases/c1/master.mp4", [&](RawConnection& c) { sendFixed(c, film, "Content-Type: video/mp4\r\n"); },
       "saved:品牌影片.mp4"},
      {"/nivra/videos/brand/b1/film.mov", [&](RawConnection& c) { sendFixed(c, film, "Content-Type: application/mp4\r\n"); },
       "saved:品牌影片.mov"},
      {"/nivra/videos/brand/b1/film.webm",
       [&](RawConnection& c) { sendChunked(c, body("\x1A\x45\xDF\xA3", 2048), "Content-Type: video/webm\r\n"); },
       "saved:品牌影片.webm"},
      {"/nivra/videos/cases/c1/short.mp4", [&](RawConnection& c) { sendFixed(c, mp4(1023), "Content-Type: video/mp4\r\n"); },
       "下载内容不是有效的视频文件"},
      {"/nivra/videos/cases/c1/noftyp.mov", [&](RawConnection& c) { sendFixed(c, jpeg(4096), "Content-Type: video/quicktime\r\n"); },
       "下载内容不是有效的视频文件"},
      {"/nivra/videos/cases/c1/page.mp4", [&](RawConnection& c) { sendFixed(c, film, "Content-Type: text/html\r\n"); },
       "服务器返回的内容不是可下载视频"},
      {"/nivra/videos/cases/c1/huge.mp4",
       [&](RawConnection& c) {
         // 8589934593 is 8 × 2^30 plus one byte, so the header alone is over the video cap.
         c.write(responseHead(200, "Content-Type: video/mp4\r\nContent-Length: 8589934593\r\n"));
         c.write(film);
       },
       "视频文件超过 8 GB 安全上限"},
      {"/nivra/videos/cases/c1/cut.mp4",
       [&](RawConnection& c) {
         c.write(responseHead(200, "Content-Type: video/mp4\r\nContent-Length: 4096\r\n"));
         // Declares 4096 bytes and sends 2048 before the connection ends.
         c.write(mp4(2048));
       },
       "视频下载不完整，请重新下载"},
      {"/nivra/videos/cases/c1/gone.mp4", [&](RawConnection& c) { c.write(responseHead(503, "Content-Length: 0\r\n")); },
       "视频服务器返回异常（503）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.route(c.path, [&c](const RawRequest&, RawConnection& connection) { c.answer(connection); });
    // Every URL carries a query, which videos may have, and the request must keep it.
    const auto outcome = run("download_video", video(c.path + "?from=catalog"));
    if (c.expected.rfind("saved:", 0) == 0) {
      ASSERT_TRUE(outcome.ok) << outcome.error;
      EXPECT_EQ(outcome.value, saved(c.expected.substr(6)));
      EXPECT_EQ(listing(dir), std::set<std::string>{c.expected.substr(6)});
      fs::remove(dir / c.expected.substr(6));
    } else {
      EXPECT_EQ(failureOf(outcome), c.expected);
      EXPECT_TRUE(listing(dir).empty());
    }
  }
  const auto requests = server.requests();
  // The first request shows the query was sent as given.
  EXPECT_EQ(requests.at(0).path, "/nivra/videos/cases/c1/master.mp4?from=catalog");
  EXPECT_EQ(requests.at(0).headers.at("user-agent"), "NIVRA-Desktop/VideoDownload");
  EXPECT_EQ(dialog.asked().at(0).title, "保存视频");
  EXPECT_EQ(dialog.asked().at(0).filterName, "视频文件");
  // The first case's progress total comes from its Content-Length of 1024.
  EXPECT_EQ(events.payloads("nivra-video-download-progress", "video_1").front()["totalBytes"], 1024);
}

TEST_F(DownloadCommands, DialogOutcomes) {
  server.route("/nivra/picture-gallery/a.jpg", [](const RawRequest&, RawConnection& c) { sendFixed(c, jpeg(64)); });
  const std::string sha = sha256Hex(jpeg(64));
  // A cancelled dialog is a success with cancelled true and a null name, and the image flag is
  // already clear.
  dialog.respond = [](const SaveDialog::Request&) { return SaveDialog::Answer{SaveDialog::Answer::Kind::Cancelled}; };
  auto outcome = run("download_image", image("/nivra/picture-gallery/a.jpg", sha));
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.value.dump(), R"({"cancelled":true,"fileName":null})");
  EXPECT_FALSE(state.busy()) << "the flag is clear as soon as the result is there";

  dialog.respond = [](const SaveDialog::Request&) { return SaveDialog::Answer{SaveDialog::Answer::Kind::NotAPath}; };
  EXPECT_EQ(failureOf(run("download_image", image("/nivra/picture-gallery/a.jpg", sha))), "当前系统返回了不支持的保存位置");
  dialog.respond = [](const SaveDialog::Request&) {
    return SaveDialog::Answer{SaveDialog::Answer::Kind::Failed, {}, "no display"};
  };
  // The failed dialog's own message follows the prefix.
  EXPECT_EQ(failureOf(run("download_video", video("/nivra/videos/cases/a.mp4"))), "无法打开保存窗口：no display");
  // Every dialog here answers before any fetch, so the server never sees a request.
  EXPECT_TRUE(server.requests().empty()) << "nothing is fetched without a destination";
  EXPECT_FALSE(state.busy());
}

TEST_F(DownloadCommands, OneImageAtATimeEvenWhileTheDialogIsOpen) {
  std::promise<SaveDialog::Answer> answer;
  // Shared so the respond lambda can be copied and get() can be called from the command's thread.
  auto pending = answer.get_future().share();
  // The first request's dialog stays open until the test answers it; others are cancelled.
  dialog.respond = [pending](const SaveDialog::Request& request) {
    // Blocks the first command inside its dialog while it holds the image flag.
    if (request.suggestedName == "a.jpg") return pending.get();
    return SaveDialog::Answer{SaveDialog::Answer::Kind::Cancelled};
  };
  const std::string sha(64, '0');
  auto first = start("download_image", image("/nivra/picture-gallery/a.jpg", sha, "a", "first"));
  while (dialog.asked().empty()) std::this_thread::sleep_for(1ms);

  // The second image is refused without a dialog and without waiting for the first.
  auto second = start("download_image", image("/nivra/picture-gallery/b.jpg", sha, "b", "second"));
  ASSERT_EQ(second.wait_for(1s), std::future_status::ready) << "refused at once";
  EXPECT_EQ(failureOf(second.get()), "已有图片正在保存，请稍候");
  EXPECT_EQ(dialog.asked().size(), 1u);
  // A video and a call from another window are not held back by the image flag.
  EXPECT_TRUE(run("download_video", video("/nivra/videos/cases/a.mp4"), "portal-window").ok);
  EXPECT_EQ(dialog.asked().back().windowLabel, "portal-window");
  // A call from this window label is refused before any dialog, so the count stays at 2.
  EXPECT_EQ(failureOf(run("download_image", image("/nivra/picture-gallery/b.jpg", sha), "splashscreen")),
            "当前窗口不能保存图片");
  EXPECT_EQ(dialog.asked().size(), 2u);

  // Cancelling the first dialog ends the first command and clears the flag. A third image is then
  // admitted and opens the third dialog.
  answer.set_value({SaveDialog::Answer::Kind::Cancelled});
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(first.get().ok);
  EXPECT_TRUE(run("download_image", image("/nivra/picture-gallery/b.jpg", sha, "b", "third")).ok);
  EXPECT_EQ(dialog.asked().size(), 3u);
}

TEST_F(DownloadCommands, TwoVideosIntoOneFolderAtOnceUseTheirOwnTemporaryFiles) {
  // 2 << 20 is 2 MiB, so the first 1 MiB write leaves half the body pending.
  const std::string film = mp4(2 << 20);
  std::mutex mutex;
  std::set<std::string> seen;
  auto hiddenFiles = [this] {
    std::set<std::string> parts;
    for (const auto& name : listing(dir)) {
      if (name.size() > 5 && name.substr(name.size() - 5) == ".part") parts.insert(name);
    }
    return parts;
  };
  // Each answer stops halfway until both downloads have their temporary files.
  server.route("/nivra/videos/brand/film.mp4", [&](const RawRequest&, RawConnection& c) {
    // Both commands hit this route. Each handler waits after the first half, for up to 20 s, until
    // two ".part" files exist, then records them.
    c.write(responseHead(200, "Content-Type: video/mp4\r\nContent-Length: " + std::to_string(film.size()) + "\r\n"));
    c.write(std::string_view(film).substr(0, 1 << 20));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (hiddenFiles().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    {
      std::lock_guard lock(mutex);
      for (const auto& name : hiddenFiles()) seen.insert(name);
    }
    c.write(std::string_view(film).substr(1 << 20));
  });
  dialog.respond = [this](const SaveDialog::Request& request) {
    // Each download saves under its own name in the same folder.
    return chosen(dir / (request.suggestedName == "一.mp4" ? "一.mp4" : "二.mp4"));
  };
  auto a = start("download_video", video("/nivra/videos/brand/film.mp4", "一", "video_a"));
  auto b = start("download_video", video("/nivra/videos/brand/film.mp4", "二", "video_b"));
  ASSERT_EQ(a.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(a.get().value, saved("一.mp4"));
  EXPECT_EQ(b.get().value, saved("二.mp4"));
  EXPECT_EQ(listing(dir), (std::set<std::string>{"一.mp4", "二.mp4"}));
  EXPECT_EQ(readFile(dir / "一.mp4"), film);
  EXPECT_EQ(readFile(dir / "二.mp4"), film);

  const std::string pid = std::to_string(::getpid());
  ASSERT_EQ(seen.size(), 2u) << "both downloads wrote hidden files of their own at the same time";
  // The set orders by bytes, and "一" sorts before "二", so begin() is the first video's file. Its
  // name is a dot, the destination name, a dot, the process id and a dot.
  EXPECT_EQ(seen.begin()->rfind(".一.mp4." + pid + ".", 0), 0u) << *seen.begin();
  EXPECT_EQ(seen.rbegin()->rfind(".二.mp4." + pid + ".", 0), 0u) << *seen.rbegin();
  const auto progressA = events.payloads("nivra-video-download-progress", "video_a");
  const auto progressB = events.payloads("nivra-video-download-progress", "video_b");
  ASSERT_FALSE(progressA.empty());
  ASSERT_FALSE(progressB.empty());
  EXPECT_EQ(progressA.back()["downloadedBytes"], film.size());
}

TEST_F(DownloadCommands, ConnectionFailureNamesTheLibraryError) {
  // Port 1 on the loopback address. The origin is changed too, so the URL passes admission and the
  // failure comes from connecting.
  services->contentCdn = "https://127.0.0.1:1";
  const auto outcome = run("download_image", {{"url", "https://127.0.0.1:1/nivra/picture-gallery/a.jpg"},
                                              {"suggestedFilename", "a"}, {"downloadId", "x"},
                                              {"expectedSha256", std::string(64, '0')}});
  EXPECT_EQ(failureOf(outcome).rfind("图片连接失败：", 0), 0u) << failureOf(outcome);
  EXPECT_TRUE(listing(dir).empty());
}

// Replacing an existing file: every way the renames can fail keeps the user's file whole.
TEST_F(DownloadCommands, ReplacementNeverLosesTheExistingFile) {
  const std::string fresh = jpeg(5000);
  server.route("/nivra/picture-gallery/a.jpg", [&](const RawRequest&, RawConnection& c) { sendFixed(c, fresh); });
  // As these cases expect, renames count from 1. The first moves the temporary file onto the
  // destination. When that fails and a file exists, the second moves it to a backup, the third
  // moves the new file in, and the fourth restores the backup.
  struct Case {
    std::string name;
    bool existing;
    std::map<int, std::errc> faults;
    std::string expected;                 // empty: saved
    std::string afterwards;               // "old", "new" or "none": the destination's content
    bool backupHoldsOld = false;
  } cases[] = {
      {"direct replacement", true, {}, "", "new"},
      {"direct rename refused, backup route", true, {{1, std::errc::permission_denied}}, "", "new"},
      {"no file there to move aside", false, {{1, std::errc::permission_denied}}, "无法保存到所选位置：Permission denied",
       "none"},
      {"backup refused", true, {{1, std::errc::permission_denied}, {2, std::errc::device_or_resource_busy}},
       "无法安全替换已有文件：Device or resource busy", "old"},
      {"final rename fails, restored", true, {{1, std::errc::permission_denied}, {3, std::errc::io_error}},
       "新图片落盘失败，原文件已恢复：Input/output error", "old"},
      {"final rename and restore fail", true,
       {{1, std::errc::permission_denied}, {3, std::errc::io_error}, {4, std::errc::read_only_file_system}},
       "新图片落盘失败，原文件仍保留在同目录备份中：Input/output error；Read-only file system", "none", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so a backup left by an earlier case cannot be taken for this
    // one's.
    fs::remove_all(dir);
    fs::create_directory(dir);
    if (c.existing) writeFile(dir / "客厅全景.jpg", "the user's old picture");
    files.renames = 0;
    files.renameFaults = c.faults;
    const auto outcome = run("download_image", image("/nivra/picture-gallery/a.jpg", sha256Hex(fresh)));
    // Faults are cleared at once, so nothing later in the test fails by accident.
    files.renameFaults.clear();
    if (c.expected.empty()) {
      ASSERT_TRUE(outcome.ok) << outcome.error;
      EXPECT_EQ(outcome.value, saved("客厅全景.jpg"));
    } else {
      EXPECT_EQ(failureOf(outcome), c.expected);
    }
    std::set<std::string> left = listing(dir);
    if (c.afterwards == "none") {
      EXPECT_FALSE(left.count("客厅全景.jpg"));
    } else {
      EXPECT_EQ(readFile(dir / "客厅全景.jpg"), c.afterwards == "new" ? fresh : "the user's old picture");
      left.erase("客厅全景.jpg");
    }
    if (c.backupHoldsOld) {
      // When the restore also fails, the backup is the only other file. It is hidden, prefixed
      // like the temporary file, ends in ".backup" and holds the old bytes.
      ASSERT_EQ(left.size(), 1u);
      const std::string backup = *left.begin();
      EXPECT_EQ(backup.rfind(".nivra-image-" + std::to_string(::getpid()) + ".", 0), 0u) << backup;
      EXPECT_EQ(backup.substr(backup.size() - 7), ".backup");
      EXPECT_EQ(readFile(dir / backup), "the user's old picture");
    } else {
      EXPECT_TRUE(left.empty()) << "no temporary or backup file is left";
    }
  }
}

TEST_F(DownloadCommands, FileFaultsDuringTheTransferLeaveNothingBehind) {
  const std::string fresh = jpeg(5000);
  server.route("/nivra/picture-gallery/a.jpg", [&](const RawRequest&, RawConnection& c) { sendFixed(c, fresh); });
  struct Case {
    // Points at the FaultyFiles member to set, so one loop covers the four operations.
    std::optional<std::errc> FaultyFiles::*fault;
    std::string expected;
  } cases[] = {
      {&FaultyFiles::createFault, "无法创建临时文件：Permission denied"},
      {&FaultyFiles::writeFault, "写入图片失败：Permission denied"},
      {&FaultyFiles::flushFault, "写入图片失败：Permission denied"},
      {&FaultyFiles::closeFault, "保存图片失败：Permission denied"},
  };
  // The existing destination must end each case unchanged and alone, which shows the temporary
  // file was removed.
  writeFile(dir / "客厅全景.jpg", "old");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    files.*c.fault = std::errc::permission_denied;
    const auto outcome = run("download_image", image("/nivra/picture-gallery/a.jpg", sha256Hex(fresh)));
    files.*c.fault = std::nullopt;
    EXPECT_EQ(failureOf(outcome), c.expected);
    EXPECT_EQ(listing(dir), std::set<std::string>{"客厅全景.jpg"});
    EXPECT_EQ(readFile(dir / "客厅全景.jpg"), "old");
  }
}

TEST_F(DownloadCommands, DestinationThatIsADirectoryIsLeftAlone) {
  fs::create_directory(dir / "客厅全景.jpg");
  writeFile(dir / "客厅全景.jpg" / "inside.txt", "kept");
  server.route("/nivra/picture-gallery/a.jpg", [](const RawRequest&, RawConnection& c) { sendFixed(c, jpeg(64)); });
  const auto outcome = run("download_image", image("/nivra/picture-gallery/a.jpg", sha256Hex(jpeg(64))));
  EXPECT_EQ(failureOf(outcome), "无法保存到所选位置：Is a directory");
  EXPECT_EQ(listing(dir), std::set<std::string>{"客厅全景.jpg"});
  EXPECT_EQ(readFile(dir / "客厅全景.jpg" / "inside.txt"), "kept");
}

// A destination that is the mount point of a file from elsewhere: the system refuses both
// the replacement and the move to a backup, and the mounted file stays as it was.
TEST_F(DownloadCommands, DestinationOnAnotherFileSystemCannotBeReplaced) {
  const fs::path outside = dir.string() + "-outside.jpg";
  writeFile(outside, "mounted picture");
  writeFile(dir / "客厅全景.jpg", "");
  // A bind mount makes the destination a mount point. This needs privileges, so the test skips
  // where the mount is refused.
  if (::mount(outside.c_str(), (dir / "客厅全景.jpg").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    fs::remove(outside);
    GTEST_SKIP() << "bind mounts are not allowed here";
  }
  server.route("/nivra/picture-gallery/a.jpg", [](const RawRequest&, RawConnection& c) { sendFixed(c, jpeg(64)); });
  const auto outcome = run("download_image", image("/nivra/picture-gallery/a.jpg", sha256Hex(jpeg(64))));
  // Content and listing are read before unmounting, which changes what the path shows.
  const std::string content = readFile(dir / "客厅全景.jpg");
  const auto left = listing(dir);
  ::umount2((dir / "客厅全景.jpg").c_str(), MNT_DETACH);
  fs::remove(outside);
  // The expected text is the one for a refused move to the backup.
  EXPECT_EQ(failureOf(outcome), "无法安全替换已有文件：Device or resource busy");
  EXPECT_EQ(content, "mounted picture");
  EXPECT_EQ(left, std::set<std::string>{"客厅全景.jpg"});
}

TEST_F(DownloadCommands, DiskFullDuringTheTransferLeavesNothingBehind) {
  const fs::path small = dir / "small";
  fs::create_directory(small);
  // A 1 MiB tmpfs cannot hold both the 100000-byte file already there and a 3 MiB download.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  writeFile(small / "earlier.mp4", mp4(100000));
  // The server's thread may still be sending when the failed download returns: the route owns
  // its bytes, so the test's end cannot free them under the thread.
  const auto film = std::make_shared<const std::string>(mp4(3 << 20));
  server.route("/nivra/videos/cases/big.mp4",
               [film](const RawRequest&, RawConnection& c) { sendFixed(c, *film, "Content-Type: video/mp4\r\n"); });
  // Every save goes into the small mount.
  dialog.respond = [&](const SaveDialog::Request&) { return chosen(small / "big.mp4"); };
  const auto outcome = run("download_video", video("/nivra/videos/cases/big.mp4"));
  const auto left = listing(small);
  const std::string earlier = readFile(small / "earlier.mp4");
  ::umount2(small.c_str(), MNT_DETACH);
  // The system's out-of-space text follows the write-failure prefix.
  EXPECT_EQ(failureOf(outcome), "写入视频失败：No space left on device");
  EXPECT_EQ(left, std::set<std::string>{"earlier.mp4"});
  EXPECT_EQ(earlier, mp4(100000));
}

TEST(DownloadFiles, HiddenNamesFitOneFileNameComponent) {
  const std::string pid = std::to_string(::getpid());
  const std::string image = hiddenSiblingName("nivra-image-", "part");
  EXPECT_EQ(image.rfind(".nivra-image-" + pid + ".", 0), 0u) << image;
  EXPECT_EQ(image.substr(image.size() - 5), ".part");
  // 80 characters of three bytes and an extension: the hidden name would pass 255 bytes.
  std::string longName;
  for (int i = 0; i < 80; ++i) longName += "视";
  longName += ".webm.";
  // 80 three-byte characters are 240 bytes, and ".webm." adds 6. With the leading dot, the process
  // id, the time and the suffix, the name would exceed kMaxFileNameBytes. It is therefore
  // shortened on character boundaries, keeping its start and the character before the process id.
  const std::string video = hiddenSiblingName(longName, "backup");
  EXPECT_LE(video.size(), kMaxFileNameBytes);
  EXPECT_TRUE(isValidUtf8(video));
  EXPECT_EQ(video.rfind(".视视", 0), 0u);
  EXPECT_NE(video.find("视." + pid + "."), std::string::npos) << video;
  EXPECT_EQ(hiddenSiblingName("a.mp4.", "part").rfind(".a.mp4." + pid + ".", 0), 0u);
  EXPECT_NE(hiddenSiblingName("a.", "part"), hiddenSiblingName("a.", "part")) << "the time in nanoseconds differs";
}

TEST(DownloadProgress, PayloadKeepsItsKeyOrderAndPercentageRules) {
  // With an unknown total, both the total and the percentage are null.
  EXPECT_EQ(progressPayload("d", 0, std::nullopt, true),
            R"({"downloadId":"d","downloadedBytes":0,"totalBytes":null,"percentage":null})");
  // 50 of 200 gives 25.0.
  EXPECT_EQ(progressPayload("d", 50, 200, false), R"({"downloadId":"d","downloadedBytes":50,"totalBytes":200,"percentage":25.0})");
  // With a zero total, the last argument decides between 0.0 and null.
  EXPECT_EQ(progressPayload("d", 0, 0, true), R"({"downloadId":"d","downloadedBytes":0,"totalBytes":0,"percentage":0.0})");
  EXPECT_EQ(progressPayload("d", 0, 0, false), R"({"downloadId":"d","downloadedBytes":0,"totalBytes":0,"percentage":null})");
  // Bytes past the total are capped at 100 percent.
  EXPECT_EQ(nlohmann::json::parse(progressPayload("d", 300, 200, false))["percentage"], 100.0);
}

TEST(DownloadProgress, RateLimitedExceptForTheLastEvent) {
  std::vector<std::uint64_t> sent;
  auto now = std::chrono::steady_clock::time_point{};
  // The clock is injected, so time moves only when the test adds to now.
  ProgressReporter reporter(
      "e", "d", [&](const std::string&, const std::string& payload) { sent.push_back(nlohmann::json::parse(payload)["downloadedBytes"]); },
      [&] { return now; });
  // start emits the zero event at once and returns no error.
  ASSERT_FALSE(reporter.start(1000));
  now += 100ms;
  reporter.advance(100);  // too soon
  now += 80ms;
  // This update comes 180 ms after the start event and is sent; the one at 100 ms was not.
  reporter.advance(200);  // 180 ms after the first
  now += 179ms;
  // Only 179 ms have passed since the last sent event, so 300 is dropped; the interval is
  // therefore more than 179 ms and at most 180 ms.
  reporter.advance(300);
  // 1000 equals the declared total, so it is sent without waiting for the interval.
  reporter.advance(1000);  // reaches the declared length
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{0, 200, 1000}));

  // An emitter that throws makes start return the exception's text.
  ProgressReporter failing("e", "d", [](const std::string&, const std::string&) { throw std::runtime_error("closed"); });
  EXPECT_EQ(failing.start(std::nullopt), "closed");
}

}  // namespace
