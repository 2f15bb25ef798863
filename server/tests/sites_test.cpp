// PAI credentials from the app API and the design sites that use them: sign-in page, editor,
// session cookie; and the other outside sites.
#include "test_support.h"

#include <gtest/gtest.h>

namespace nivra::demo::test {

namespace {

httplib::Result pai_credentials(TestServer& server, const std::string& token) {
  auto client = server.api();
  return client.Post("/app/v1/nivra/integrations/pai/credentials",
                     {{"Authorization", "Bearer " + token}, {"Cache-Control", "no-store"}, {"Pragma", "no-cache"}}, "{}",
                     "application/json");
}

std::string cookie_pair(const httplib::Result& res) {
  auto header = res->get_header_value("Set-Cookie");
  return header.substr(0, header.find(';'));
}

}  // namespace

TEST(PaiCredentials, PerEmployee) {
  TestServer server;
  struct Case {
    std::string mobile;
    int status;
    std::string code;
    std::string username;
    int version;
  };
  const std::vector<Case> cases = {
      {"13800000001", 200, "", "nivra_bj_zhangwei", 1},
      {"13800000002", 200, "", "nivra_tj_lina", 3},
      {"13800000006", 404, "pai_credentials_not_configured", "", 0},
      {"13800000003", 403, "permission_denied", "", 0},
  };
  for (const auto& c : cases) {
    auto res = pai_credentials(server, server.login(c.mobile)["accessToken"]);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.mobile;
    if (c.status != 200) {
      EXPECT_EQ(error_code(res), c.code) << c.mobile;
      continue;
    }
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
    EXPECT_NE(res->get_header_value("Cache-Control").find("no-store"), std::string::npos);
    auto body = parse_body(res);
    EXPECT_EQ(body["credentials"]["username"], c.username);
    EXPECT_FALSE(body["credentials"]["password"].get<std::string>().empty());
    EXPECT_EQ(body["credentialVersion"], c.version);
  }
  auto admin = server.admin();
  admin.Put("/admin/faults", json{{"paiUnavailable", true}}.dump(), "application/json");
  auto unavailable = pai_credentials(server, server.login("13800000001")["accessToken"]);
  EXPECT_EQ(unavailable->status, 503);
  EXPECT_EQ(error_code(unavailable), "pai_credentials_unavailable");
  EXPECT_TRUE(parse_body(unavailable)["error"]["retryable"].get<bool>());
}

TEST(DesignSites, EditorSendsToSignInAndTheSignInUsesPaiAccounts) {
  TestServer server;
  auto editor = server.https("threeVjiaLayoutEditor");
  auto signin = server.https("threeVjiaSignIn");
  auto editor_origin = server.origin("threeVjiaLayoutEditor");

  auto bounce = editor->Get("/editor/design");
  ASSERT_EQ(bounce->status, 302);
  // The client library hands out Location already percent-decoded.
  auto location = bounce->get_header_value("Location");
  EXPECT_EQ(location, server.origin("threeVjiaSignIn") + "/login?appId=layoutai&redirect_uri=" + editor_origin + "/editor/design");

  for (const char* path : {"/login?appId=layoutai", "/login/", "/m/login"}) {
    auto page = signin->Get(path);
    ASSERT_EQ(page->status, 200) << path;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("/assets/login.js"), std::string::npos);
    EXPECT_NE(page->body.find(editor_origin), std::string::npos);
  }
  auto script = signin->Get("/assets/login.js");
  ASSERT_EQ(script->status, 200);
  for (const char* part : {"密码登录", "扫码登录", "请输入用户名/手机号/邮箱", "row-button", "agreement", "thelogin-inner"}) {
    EXPECT_NE(script->body.find(part), std::string::npos) << part;
  }

  auto login = [&](const std::string& user, const std::string& password, const std::string& redirect) {
    return signin->Post("/api/login", json{{"username", user}, {"password", password}, {"redirectUri", redirect}}.dump(),
                        "application/json");
  };
  auto wrong = login("nivra_bj_zhangwei", "not-the-password", "");
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(error_code(wrong), "invalid_credentials");

  auto creds = parse_body(pai_credentials(server, server.login("13800000001")["accessToken"]))["credentials"];
  auto ok = login(creds["username"], creds["password"], "https://elsewhere.example/steal");
  ASSERT_EQ(ok->status, 200);
  EXPECT_EQ(parse_body(ok)["redirect"], editor_origin + "/editor/design");
  auto set_cookie = ok->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("Secure"), std::string::npos);
  auto cookie = cookie_pair(ok);

  auto page = editor->Get("/editor/design", {{"Cookie", cookie}});
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("global-loading"), std::string::npos);
  auto me = editor->Get("/api/me", {{"Cookie", cookie}});
  EXPECT_EQ(parse_body(me)["username"], creds["username"]);
  EXPECT_EQ(parse_body(login(creds["username"], creds["password"], editor_origin + "/editor/design/plan-7"))["redirect"],
            editor_origin + "/editor/design/plan-7");

  // After a password change only the new password signs in.
  server.admin().Post("/admin/users/10001/pai/rotate", "", "application/json");
  EXPECT_EQ(login(creds["username"], creds["password"], "")->status, 401);
  auto renewed = parse_body(pai_credentials(server, server.login("13800000001")["accessToken"]));
  EXPECT_EQ(renewed["credentialVersion"], 2);
  EXPECT_EQ(login(renewed["credentials"]["username"], renewed["credentials"]["password"], "")->status, 200);

  auto out = editor->Get("/logout", {{"Cookie", cookie}});
  EXPECT_EQ(out->status, 302);
  EXPECT_EQ(editor->Get("/editor/design", {{"Cookie", cookie}})->status, 302);
}

TEST(OutsideSites, PagesOfEveryRole) {
  TestServer server;
  struct Case {
    std::string role;
    std::string path;
    std::string text;
    bool frameable;
  };
  const std::vector<Case> cases = {
      {"makerSite", "/", "科朗德智造", true},
      {"brandSite", "/", "NIVRA 尼芙拉", false},
      {"brandSite", "/company/introduction", "公司介绍", false},
      {"partnerSite", "/", "国际选材", true},
      {"threeVjiaXrWorkspace", "/dreamer/", "梦享家", true},
      {"kujialeSite", "/pub/site/ai-draw?scene=ai-decoration", server.origin("kujialeCloud") + "/cloud/workspace", true},
      {"kujialeCloud", "/cloud/workspace", "云设计工作台", true},
      {"ezvizPlayerStatic", "/", "ezvizPlayerStatic", true},
      {"ezvizMain", "/", "ezvizMain", true},
  };
  for (const auto& c : cases) {
    auto client = server.https(c.role);
    auto res = client->Get(c.path.c_str());
    ASSERT_TRUE(res) << c.role;
    EXPECT_EQ(res->status, 200) << c.role;
    EXPECT_NE(res->body.find(c.text), std::string::npos) << c.role;
    EXPECT_EQ(res->get_header_value("X-Frame-Options").empty(), c.frameable) << c.role;
  }
  EXPECT_EQ(server.https("brandSite")->Get("/")->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
  EXPECT_EQ(server.https("brandSite")->Get("/company/introduction")->get_header_value("Content-Security-Policy"),
            "frame-ancestors 'none'");
  EXPECT_EQ(server.https("makerSite")->Get("/missing")->status, 404);
}

}  // namespace nivra::demo::test
