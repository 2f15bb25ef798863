// The content CDN and the video host over HTTPS: types, lengths, entity tags, byte ranges, refused
// paths, and streaming of large files.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>

namespace nivra::demo::test {

namespace {

const std::string kSample = "/nivra/app-content/media/public/range-sample.txt";  // "0123456789abcdefghijklmnopqrstuvwxyz"

void make_sparse_file(const fs::path& path, std::uintmax_t size) {
  std::ofstream(path).close();
  fs::resize_file(path, size);
}

}  // namespace

TEST(Cdn, ServesFilesWithTypeLengthAndEntityTag) {
  TestServer server;
  auto cdn = server.https("contentCdn");
  struct Case {
    std::string path;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/nivra/app-content/2026-08-04-v1/catalogs/NivraCaseGalleryCatalog.json", "application/json; charset=utf-8"},
      {"/nivra/app-content/media/public/brochure.pdf", "application/pdf"},
      {"/nivra/picture-gallery/living-room-01.png", "image/png"},
      {kSample, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto res = cdn->Get(c.path.c_str());
    ASSERT_TRUE(res) << c.path;
    ASSERT_EQ(res->status, 200) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(fs::file_size(fixture_content() / "cdn" / c.path.substr(1))));
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    auto etag = res->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    auto again = cdn->Get(c.path.c_str(), {{"If-None-Match", etag}});
    EXPECT_EQ(again->status, 304) << c.path;
    EXPECT_TRUE(again->body.empty());
    auto head = cdn->Head(c.path.c_str());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), res->get_header_value("Content-Length"));
    EXPECT_TRUE(head->body.empty());
  }
  EXPECT_EQ(cdn->Get(kSample.c_str(), {{"If-None-Match", "\"stale\""}})->status, 200);
}

TEST(Cdn, ByteRanges) {
  TestServer server;
  auto cdn = server.https("contentCdn");
  auto etag = cdn->Get(kSample.c_str())->get_header_value("ETag");
  struct Case {
    httplib::Headers headers;
    int status;
    std::string body;  // for 200 and 206
    std::string content_range;
  };
  const std::string all = "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::vector<Case> cases = {
      {{{"Range", "bytes=2-5"}}, 206, "2345", "bytes 2-5/36"},
      {{{"Range", "bytes=30-"}}, 206, "uvwxyz", "bytes 30-35/36"},
      {{{"Range", "bytes=-4"}}, 206, "wxyz", "bytes 32-35/36"},
      {{{"Range", "bytes=34-100"}}, 206, "yz", "bytes 34-35/36"},
      {{{"Range", "bytes=-100"}}, 206, all, "bytes 0-35/36"},
      {{{"Range", "bytes=36-"}}, 416, "", "bytes */36"},
      {{{"Range", "bytes=0-1,4-5"}}, 200, all, ""},  // several ranges: the whole file
      // Malformed range headers are refused by the HTTP library before routing.
      {{{"Range", "bytes=5-2"}}, 416, "", ""},
      {{{"Range", "items=0-1"}}, 416, "", ""},
      {{{"Range", "bytes=2-5"}, {"If-Range", etag}}, 206, "2345", "bytes 2-5/36"},
      {{{"Range", "bytes=2-5"}, {"If-Range", "\"older\""}}, 200, all, ""},
  };
  for (const auto& c : cases) {
    auto res = cdn->Get(kSample.c_str(), c.headers);
    ASSERT_TRUE(res);
    auto label = c.headers.begin()->second;
    EXPECT_EQ(res->status, c.status) << label;
    EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range) << label;
    if (c.status == 416) {
      EXPECT_EQ(error_code(res), "range_not_satisfiable");
    } else {
      EXPECT_EQ(res->body, c.body) << label;
      EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.body.size())) << label;
    }
  }
}

TEST(Cdn, RefusesPathsThatCouldLeaveTheRoot) {
  TestServer server({true, nullptr});
  // A file beside the document root and a link that points to it.
  std::ofstream(server.content_dir() / "outside.txt") << "secret";
  fs::create_symlink(server.content_dir() / "outside.txt", server.content_dir() / "cdn" / "nivra" / "link.txt");
  auto cdn = server.https("contentCdn");
  cdn->set_url_encode(false);
  struct Case {
    std::string path;
    int status;
  };
  const std::vector<Case> cases = {
      {"/nivra/../../outside.txt", 400},          {"/nivra/%2e%2e/%2e%2e/outside.txt", 400},
      {"/nivra/%2E%2e/%2e%2E/outside.txt", 400},  {"/..%2f..%2foutside.txt", 400},
      {"/nivra/..%5c..%5coutside.txt", 400},      {"/nivra\\..\\..\\outside.txt", 400},
      {"/nivra/x%00.txt", 400},                   {"/nivra/link.txt", 404},
      {"/nivra/", 404},                           {"/nivra/no-such-file.json", 404},
  };
  for (const auto& c : cases) {
    auto res = cdn->Get(c.path.c_str());
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body.find("secret"), std::string::npos) << c.path;
    EXPECT_NE(error_code(res).front(), '<') << c.path;  // an answer in the error format
  }
}

TEST(Cdn, LargeFilesAreStreamedFromDisk) {
  TestServer server({true, nullptr});
  // A sparse 1 GiB file: its length and its last mebibyte are answered without reading the rest.
  auto huge = server.content_dir() / "cdn" / "nivra" / "huge.bin";
  make_sparse_file(huge, 1ull << 30);
  auto cdn = server.https("contentCdn");
  auto head = cdn->Head("/nivra/huge.bin");
  ASSERT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "1073741824");
  auto tail = cdn->Get("/nivra/huge.bin", {{"Range", "bytes=-1048576"}});
  ASSERT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body.size(), 1048576u);

  // A whole 256 MiB answer passes through a bounded amount of memory.
  auto big = server.content_dir() / "cdn" / "nivra" / "big.bin";
  make_sparse_file(big, 256ull << 20);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  std::size_t received = 0;
  auto res = cdn->Get("/nivra/big.bin", [&](const char*, std::size_t n) {
    received += n;
    return true;
  });
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(received, 256u << 20);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew by " << (after.ru_maxrss - before.ru_maxrss) << " KiB";
}

TEST(Vod, PlaylistsAndSegmentsHaveStreamingTypes) {
  TestServer server;
  auto vod = server.https("videoOnDemand");
  auto playlist = vod->Get("/factory/tour/index.m3u8?pv=20260904-cors");
  ASSERT_EQ(playlist->status, 200);
  EXPECT_EQ(playlist->get_header_value("Content-Type"), "application/vnd.apple.mpegurl");
  EXPECT_EQ(playlist->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(playlist->body.rfind("#EXTM3U", 0), 0u);
  auto segment = vod->Get("/factory/tour/seg-001.ts?pv=20260904-cors");
  ASSERT_EQ(segment->status, 200);
  EXPECT_EQ(segment->get_header_value("Content-Type"), "video/mp2t");
  auto range = vod->Get("/factory/tour/seg-001.ts", {{"Range", "bytes=0-1"}});
  EXPECT_EQ(range->status, 206);
  EXPECT_EQ(range->body, "G@");
}

}  // namespace nivra::demo::test
