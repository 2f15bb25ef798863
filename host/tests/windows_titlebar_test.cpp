#include "core/windows_titlebar.h"

#include <gtest/gtest.h>

using namespace nivra;

namespace {

struct RecordingPlatform : TitleBarPlatform {
  std::vector<std::string> posted;
  std::optional<std::string> postingError;
  std::optional<std::string> postSnapUpdate(const PhysicalRect& r) override {
    posted.push_back("update " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
                     "," + std::to_string(r.height));
    return postingError;
  }
  std::optional<std::string> postSnapClear() override {
    posted.push_back("clear");
    return postingError;
  }
  std::optional<std::string> postSystemMenu(const MenuPosition& p) override {
    posted.push_back("menu " + std::to_string(p.x) + "," + std::to_string(p.y));
    return postingError;
  }
};

struct TitleBar : ::testing::Test {
  RecordingPlatform platform;
  CommandTable table;
  void SetUp() override { registerTitleBarCommands(table, platform); }
  CommandOutcome invoke(const std::string& name, const nlohmann::json& args, const std::string& caller = "main") {
    CommandOutcome out;
    table.invoke(name, args, {caller}, [&out](CommandOutcome o) { out = std::move(o); });
    return out;
  }
};

TEST_F(TitleBar, SnapRectangleValueChecks) {
  struct Case {
    nlohmann::json rect;
    std::string error;  // empty: accepted and posted
  };
  const Case cases[] = {
      {{10, 20, 46, 36}, ""},
      {{{"x", -5}, {"y", -7}, {"width", 46}, {"height", 36}}, ""},
      {{0, 0, 0, 36}, "the snap-layout rectangle must have a positive size"},
      {{0, 0, 46, 0}, "the snap-layout rectangle must have a positive size"},
      {{0, 0, 46, 2147483647u}, ""},
      {{0, 0, 46, 2147483648u}, "the snap-layout rectangle is outside the Win32 coordinate range"},
      {{0, 0, 4294967295u, 1}, "the snap-layout rectangle is outside the Win32 coordinate range"},
  };
  for (const auto& c : cases) {
    platform.posted.clear();
    const auto out = invoke("windows_titlebar_set_snap_rect", {{"rect", c.rect}});
    EXPECT_EQ(out.ok, c.error.empty()) << c.rect;
    EXPECT_EQ(out.error, c.error) << c.rect;
    EXPECT_EQ(platform.posted.size(), c.error.empty() ? 1u : 0u) << c.rect;
  }
}

TEST_F(TitleBar, ArrayAndObjectFormsPostTheSameWork) {
  invoke("windows_titlebar_set_snap_rect", {{"rect", {-3, 4, 46, 36}}});
  invoke("windows_titlebar_set_snap_rect", {{"rect", {{"x", -3}, {"y", 4}, {"width", 46}, {"height", 36}}}});
  invoke("windows_titlebar_show_system_menu", {{"position", {12, -1}}});
  invoke("windows_titlebar_show_system_menu", {{"position", {{"x", 12}, {"y", -1}}}});
  EXPECT_EQ(platform.posted, (std::vector<std::string>{"update -3,4,46,36", "update -3,4,46,36", "menu 12,-1", "menu 12,-1"}));
  const auto bad = invoke("windows_titlebar_set_snap_rect", {{"rect", {1, 2, 3}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(platform.posted.size(), 4u);
}

TEST_F(TitleBar, OtherWindowsGetTheCallerMessages) {
  EXPECT_EQ(invoke("windows_titlebar_set_snap_rect", {{"rect", {0, 0, 1, 1}}}, "splashscreen").error,
            kSnapCallerMessage);
  EXPECT_EQ(invoke("windows_titlebar_clear_snap_rect", nullptr, "splashscreen").error, kSnapCallerMessage);
  EXPECT_EQ(invoke("windows_titlebar_show_system_menu", {{"position", {0, 0}}}, "splashscreen").error,
            kMenuCallerMessage);
  EXPECT_TRUE(platform.posted.empty());
}

TEST_F(TitleBar, PostingFailuresAreReported) {
  platform.postingError = "the event loop is gone";
  EXPECT_EQ(invoke("windows_titlebar_set_snap_rect", {{"rect", {0, 0, 1, 1}}}).error,
            "failed to schedule the snap-layout update: the event loop is gone");
  EXPECT_EQ(invoke("windows_titlebar_clear_snap_rect", nullptr).error,
            "failed to schedule the snap-layout cleanup: the event loop is gone");
  EXPECT_EQ(invoke("windows_titlebar_show_system_menu", {{"position", {0, 0}}}).error,
            "failed to schedule the Windows system menu: the event loop is gone");
}

}  // namespace
