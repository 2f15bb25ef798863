#include "core/ai_portal.h"
#include "core/ai_portal_commands.h"
#include "core/portal_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

using namespace nivra;
using json = nlohmann::json;

namespace {

Settings profile(const std::string& name) {
  std::ifstream in(std::string(NIVRA_SOURCE_DIR) + "/config/profiles/" + name + ".json");
  return settingsFromProfileJson(json::parse(in), false);
}

// A window platform on a fake clock: timers run when the test advances them, and a closed window
// leaves the lookup `closeDelay` after its close was requested.
struct FakePlatform : PortalPlatform {
  struct Entry {
    PortalWindowSpec spec;
    std::optional<std::chrono::steady_clock::time_point> goneAt;
  };
  std::map<std::string, Entry> windows;
  std::vector<std::string> log;
  std::chrono::steady_clock::time_point clock{};
  std::chrono::milliseconds closeDelay{40};
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers;
  std::optional<std::string> dataDirectoryError;

  bool exists(const std::string& label) override {
    const auto it = windows.find(label);
    if (it == windows.end()) return false;
    if (it->second.goneAt && *it->second.goneAt <= clock) {
      windows.erase(it);
      return false;
    }
    return true;
  }
  PortalError create(const PortalWindowSpec& spec) override {
    log.push_back("create " + spec.label);
    windows[spec.label] = {spec, std::nullopt};
    return std::nullopt;
  }
  PortalError requestClose(const std::string& label) override {
    log.push_back("close " + label);
    windows.at(label).goneAt = clock + closeDelay;
    return std::nullopt;
  }
  PortalError step(const std::string& what, const std::string& label) {
    log.push_back(what + " " + label);
    return windows.count(label) ? PortalError{} : PortalError{"gone"};
  }
  PortalError unminimize(const std::string& l) override { return step("unminimize", l); }
  PortalError show(const std::string& l) override { return step("show", l); }
  PortalError maximize(const std::string& l) override { return step("maximize", l); }
  PortalError setTitle(const std::string& l, const std::string& t) override { return step("title " + t, l); }
  PortalError focus(const std::string& l) override { return step("focus", l); }
  std::optional<std::string> applicationDataDirectory(std::string& error) override {
    if (dataDirectoryError) {
      error = *dataDirectoryError;
      return std::nullopt;
    }
    return "/data/com.nivra.showroom";
  }
  void after(std::chrono::milliseconds delay, std::function<void()> task) override {
    timers.emplace(clock + delay, std::move(task));
  }
  std::chrono::steady_clock::time_point now() override { return clock; }

  // Runs timers in time order until none is left.
  void runTimers() {
    while (!timers.empty()) {
      auto node = timers.extract(timers.begin());
      clock = std::max(clock, node.key());
      node.mapped()();
    }
  }
};

json scopeJson(std::uint64_t user, std::uint32_t version = 0, const std::string& origin = "https://api.nivra.example") {
  return {{"tenantId", 1}, {"dealerId", 101}, {"userId", user}, {"credentialVersion", version}, {"apiOrigin", origin}};
}

const json kCredentials = {{"username", "nivra_bj_zhangwei"}, {"password", "secret"}};

struct Portals : ::testing::Test {
  Settings settings = profile("production");
  FakePlatform platform;
  PortalResources resources{"const c = __NIVRA_PAI_AUTO_LOGIN_CONFIG__;", "const l = \"__NIVRA_LOGO_DATA_URI__\";",
                            "PNG"};
  // Tasks run at once on the calling thread: the tests decide when timers fire.
  AiPortals portals{platform, settings, resources, [](std::function<void()> task) { task(); }};
  CommandTable table;

  void SetUp() override { registerAiPortalCommands(table, portals); }

  // Invokes a command; the outcome stays empty until the command answers.
  std::shared_ptr<std::optional<CommandOutcome>> start(const std::string& name, const json& args) {
    auto out = std::make_shared<std::optional<CommandOutcome>>();
    table.invoke(name, args, {"main"}, [out](CommandOutcome o) {
      ASSERT_FALSE(out->has_value()) << "answered twice";
      *out = std::move(o);
    });
    return out;
  }
  CommandOutcome run(const std::string& name, const json& args) {
    auto out = start(name, args);
    platform.runTimers();
    EXPECT_TRUE(out->has_value()) << name << " never answered";
    return out->value_or(CommandOutcome::failure("no answer"));
  }
  json open(const std::string& portal, const json& credentials, const json& scope) {
    return {{"portal", portal}, {"credentials", credentials}, {"sessionScope", scope}};
  }
};

TEST_F(Portals, OpenArgumentRulesAndMessages) {
  json badOrigin = scopeJson(10001);
  badOrigin["apiOrigin"] = "https://api.nivra.example/";
  const json blankPassword = {{"username", "a"}, {"password", " \t\u3000"}};
  struct Case {
    json args;
    std::string error;  // empty: opens
  } cases[] = {
      {open("photoshop", nullptr, nullptr), "未知的 AI 设计平台"},
      {open("dreamer", kCredentials, scopeJson(10001)), "该设计平台不接受派设计账号"},
      {open("kai", kCredentials, scopeJson(10001)), "该设计平台不接受派设计账号"},
      {open("pai-design", blankPassword, scopeJson(10001, 1)), "派设计账号格式无效"},
      {open("pai-design", {{"username", std::string(257, 'u')}, {"password", "p"}}, scopeJson(10001, 1)),
       "派设计账号格式无效"},
      {open("pai-design", {{"username", "u"}, {"password", std::string(513, 'p')}}, scopeJson(10001, 1)),
       "派设计账号格式无效"},
      {open("pai-design", {{"username", std::string("a\0b", 3)}, {"password", "p"}}, scopeJson(10001, 1)),
       "派设计账号格式无效"},
      {open("dreamer", nullptr, scopeJson(10001)), "该设计平台不接受账号会话范围"},
      {open("pai-design", nullptr, badOrigin), "派设计会话范围无效"},
      {open("kai", nullptr, badOrigin), "酷设计会话范围无效"},
      {open("kai", nullptr, scopeJson(10001, 2)), "酷设计需要当前员工的手动登录会话范围"},
      {open("pai-design", kCredentials, scopeJson(10001, 0)), "派设计自动登录缺少凭据版本"},
      {open("kai", nullptr, nullptr), "酷设计需要当前员工的手动登录会话范围"},
      {open("pai-design", kCredentials, nullptr), "派设计自动登录缺少会话范围"},
      {open("dreamer", nullptr, nullptr), ""},
      {open("kai", nullptr, scopeJson(10001)), ""},
      {open("pai-design", nullptr, nullptr), ""},
      {open("pai-design", nullptr, scopeJson(10001)), ""},
      {open("pai-design", {{"username", std::string(256, 'u')}, {"password", std::string(512, 'p')}},
            scopeJson(10002, 7)),
       ""},
  };
  for (const auto& c : cases) {
    const auto outcome = run("open_ai_portal", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.ok) << c.args.dump() << ": " << outcome.error;
    } else {
      EXPECT_FALSE(outcome.ok) << c.args.dump();
      EXPECT_EQ(outcome.error, c.error) << c.args.dump();
    }
  }
}

TEST_F(Portals, ShapeErrorsNeverReachTheBody) {
  const auto outcome = run("open_ai_portal", {{"portal", "kai"}, {"sessionScope", {{"tenantId", 1}}}});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error.rfind("invalid args `sessionScope` for command `open_ai_portal`", 0), 0u) << outcome.error;
  EXPECT_TRUE(platform.log.empty());
}

TEST(PortalScope, ExactOriginAndRanges) {
  for (const char* name : {"production", "demo"}) {
    const Settings settings = profile(name);
    const std::string origin = *canonicalOrigin(settings.origins.appApi);
    const auto scope = [&](std::uint64_t tenant, std::string apiOrigin) {
      return PortalSessionScope{tenant, 101, 10001, 0, std::move(apiOrigin)};
    };
    EXPECT_TRUE(isValidPortalScope(scope(1, origin), settings.origins)) << name;
    EXPECT_TRUE(isValidPortalScope(scope(4'294'967'295ULL, origin), settings.origins)) << name;
    EXPECT_FALSE(isValidPortalScope(scope(0, origin), settings.origins)) << name;
    EXPECT_FALSE(isValidPortalScope(scope(4'294'967'296ULL, origin), settings.origins)) << name;
    EXPECT_FALSE(isValidPortalScope(PortalSessionScope{1, 0, 1, 0, origin}, settings.origins)) << name;
    EXPECT_FALSE(isValidPortalScope(PortalSessionScope{1, 1, 0, 0, origin}, settings.origins)) << name;
    for (const std::string& spelling :
         {origin + "/", origin + "/app", origin + "?a=1", origin + "#x", std::string(), std::string("https://other.example")}) {
      EXPECT_FALSE(isValidPortalScope(scope(1, spelling), settings.origins)) << name << " " << spelling;
    }
  }
  const Settings production = profile("production");
  for (const char* spelling : {"https://api.nivra.example:443", "HTTPS://API.NIVRA.EXAMPLE", "https://API.nivra.example",
                               "https://user@api.nivra.example", "https://user:pw@api.nivra.example",
                               "http://api.nivra.example", "https://api.nivra.example:8443"}) {
    EXPECT_FALSE(isValidPortalScope({1, 1, 1, 0, spelling}, production.origins)) << spelling;
  }
  EXPECT_EQ(*canonicalOrigin(production.origins.appApi), "https://api.nivra.example");
}

TEST(PortalProfile, Fnv1a128KnownVectors) {
  const auto hex = [](std::string_view text, const Fnv128& basis) { return fnv128Hex(fnv1a128(text, basis)); };
  // Published FNV-1a 128 vectors of the standard offset basis.
  EXPECT_EQ(hex("", kPaiProfileOffsetBasis), "6c62272e07bb014262b821756295c58d");
  EXPECT_EQ(hex("a", kPaiProfileOffsetBasis), "d228cb696f1a8caf78912b704e4a8964");
  EXPECT_EQ(hex("foobar", kPaiProfileOffsetBasis), "343e1662793c64bf6f0d3597ba446f18");
  EXPECT_EQ(hex("", kKaiProfileOffsetBasis), "e1a530b9af0858e1ba1ef06b9e5d8a75");

  // Scope hashes, computed independently: origin bytes, three ids as 8 bytes and the version
  // as 4 bytes, all big-endian.
  struct Case {
    PortalSessionScope scope;
    const char* pai;
    const char* kai;
  } cases[] = {
      {{1, 101, 10001, 1, "https://api.nivra.example"}, "ad52fbb34ad195319ddc6fbdca9ce20f",
       "5412b4307a65c3aad5089d27f2c5e867"},
      {{1, 101, 10001, 1, "http://127.0.0.1:4096"}, "b7bee1fbe38488e1b54a90e9c5159d2a",
       "2c31ce9915eb93fc16ece8bf1bbd6d92"},
      {{1, 101, 10001, 0, "http://127.0.0.1:4096"}, "b7bee1fbe48488e1b54a90e9c5159e65",
       "2c31ce9916eb93fc16ece8bf1bbd6ecd"},
      {{4294967295ULL, 4294967295ULL, 4294967295ULL, 4294967295U, "https://api.nivra.example"},
       "1aa464b893b4a55c7368aaf91b68e7ac", "1fdcff932129cf6ed858c7720daa27a4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portalProfileHash(c.scope, PortalKind::Pai), c.pai) << c.scope.apiOrigin;
    EXPECT_EQ(portalProfileHash(c.scope, PortalKind::Kai), c.kai) << c.scope.apiOrigin;
  }
}

TEST_F(Portals, ProfileFoldersPerEmployeeAndKind) {
  ASSERT_TRUE(run("open_ai_portal", open("pai-design", kCredentials, scopeJson(10001, 1))).ok);
  ASSERT_TRUE(run("open_ai_portal", open("kai", nullptr, scopeJson(10001))).ok);
  ASSERT_TRUE(run("open_ai_portal", open("dreamer", nullptr, nullptr)).ok);
  const PortalSessionScope paiScope{1, 101, 10001, 1, "https://api.nivra.example"};
  const PortalSessionScope kaiScope{1, 101, 10001, 0, "https://api.nivra.example"};
  EXPECT_EQ(platform.windows.at("ai-pai-design").spec.profileDirectory,
            "/data/com.nivra.showroom/pai-webview/" + portalProfileHash(paiScope, PortalKind::Pai));
  EXPECT_EQ(platform.windows.at("ai-kai").spec.profileDirectory,
            "/data/com.nivra.showroom/kai-webview/" + portalProfileHash(kaiScope, PortalKind::Kai));
  EXPECT_FALSE(platform.windows.at("ai-dreamer").spec.profileDirectory.has_value());

  const auto& pai = platform.windows.at("ai-pai-design").spec;
  EXPECT_EQ(pai.url, "https://design.3vjia.example/editor/design");
  EXPECT_EQ(pai.title, "派设计");
  EXPECT_EQ(pai.background, "#171512");
  EXPECT_EQ(pai.width, 1280);
  EXPECT_EQ(pai.minHeight, 640);
  EXPECT_EQ(*pai.initScript,
            "const c = {\"username\":\"nivra_bj_zhangwei\",\"password\":\"secret\"};\nconst l = "
            "\"data:image/png;base64,UE5H\";");
  EXPECT_EQ(platform.windows.at("ai-kai").spec.url, "https://www.kujiale.example/pub/site/ai-draw?scene=ai-decoration");
  EXPECT_FALSE(platform.windows.at("ai-kai").spec.initScript.has_value());
  EXPECT_EQ(platform.windows.at("ai-dreamer").spec.url, "https://xr.3vjia.example/dreamer/");

  platform.dataDirectoryError = "no home";
  ASSERT_TRUE(run("close_pai_portal", nullptr).ok);
  EXPECT_EQ(run("open_ai_portal", open("pai-design", nullptr, scopeJson(10002))).error, "派设计数据目录无效：no home");
}

TEST_F(Portals, SameScopeComesToFrontOtherScopeReplacesTheWindow) {
  ASSERT_TRUE(run("open_ai_portal", open("pai-design", kCredentials, scopeJson(10001, 1))).ok);
  platform.log.clear();
  ASSERT_TRUE(run("open_ai_portal", open("pai-design", kCredentials, scopeJson(10001, 1))).ok);
  EXPECT_EQ(platform.log, (std::vector<std::string>{"unminimize ai-pai-design", "show ai-pai-design",
                                                    "maximize ai-pai-design", "title 派设计 ai-pai-design",
                                                    "focus ai-pai-design"}));
  platform.log.clear();
  // A new credential version is another profile: the window is replaced...
  ASSERT_TRUE(run("open_ai_portal", open("pai-design", kCredentials, scopeJson(10001, 2))).ok);
  EXPECT_EQ(platform.log, (std::vector<std::string>{"close ai-pai-design", "create ai-pai-design"}));
  // ...but focusing ignores the version and still finds the employee's window.
  const auto focused = run("focus_existing_pai_portal", {{"sessionScope", scopeJson(10001, 1)}});
  EXPECT_TRUE(focused.ok);
  EXPECT_EQ(focused.value, true);
  // Another employee: the window is closed and the answer is false.
  platform.log.clear();
  const auto other = run("focus_existing_pai_portal", {{"sessionScope", scopeJson(10002)}});
  EXPECT_EQ(other.value, false);
  EXPECT_EQ(platform.log, (std::vector<std::string>{"close ai-pai-design"}));
  EXPECT_FALSE(portals.rememberedScope(PortalKind::Pai).has_value());
  EXPECT_EQ(run("focus_existing_pai_portal", {{"sessionScope", scopeJson(10001)}}).value, false);
  EXPECT_EQ(run("focus_existing_pai_portal", {{"sessionScope", scopeJson(0)}}).error, "派设计会话范围无效");
}

TEST_F(Portals, CloseKaiOnlyForItsOwnEmployee) {
  ASSERT_TRUE(run("open_ai_portal", open("kai", nullptr, scopeJson(10001))).ok);
  EXPECT_TRUE(run("close_kai_portal", {{"sessionScope", scopeJson(10002)}}).ok);
  EXPECT_TRUE(platform.exists("ai-kai"));
  EXPECT_TRUE(run("close_kai_portal", {{"sessionScope", scopeJson(10001)}}).ok);
  EXPECT_FALSE(platform.exists("ai-kai"));
  EXPECT_FALSE(portals.rememberedScope(PortalKind::Kai).has_value());
}

TEST_F(Portals, CloseTimesOutAfterThreeSecondsAndKeepsTheScope) {
  ASSERT_TRUE(run("open_ai_portal", open("pai-design", nullptr, scopeJson(10001))).ok);
  platform.closeDelay = std::chrono::hours(1);
  const auto start = platform.clock;
  const auto outcome = run("close_pai_portal", nullptr);
  EXPECT_EQ(outcome.error, "派设计窗口正在关闭，请稍后重试");
  EXPECT_GE(platform.clock - start, kPortalCloseTimeout);
  EXPECT_LT(platform.clock - start, kPortalCloseTimeout + std::chrono::milliseconds(50));
  EXPECT_TRUE(portals.rememberedScope(PortalKind::Pai).has_value());
  // Opening for another employee meanwhile fails the same way and leaves the window alone.
  EXPECT_EQ(run("open_ai_portal", open("pai-design", nullptr, scopeJson(10002))).error,
            "派设计窗口正在关闭，请稍后重试");
}

TEST_F(Portals, OperationsOfOneKindRunOneAfterAnother) {
  ASSERT_TRUE(run("open_ai_portal", open("pai-design", nullptr, scopeJson(10001))).ok);
  platform.log.clear();
  // B replaces A's window: the close wait is under way...
  auto openB = start("open_ai_portal", open("pai-design", nullptr, scopeJson(10002)));
  auto close = start("close_pai_portal", nullptr);
  EXPECT_FALSE(openB->has_value());
  EXPECT_FALSE(close->has_value());
  EXPECT_EQ(platform.log, (std::vector<std::string>{"close ai-pai-design"}));
  // ...while the other kind is not held up.
  auto kai = start("open_ai_portal", open("kai", nullptr, scopeJson(10001)));
  ASSERT_TRUE(kai->has_value());
  EXPECT_TRUE((*kai)->ok);
  platform.runTimers();
  ASSERT_TRUE(openB->has_value() && close->has_value());
  EXPECT_TRUE((*openB)->ok);
  EXPECT_TRUE((*close)->ok);
  // The close ran only after B's window stood, and closed that one.
  EXPECT_EQ(platform.log, (std::vector<std::string>{"close ai-pai-design", "create ai-kai", "create ai-pai-design",
                                                    "close ai-pai-design"}));
  EXPECT_FALSE(platform.exists("ai-pai-design"));
}

TEST_F(Portals, CloseAuthenticatedClosesAllThree) {
  ASSERT_TRUE(run("open_ai_portal", open("pai-design", kCredentials, scopeJson(10001, 1))).ok);
  ASSERT_TRUE(run("open_ai_portal", open("kai", nullptr, scopeJson(10001))).ok);
  ASSERT_TRUE(run("open_ai_portal", open("dreamer", nullptr, nullptr)).ok);
  platform.log.clear();
  EXPECT_TRUE(run("close_authenticated_ai_portals", nullptr).ok);
  EXPECT_EQ(platform.log, (std::vector<std::string>{"close ai-pai-design", "close ai-kai", "close ai-dreamer"}));
  platform.runTimers();
  platform.clock += std::chrono::seconds(1);
  EXPECT_TRUE(platform.windows.empty() || (!platform.exists("ai-pai-design") && !platform.exists("ai-kai") &&
                                           !platform.exists("ai-dreamer")));
  EXPECT_FALSE(portals.rememberedScope(PortalKind::Pai).has_value());
  EXPECT_FALSE(portals.rememberedScope(PortalKind::Kai).has_value());
  // Nothing open: still success.
  EXPECT_TRUE(run("close_authenticated_ai_portals", nullptr).ok);
}

TEST_F(Portals, KaiNewWindowsBecomeNavigationsOfTheOwnersWindowOnly) {
  ASSERT_TRUE(run("open_ai_portal", open("kai", nullptr, scopeJson(10001))).ok);
  const auto handler = platform.windows.at("ai-kai").spec.newWindow;
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler("https://cloud.kujiale.example/cloud/workspace"), "https://cloud.kujiale.example/cloud/workspace");
  EXPECT_EQ(handler("https://www.kujiale.example:443/x"), "https://www.kujiale.example:443/x");
  for (const char* refused : {"http://cloud.kujiale.example/", "https://evil.example/", "https://u:p@cloud.kujiale.example/",
                              "https://cloud.kujiale.example:8443/", "javascript:alert(1)", "nivra://app/index.html"}) {
    EXPECT_FALSE(handler(refused).has_value()) << refused;
  }
  // Once another employee owns the KAI window, the old handler gives nothing.
  ASSERT_TRUE(run("open_ai_portal", open("kai", nullptr, scopeJson(10002))).ok);
  EXPECT_FALSE(handler("https://cloud.kujiale.example/cloud/workspace").has_value());
}

TEST(PortalScript, ValuesAreFilledInAsJsonInOnePass) {
  PaiScriptValues values;
  values.logoDataUri = "data:image/png;base64,AAAA";
  values.credentials = PaiAutoLoginCredentials{"a\"b\\c</script>", " __NIVRA_WEBVIEW_LABEL__ "};
  values.windowLabel = "ai-pai-design";
  values.signInOrigin = "https://login.3vjia.example";
  values.editorOrigin = "https://design.3vjia.example";
  const std::string script =
      buildPaiInitScript("var c = __NIVRA_PAI_AUTO_LOGIN_CONFIG__, l = __NIVRA_WEBVIEW_LABEL__;",
                         "var i = \"__NIVRA_LOGO_DATA_URI__\", s = __NIVRA_PAI_SIGN_IN_ORIGIN__, "
                         "e = __NIVRA_PAI_EDITOR_ORIGIN__;",
                         values);
  EXPECT_EQ(script,
            "var c = {\"username\":\"a\\\"b\\\\c<\\/script>\",\"password\":\" __NIVRA_WEBVIEW_LABEL__ \"}, l = "
            "\"ai-pai-design\";\nvar i = \"data:image/png;base64,AAAA\", s = \"https://login.3vjia.example\", e = "
            "\"https://design.3vjia.example\";");
  values.credentials.reset();
  EXPECT_EQ(buildPaiInitScript("x(__NIVRA_PAI_AUTO_LOGIN_CONFIG__)", "", values), "x(null)\n");
}

TEST(PortalScript, BuiltInScriptsCarryTheirPlaceholdersAndTheLogo) {
  const PortalResources resources = builtInPortalResources();
  EXPECT_NE(resources.workspaceScript.find("__NIVRA_PAI_AUTO_LOGIN_CONFIG__"), std::string::npos);
  EXPECT_NE(resources.workspaceScript.find("\"__NIVRA_LOGO_DATA_URI__\""), std::string::npos);
  EXPECT_NE(resources.loaderScript.find("\"__NIVRA_LOGO_DATA_URI__\""), std::string::npos);
  ASSERT_GT(resources.logoPng.size(), 8u);
  EXPECT_EQ(resources.logoPng.substr(1, 3), "PNG");
}

}  // namespace
