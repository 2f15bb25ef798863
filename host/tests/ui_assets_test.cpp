#include "core/ui_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "core/content_security_policy.h"

using namespace nivra;

namespace {

std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(UiAssets, DecompressesByPathAndRefusesUnknownOrDamagedEntries) {
  const std::string page = "<!doctype html><title>x</title>";
  const std::string script = std::string(100000, 'a') + "console.log(1)";
  const std::string a = compress(page), b = compress(script);
  std::string blob = a + b + "garbage";
  const EmbeddedAsset entries[] = {
      {"/index.html", "text/html; charset=utf-8", 0, a.size(), page.size()},
      {"/assets/app.js", "text/javascript; charset=utf-8", a.size(), b.size(), script.size()},
      {"/broken.css", "text/css; charset=utf-8", a.size() + b.size(), 7, 10},
  };
  const UiAssets assets({entries, 3, reinterpret_cast<const unsigned char*>(blob.data())});

  for (const char* request : {"/", "", "/index.html", "/index.html?x=1", "/#/showroom"}) {
    const auto asset = assets.load(request);
    ASSERT_TRUE(asset) << request;
    EXPECT_EQ(asset->bytes, page);
    EXPECT_EQ(asset->contentType, "text/html; charset=utf-8");
  }
  const auto js = assets.load("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->bytes, script);
  EXPECT_FALSE(assets.load("/assets/../index.html"));
  EXPECT_FALSE(assets.load("/INDEX.HTML"));
  EXPECT_FALSE(assets.load("/missing.js"));
  EXPECT_FALSE(assets.load("/broken.css"));
}

// The table linked into the executable holds the two pages, ready for the policy.
TEST(UiAssets, EmbeddedTableHoldsBothPagesWithoutUnhashedInlineScript) {
  const UiAssets assets(embeddedUiAssets());
  for (const char* path : {"/index.html", "/splashscreen.html", "/assets/brand/nivra-logo.png"}) {
    EXPECT_TRUE(assets.contains(path)) << path;
  }
  for (const char* path : {"/index.html", "/splashscreen.html"}) {
    const auto page = assets.load(path);
    ASSERT_TRUE(page);
    EXPECT_NE(page->bytes.find(kCspNoncePlaceholder), std::string::npos) << path;
    EXPECT_TRUE(inlineScriptHashes(page->bytes).empty()) << path << " must not rely on inline scripts";
  }
  const auto logo = assets.load("/assets/brand/nivra-logo.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->contentType, "image/png");
  EXPECT_EQ(logo->bytes.substr(1, 3), "PNG");
}

}  // namespace
