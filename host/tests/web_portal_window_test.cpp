#include "core/web_portal_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

using namespace nivra;
using json = nlohmann::json;

namespace {

Settings productionSettings() {
  std::ifstream in(std::string(NIVRA_SOURCE_DIR) + "/config/profiles/production.json");
  return settingsFromProfileJson(json::parse(in), false);
}

// Records the windows it is asked to create; every other operation is unused here.
struct RecordingPlatform : PortalPlatform {
  std::vector<PortalWindowSpec> created;
  std::optional<std::string> createError;
  bool exists(const std::string&) override { return false; }
  PortalError create(const PortalWindowSpec& spec) override {
    created.push_back(spec);
    return createError;
  }
  PortalError requestClose(const std::string&) override { return std::nullopt; }
  PortalError unminimize(const std::string&) override { return std::nullopt; }
  PortalError show(const std::string&) override { return std::nullopt; }
  PortalError maximize(const std::string&) override { return std::nullopt; }
  PortalError setTitle(const std::string&, const std::string&) override { return std::nullopt; }
  PortalError focus(const std::string&) override { return std::nullopt; }
  std::optional<std::string> applicationDataDirectory(std::string&) override { return "/data"; }
  void after(std::chrono::milliseconds, std::function<void()> task) override { task(); }
  std::chrono::steady_clock::time_point now() override { return {}; }
};

struct Fixture {
  Settings settings = productionSettings();
  RecordingPlatform platform;
  CommandTable table;
  Fixture() {
    registerWebPortalWindowCommand(table, platform, settings, [](std::function<void()> task) { task(); });
  }
  std::vector<CommandOutcome> invoke(const json& args, const std::string& window = "main") {
    std::vector<CommandOutcome> replies;
    table.invoke("open_web_portal_window", args, CallContext{window},
                 [&replies](CommandOutcome outcome) { replies.push_back(std::move(outcome)); });
    return replies;
  }
};

json brandRequest() {
  return {{"label", "portal-lx9k2a"},
          {"url", "https://www.nivra.example/company/introduction"},
          {"title", "尼芙拉品牌官网"},
          {"width", 1766},
          {"height", 972}};
}

TEST(WebPortalWindow, OnlyTheMainWindowMayOpenOne) {
  for (const std::string window : {"splashscreen", "ai-pai-design", "portal-abc", ""}) {
    Fixture f;
    const auto replies = f.invoke(brandRequest(), window);
    ASSERT_EQ(replies.size(), 1u) << window;
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].error, kWebPortalWindowCallerMessage);
    EXPECT_TRUE(f.platform.created.empty()) << window;
  }
}

TEST(WebPortalWindow, MainWindowGetsAPortalWindowWithoutProfileOrNewWindows) {
  Fixture f;
  const auto replies = f.invoke(brandRequest());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].ok) << replies[0].error;
  ASSERT_EQ(f.platform.created.size(), 1u);
  const PortalWindowSpec& spec = f.platform.created[0];
  EXPECT_EQ(spec.label, "portal-lx9k2a");
  EXPECT_EQ(spec.url, "https://www.nivra.example/company/introduction");
  EXPECT_EQ(spec.title, "尼芙拉品牌官网");
  EXPECT_EQ(spec.width, 1766);
  EXPECT_EQ(spec.height, 972);
  EXPECT_FALSE(spec.profileDirectory.has_value());
  EXPECT_FALSE(spec.initScript.has_value());
  EXPECT_FALSE(static_cast<bool>(spec.newWindow));
}

TEST(WebPortalWindow, ArgumentsAreCheckedBeforeAnyWindowIsMade) {
  struct Case {
    const char* what;
    json change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing url", {{"url", nullptr}}, "invalid args `url` for command `open_web_portal_window`: must not be null"},
      {"number title", {{"title", 3}}, "invalid args `title` for command `open_web_portal_window`: expected a string"},
      {"label of an AI window", {{"label", "ai-pai-design"}}, "应用窗口标识无效"},
      {"the main window's label", {{"label", "main"}}, "应用窗口标识无效"},
      {"upper-case label", {{"label", "portal-ABC"}}, "应用窗口标识无效"},
      {"label too long", {{"label", "portal-12345678901234567"}}, "应用窗口标识无效"},
      {"http page", {{"url", "http://www.nivra.example/"}}, "应用窗口地址不在允许范围内"},
      {"other port", {{"url", "https://www.nivra.example:8443/"}}, "应用窗口地址不在允许范围内"},
      {"user information", {{"url", "https://user:pw@www.nivra.example/"}}, "应用窗口地址不在允许范围内"},
      {"untrusted host", {{"url", "https://www.nivra.example.evil.test/"}}, "应用窗口地址不在允许范围内"},
      {"the app API", {{"url", "https://api.nivra.example/"}}, "应用窗口地址不在允许范围内"},
      {"script scheme", {{"url", "javascript:alert(1)"}}, "应用窗口地址不在允许范围内"},
      {"blank title", {{"title", " \t"}}, "应用窗口标题无效"},
      {"title with a line break", {{"title", "尼芙拉\n官网"}}, "应用窗口标题无效"},
      {"title of 81 characters", {{"title", std::string(81, 'a')}}, "应用窗口标题无效"},
      {"fractional width", {{"width", 1200.5}}, "应用窗口尺寸无效"},
      {"huge height", {{"height", 20000}}, "应用窗口尺寸无效"},
      {"text width", {{"width", "1200"}}, "应用窗口尺寸无效"},
  };
  for (const auto& c : cases) {
    Fixture f;
    json args = brandRequest();
    for (const auto& [key, value] : c.change.items()) args[key] = value;
    const auto replies = f.invoke(args);
    ASSERT_EQ(replies.size(), 1u) << c.what;
    EXPECT_FALSE(replies[0].ok) << c.what;
    EXPECT_EQ(replies[0].error, c.error) << c.what;
    EXPECT_TRUE(f.platform.created.empty()) << c.what;
  }
}

TEST(WebPortalWindow, TrustedOriginsAndSizeBounds) {
  Fixture f;
  json args = brandRequest();
  args["url"] = "https://www.partner.example/brand?from=showroom";
  args["width"] = 300;  // below the lower bound: raised to it
  args.erase("height");
  ASSERT_TRUE(f.invoke(args).at(0).ok);
  for (const char* url : {"https://xr.3vjia.example/", "https://design.3vjia.example/x", "https://login.3vjia.example/"}) {
    args["url"] = url;
    EXPECT_TRUE(f.invoke(args).at(0).ok) << url;
  }
  ASSERT_EQ(f.platform.created.size(), 4u);
  EXPECT_EQ(f.platform.created[0].url, "https://www.partner.example/brand?from=showroom");
  EXPECT_EQ(f.platform.created[0].width, kWebPortalMinWidth);
  EXPECT_EQ(f.platform.created[0].height, kWebPortalMinHeight);
}

TEST(WebPortalWindow, PlatformFailureIsTheOneReply) {
  Fixture f;
  f.platform.createError = "a window labelled portal-lx9k2a already exists";
  const auto replies = f.invoke(brandRequest());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[0].error, "创建窗口失败：a window labelled portal-lx9k2a already exists");
}

}  // namespace
