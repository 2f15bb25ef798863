// What the download commands accept before anything is created: URLs under both build
// profiles, ids, digests, the order of the checks, and the proposed file names.
#include "core/download_admission.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/image_download.h"
#include "core/settings.h"
#include "core/video_download.h"

using namespace nivra;

namespace {

std::string cdnOrigin(const std::string& profile) {
  std::ifstream in(std::string(NIVRA_SOURCE_DIR) + "/config/profiles/" + profile + ".json");
  return settingsFromProfileJson(nlohmann::json::parse(in), false).origins.contentCdn;
}

// "{cdn}" is the configured origin; "{host}" its host without the port; "{other-port}" the
// host with a port that is not the configured one.
std::string expand(std::string text, const std::string& cdn) {
  const std::string host = cdn.substr(8, cdn.find(':', 8) == std::string::npos ? std::string::npos : cdn.find(':', 8) - 8);
  const bool hasPort = cdn.find(':', 8) != std::string::npos;
  auto replace = [&](const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
  };
  // "{cdn-authority}" is left alone here because "{cdn}" is not a substring of it; the test loop
  // replaces it afterwards.
  replace("{cdn}", cdn);
  // Gives the host a port other than the origin's: ":443" when the origin writes a port, ":8443"
  // when it writes none.
  replace("{other-port}", host + (hasPort ? ":443" : ":8443"));
  replace("{host}", host);
  return text;
}

// One URL with the text each command must answer. A null message means that command admits the
// URL, and extension is the lower-case extension the admitted request must carry. It stays empty
// for URLs that neither command admits.
struct AdmissionCase {
  const char* url;
  const char* imageMessage;  // nullptr: admitted
  const char* videoMessage;
  const char* extension = "";
};

// The exact refusal texts for well-formed URLs that fall outside the image or video rules; the
// texts for malformed URLs are written inline in the cases.
constexpr const char* kImageRefused = "仅支持保存智慧展厅中的科朗德原图";
constexpr const char* kVideoRefused = "仅支持保存科朗德静态视频，直播流不可下载";

// Parameterised by profile name, so every case runs against each profile's configured origin.
class DownloadUrlAdmission : public ::testing::TestWithParam<std::string> {};

TEST_P(DownloadUrlAdmission, FollowsTheRulesOfEachKind) {
  const std::string cdn = cdnOrigin(GetParam());
  const AdmissionCase cases[] = {
      {"{cdn}/nivra/picture-gallery/2026-08-04-v1/originals/ab/x.jpg", nullptr, kVideoRefused, "jpg"},
      {"{cdn}/nivra/app-content/media/public/hero.webp", nullptr, kVideoRefused, "webp"},
      {"{cdn}/nivra/picture-gallery/a/photo.JPG", nullptr, kVideoRefused, "jpg"},
      {"{cdn}/nivra/picture-gallery/a/b.c.Jpeg", nullptr, kVideoRefused, "jpeg"},
      {"{cdn}/nivra/picture-gallery/a/x.jpg?x-oss-process=image/resize,w_800", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/x.jpg?", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/x.jpg#top", kImageRefused, kVideoRefused},
      {"https://{other-port}/nivra/picture-gallery/a/x.jpg", kImageRefused, kVideoRefused},
      {"https://user@{cdn-authority}/nivra/picture-gallery/a/x.jpg", kImageRefused, kVideoRefused},
      {"https://:secret@{cdn-authority}/nivra/picture-gallery/a/x.jpg", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/x%20y.jpg", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/%2e%2e/x.jpg", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/.jpg", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/x.jpg/", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/x", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/a/x.bmp", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery/../videos/brand/x.jpg", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/PICTURE-GALLERY/a/x.jpg", kImageRefused, kVideoRefused},
      {"http://{cdn-authority}/nivra/picture-gallery/a/x.jpg", kImageRefused, kVideoRefused},
      {"https://{host}.attacker.example/nivra/picture-gallery/a/x.jpg", kImageRefused, kVideoRefused},
      // Videos: four folders, any query, fragment or "%".
      {"{cdn}/nivra/videos/cases/c1/master.mp4?t=3", kImageRefused, nullptr, "mp4"},
      {"{cdn}/nivra/videos/brand/b1/intro%20film.MOV#t=10", kImageRefused, nullptr, "mov"},
      {"{cdn}/nivra/videos/ai-tutorials/r1/a.m4v", kImageRefused, nullptr, "m4v"},
      {"{cdn}/nivra/app-content/media/public/reel.webm", kImageRefused, nullptr, "webm"},
      {"{cdn}/nivra/videos/factory/live.m3u8", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/cases/live.flv", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/cases/.mp4", kImageRefused, kVideoRefused},
      // Spellings a server could read as another path: decided by the one path rule.
      {"{cdn}/nivra/videos/brand/%2e%2e/%2E%2E/private/x.mp4", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/brand/.%2e/x.mp4", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/brand/a%2fb.mp4", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/brand/a%2F..%2Fb.mp4", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/brand/a%5cb.mp4", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/brand/a\\..\\b.mp4", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/videos/brand//x.mp4", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/picture-gallery//a/x.jpg", kImageRefused, kVideoRefused},
      {"{cdn}/nivra/app-content/media/public/a//b.webm", kImageRefused, kVideoRefused},
      {"https://{other-port}/nivra/videos/cases/c1/master.mp4", kImageRefused, kVideoRefused},
      {"https://user@{cdn-authority}/nivra/videos/cases/c1/master.mp4", kImageRefused, kVideoRefused},
      {"https://live.camera.example/nivra/videos/cases/c1/master.mp4", kImageRefused, kVideoRefused},
      {"rtmp://{cdn-authority}/nivra/videos/cases/c1/master.mp4", kImageRefused, kVideoRefused},
      // Not an absolute URL.
      {"/nivra/picture-gallery/a/x.jpg", "图片地址无效", "视频地址无效"},
      {"not a url", "图片地址无效", "视频地址无效"},
      {"", "图片地址无效", "视频地址无效"},
  };
  const std::string authority = cdn.substr(8);
  for (const auto& c : cases) {
    std::string url = expand(c.url, cdn);
    // 15 is the length of "{cdn-authority}"; every occurrence is replaced.
    for (auto at = url.find("{cdn-authority}"); at != std::string::npos; at = url.find("{cdn-authority}")) {
      url.replace(at, 15, authority);
    }
    // The id and the 64-character lower-case digest are valid, so the URL alone decides each
    // verdict.
    const nlohmann::json args{{"url", url}, {"suggestedFilename", "x"}, {"downloadId", "id_1"},
                              {"expectedSha256", std::string(64, 'a')}};
    // A fresh state for each case: an admitted image sets the busy flag, and a shared state would
    // make the next case fail as busy instead of on its URL.
    ImageDownloadState state;
    const auto image = admitImageDownload("main", args, cdn, state);
    if (c.imageMessage) {
      ASSERT_TRUE(std::holds_alternative<std::string>(image)) << url;
      EXPECT_EQ(std::get<std::string>(image), c.imageMessage) << url;
      // A refused image must leave the flag clear; an admitted one holds it, since this loop never
      // calls end().
      EXPECT_FALSE(state.busy()) << url;
    } else {
      // The streamed std::get<std::string> only runs when the assertion fails, and then the
      // variant does hold the refusal text.
      ASSERT_TRUE(std::holds_alternative<DownloadRequest>(image)) << url << ": " << std::get<std::string>(image);
      EXPECT_EQ(std::get<DownloadRequest>(image).extension, c.extension) << url;
      EXPECT_TRUE(state.busy()) << url;
    }
    // Video admission takes no state and gets the same arguments, including a digest it does not
    // require.
    const auto video = admitVideoDownload("main", args, cdn);
    if (c.videoMessage) {
      ASSERT_TRUE(std::holds_alternative<std::string>(video)) << url;
      EXPECT_EQ(std::get<std::string>(video), c.videoMessage) << url;
    } else {
      ASSERT_TRUE(std::holds_alternative<DownloadRequest>(video)) << url << ": " << std::get<std::string>(video);
      EXPECT_EQ(std::get<DownloadRequest>(video).extension, c.extension) << url;
      EXPECT_EQ(std::get<DownloadRequest>(video).url.find('#'), std::string::npos) << "fragments are never sent";
    }
  }
}

// Runs every case once with the demo profile's origin and once with the production one.
INSTANTIATE_TEST_SUITE_P(Profiles, DownloadUrlAdmission, ::testing::Values("demo", "production"));

// An upper-case host with an explicit :443 is admitted against the production origin, while :8443
// on the same host is refused.
TEST(DownloadUrlAdmission, ProductionOriginAllowsTheWrittenDefaultPortOnly) {
  const std::string cdn = cdnOrigin("production");
  const DownloadUrlRules& rules = imageUrlRules();
  EXPECT_EQ(admitDownloadUrl("https://STATIC.nivra.example:443/nivra/picture-gallery/a.png", cdn, rules).verdict,
            UrlAdmission::Admitted);
  EXPECT_EQ(admitDownloadUrl("https://static.nivra.example:8443/nivra/picture-gallery/a.png", cdn, rules).verdict,
            UrlAdmission::Refused);
}

// Each case breaks at the earliest check it reaches. A bad URL beats an empty id and digest, and
// so does a refused URL. The id and digest cases use an admitted URL. None of these refusals may
// set the busy flag.
TEST(DownloadArguments, AreCheckedInOrderAndOnlyThenTakeTheImageFlag) {
  const std::string cdn = "https://cdn.example";
  const std::string good = "https://cdn.example/nivra/picture-gallery/a.jpg";
  const std::string digest(64, 'f');
  struct Case {
    std::string url, id, sha, message;
  } cases[] = {
      {"nonsense", "", "", "图片地址无效"},
      {"https://cdn.example/nivra/picture-gallery/a.jpg?w=1", "", "", kImageRefused},
      {good, "", digest, "下载任务标识无效"},
      {good, std::string(81, 'a'), digest, "下载任务标识无效"},
      {good, "image 1", digest, "下载任务标识无效"},
      {good, "image_1", std::string(64, 'F'), "图片完整性信息无效"},
      {good, "image_1", std::string(63, 'f'), "图片完整性信息无效"},
      {good, "image_1", std::string(63, 'f') + "g", "图片完整性信息无效"},
  };
  for (const auto& c : cases) {
    ImageDownloadState state;
    const auto result = admitImageDownload(
        "main", {{"url", c.url}, {"suggestedFilename", "x"}, {"downloadId", c.id}, {"expectedSha256", c.sha}}, cdn, state);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.message;
    EXPECT_EQ(std::get<std::string>(result), c.message);
    EXPECT_FALSE(state.busy());
  }
  ImageDownloadState state;
  // An id of exactly 80 characters is accepted, while the 81-character id above is refused.
  const nlohmann::json args{{"url", good}, {"suggestedFilename", "x"}, {"downloadId", std::string(80, 'Z')},
                            {"expectedSha256", digest}};
  ASSERT_TRUE(std::holds_alternative<DownloadRequest>(admitImageDownload("main", args, cdn, state)));
  // The same arguments again, while the flag is held, are refused with the busy text. end() clears
  // the flag, and the third call is admitted.
  const auto second = admitImageDownload("main", args, cdn, state);
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_EQ(std::get<std::string>(second), "已有图片正在保存，请稍候");
  state.end();
  EXPECT_TRUE(std::holds_alternative<DownloadRequest>(admitImageDownload("main", args, cdn, state)));
}

std::string repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// The cases expect several steps. Reserved and control characters are dropped, and surrounding
// spaces, ideographic spaces and dots are trimmed. A trailing image extension is replaced by the
// URL's. An empty stem falls back to a default name for each kind. Image stems are cut by bytes to
// at most 248, and video stems are cut to 80 characters and then to fit 255 bytes with the
// extension.
TEST(ProposedFileNames, AreCleanedShortenedAndGivenTheUrlExtension) {
  struct Case {
    std::string suggested, extension, expected;
    bool video = false;
  } cases[] = {
      {"a/b:c.PNG", "png", "abc.png"},
      {"...jpg", "jpg", "尼芙拉展厅图片.jpg"},
      {"....", "jpg", "尼芙拉展厅图片.jpg"},
      {"", "webp", "尼芙拉展厅图片.webp"},
      {"客厅\\*?\"<>|全景", "jpg", "客厅全景.jpg"},
      {"tab\there\x7f\xc2\x85" "end", "gif", "tabhereend.gif"},
      {"photo.png", "jpg", "photo.jpg"},
      {"photo.jpeg.jpg", "jpg", "photo.jpeg.jpg"},
      {"photo.JPEG", "webp", "photo.webp"},
      {" . 现代简约 . ", "jpg", "现代简约.jpg"},
      {"\u3000 名字 \u3000", "png", "名字.png"},
      {repeat("客", 300), "jpg", repeat("客", 82) + ".jpg"},  // 246 bytes: the next character would pass 248
      {repeat("a", 300), "jpg", repeat("a", 248) + ".jpg"},
      {"film.MP4", "webm", "film.webm", true},
      {"...", "mp4", "尼芙拉视频.mp4", true},
      {repeat("视", 100), "mp4", repeat("视", 80) + ".mp4", true},
      // 80 characters of four bytes would be 324 bytes: the name is cut to fit 255 bytes.
      {repeat("😀", 90) + ".mov", "mov", repeat("😀", 62) + ".mov", true},
      {repeat("😀", 80), "webm", repeat("😀", 62) + ".webm", true},
      {repeat("a", 79) + repeat("😀", 1), "mp4", repeat("a", 79) + "😀.mp4", true},
  };
  // Video cases use the video rules. For the emoji case, 62 four-byte characters are 248 bytes,
  // and ".webm" makes 253; 63 characters would make 257, which is over 255.
  for (const auto& c : cases) {
    const auto& rules = c.video ? videoFileNameRules() : imageFileNameRules();
    EXPECT_EQ(proposedFileName(c.suggested, rules, c.extension), c.expected) << c.suggested;
  }
  // 82 three-byte characters are 246 bytes, and ".jpg" adds 4, so the whole name is 250 bytes.
  EXPECT_EQ(proposedFileName(repeat("客", 300), imageFileNameRules(), "jpg").size(), 246u + 4u);
}

TEST(DownloadText, Utf8Helpers) {
  EXPECT_TRUE(isValidUtf8("图片.jpg"));
  EXPECT_FALSE(isValidUtf8("\xff.jpg"));
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // a surrogate
  // "图" is 3 bytes, so a 5-byte limit cannot take the second character whole and the prefix stops
  // at 3 bytes.
  EXPECT_EQ(utf8PrefixByBytes("图片", 5), "图");
  EXPECT_EQ(utf8PrefixByBytes("图片", 6), "图片");
  // Only the last path segment counts: the dot in "b.c" gives "/a/b.c/d" no extension. "..jpg"
  // yields "jpg", and a trailing dot yields an empty extension rather than none.
  EXPECT_EQ(lastSegmentExtension("/a/b.c/d"), std::nullopt);
  EXPECT_EQ(lastSegmentExtension("/a/..jpg"), "jpg");
  EXPECT_EQ(lastSegmentExtension("/a/x."), "");
}

}  // namespace
