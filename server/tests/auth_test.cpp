// Sign-in with SMS codes, token refresh with rotation, sign-out and the invalid-session answers.
#include "test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace nivra::demo::test {

namespace {

const std::string kMobile = "13800000001";

// Serializes the body with dump() and posts it as application/json. The returned Result is empty
// if the request fails to complete, so callers that dereference it without ASSERT_TRUE assume the
// server answered.
httplib::Result post_json(httplib::Client& client, const std::string& path, const json& body,
                          const httplib::Headers& headers = {}) {
  return client.Post(path.c_str(), headers, body.dump(), "application/json");
}

}  // namespace

// Sends a code, reads it back through the test server instead of from the response, signs in with
// it, then checks that a second sign-in with the same code is refused.
TEST(SmsCode, IsPrintedOnTheConsoleOnlyAndUsableOnce) {
  TestServer server;
  auto client = server.api();
  auto sent = post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", kMobile}});
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200);
  auto body = parse_body(sent);
  EXPECT_TRUE(body["retryAfter"].is_number());
  EXPECT_FALSE(body["message"].get<std::string>().empty());
  // sms_code yields the code the server generated for this number; the find() below checks the
  // HTTP answer never carries it.
  auto code = server.sms_code(kMobile);
  ASSERT_TRUE(code);
  EXPECT_EQ(sent->body.find(*code), std::string::npos);

  auto login = post_json(client, "/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", *code}});
  ASSERT_EQ(login->status, 200);
  auto session = parse_body(login);
  EXPECT_EQ(session["tokenType"], "Bearer");
  // 600 seconds is the access-token lifetime under default options, and the refresh token must
  // outlive it.
  EXPECT_EQ(session["expiresIn"], 600);
  EXPECT_GT(session["refreshExpiresIn"].get<int>(), 600);
  EXPECT_EQ(session["user"]["userId"], 10001);
  EXPECT_EQ(session["user"]["mobile"], kMobile);

  // The second attempt is a plain 400 with invalid_sms_code, not a lockout, because only one wrong
  // attempt has been made so far.
  auto again = post_json(client, "/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", *code}});
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(error_code(again), "invalid_sms_code");
}

TEST(SmsCode, BadInputAndUnknownNumbers) {
  TestServer server;
  auto client = server.api();
  struct Case {
    std::string path;
    json body;
    int status;
    std::string code;
  };
  // Cases in order: "12345" is not a valid mobile; the key "phone" is not read, so the mobile
  // counts as missing; a JSON array is valid JSON but not an object; "12ab56" and a missing code
  // both give invalid_sms_code; refresh without a refreshToken key is invalid_request.
  const std::vector<Case> cases = {
      {"/app/v1/nivra/auth/sms-code", {{"mobile", "12345"}}, 400, "invalid_mobile"},
      {"/app/v1/nivra/auth/sms-code", {{"phone", kMobile}}, 400, "invalid_mobile"},
      {"/app/v1/nivra/auth/sms-code", json::array(), 400, "invalid_request"},
      {"/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", "12ab56"}}, 400, "invalid_sms_code"},
      {"/app/v1/nivra/auth/login", {{"mobile", kMobile}}, 400, "invalid_sms_code"},
      {"/app/v1/nivra/auth/refresh", {{"token", "x"}}, 400, "invalid_request"},
  };
  for (const auto& c : cases) {
    auto res = post_json(client, c.path, c.body);
    ASSERT_TRUE(res) << c.body.dump();
    EXPECT_EQ(res->status, c.status) << c.body.dump();
    EXPECT_EQ(error_code(res), c.code) << c.body.dump();
  }
  // Broken JSON under the right content type is a 400 invalid_request, not a 415.
  auto not_json = client.Post("/app/v1/nivra/auth/sms-code", "{mobile:", "application/json");
  EXPECT_EQ(not_json->status, 400);
  EXPECT_EQ(error_code(not_json), "invalid_request");

  // A number without an account is answered like any other, and nothing can sign in with it.
  auto unknown = post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", "13900000009"}});
  EXPECT_EQ(unknown->status, 200);
  EXPECT_FALSE(server.sms_code("13900000009"));
  auto guess = post_json(client, "/app/v1/nivra/auth/login", {{"mobile", "13900000009"}, {"code", "000000"}});
  EXPECT_EQ(guess->status, 400);
}

TEST(SmsCode, RepeatedRequestsAndWrongCodesAreThrottled) {
  // The lambda sets this server's options. sms_interval 60 makes the next request within a minute
  // a 429, and sms_lockout 120 sets the wait reported after too many wrong codes.
  TestServer server({false, [](ServerOptions& o) {
                       o.auth.sms_interval = std::chrono::seconds(60);
                       o.auth.sms_lockout = std::chrono::seconds(120);
                     }});
  auto client = server.api();
  ASSERT_EQ(post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", kMobile}})->status, 200);
  auto second = post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", kMobile}});
  ASSERT_EQ(second->status, 429);
  EXPECT_EQ(error_code(second), "sms_rate_limited");
  // The wait comes from error.retryAfterSeconds. It must lie in (0, 60] and match the Retry-After
  // header exactly. For example, a second request made at once would report 60 or slightly less.
  auto wait = parse_body(second)["error"]["retryAfterSeconds"].get<int>();
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 60);
  EXPECT_EQ(second->get_header_value("Retry-After"), std::to_string(wait));

  auto code = *server.sms_code(kMobile);
  // Picks a guess that is surely wrong: if the real code happens to be "000000", "111111" is used
  // instead.
  std::string wrong = code == "000000" ? "111111" : "000000";
  // Four wrong codes get ordinary 400 answers. The fifth locks the number, giving a 429 whose
  // retryAfterSeconds equals the 120-second sms_lockout.
  for (int i = 0; i < 4; ++i) {
    auto res = post_json(client, "/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", wrong}});
    ASSERT_EQ(res->status, 400) << i;
  }
  auto fifth = post_json(client, "/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", wrong}});
  ASSERT_EQ(fifth->status, 429);
  EXPECT_EQ(error_code(fifth), "sms_code_locked");
  EXPECT_TRUE(parse_body(fifth)["error"]["retryable"].get<bool>());
  EXPECT_EQ(parse_body(fifth)["error"]["retryAfterSeconds"], 120);
  // Locked: even the right code is refused now.
  auto right = post_json(client, "/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", code}});
  EXPECT_EQ(right->status, 429);
}

TEST(SmsCode, ExpiresAfterItsLifetime) {
  // The code lives for 1 second. Sleeping 1100 ms leaves a 100 ms margin past expiry, and the
  // answer must be the distinct sms_code_expired, not invalid_sms_code.
  TestServer server({false, [](ServerOptions& o) { o.auth.sms_ttl = std::chrono::seconds(1); }});
  auto client = server.api();
  ASSERT_EQ(post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", kMobile}})->status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto res = post_json(client, "/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", *server.sms_code(kMobile)}});
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(error_code(res), "sms_code_expired");
}

TEST(Tokens, RefreshRotatesAndTheOldRefreshTokenIsRevoked) {
  // Interval 0 lets the second server.login below request a new code for the same number without
  // being throttled.
  TestServer server({false, [](ServerOptions& o) { o.auth.sms_interval = std::chrono::seconds(0); }});
  auto client = server.api();
  auto first = server.login(kMobile);
  auto refreshed = post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", first["refreshToken"]}});
  ASSERT_EQ(refreshed->status, 200);
  auto second = parse_body(refreshed);
  EXPECT_NE(second["accessToken"], first["accessToken"]);
  EXPECT_NE(second["refreshToken"], first["refreshToken"]);
  EXPECT_EQ(second["user"]["userId"], 10001);

  // The first refresh token has already been rotated away, so presenting it again is a 401 with
  // refresh_token_revoked.
  auto reuse = post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", first["refreshToken"]}});
  EXPECT_EQ(reuse->status, 401);
  EXPECT_EQ(error_code(reuse), "refresh_token_revoked");
  EXPECT_EQ(parse_body(reuse)["code"], "refresh_token_revoked");  // read at the top level by the sign-in client

  // Reuse of a rotated token revokes the whole family, the newest tokens included.
  auto next = post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", second["refreshToken"]}});
  EXPECT_EQ(next->status, 401);
  EXPECT_EQ(error_code(next), "refresh_token_revoked");
  // The access token from the rotated pair is dead too. /me is used to check it and answers
  // session_revoked.
  auto me = client.Get("/app/v1/nivra/auth/me", server.bearer(second["accessToken"]));
  EXPECT_EQ(me->status, 401);
  EXPECT_EQ(error_code(me), "session_revoked");
  // Another sign-in of the same employee is not part of that family.
  auto other = server.login(kMobile);
  EXPECT_EQ(client.Get("/app/v1/nivra/auth/me", server.bearer(other["accessToken"]))->status, 200);
}

TEST(SignIn, RoutesTakeJsonOnlyAndLetOnlyTheClientReadAcrossOrigins) {
  TestServer server;
  auto client = server.api();
  struct Case {
    const char* origin;
    bool allowed;
  };
  for (const Case c : {Case{"nivra://app", true}, Case{"http://127.0.0.1:1420", true}, Case{"http://localhost:5173", true},
                       Case{"https://evil.example", false}, Case{"null", false}, Case{"nivra://app.evil", false},
                       Case{"http://127.0.0.1.evil.example", false}}) {
    auto res = post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", "13800000009"}}, {{"Origin", c.origin}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
  }
  // 4 content types times 3 routes gives 12 requests, each expecting 415. text/json and
  // application/jsonp show there is no loose matching on "json".
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded", "application/jsonp", "text/json"}) {
    for (const char* route : {"sms-code", "login", "refresh"}) {
      auto res = client.Post((std::string("/app/v1/nivra/auth/") + route).c_str(), R"({"mobile":"13800000001"})", type);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 415) << route << " " << type;
    }
  }
  // The media type is compared without regard to case, and a charset parameter is allowed.
  EXPECT_EQ(client.Post("/app/v1/nivra/auth/sms-code", R"({"mobile":"13800000001"})", "Application/JSON; charset=utf-8")->status,
            200);
}

// The wrong-code count is kept per number, not per code. Four misses, then a new code, and the
// very next miss is the fifth, which locks the number.
TEST(SmsCode, WrongCodesCountAcrossANewCode) {
  TestServer server({false, [](ServerOptions& o) { o.auth.sms_interval = std::chrono::seconds(0); }});
  auto client = server.api();
  ASSERT_EQ(post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", kMobile}})->status, 200);
  // The lambda rereads the current code on every call, so its guess stays wrong even after a new
  // code replaces the old one.
  auto guess = [&] {
    auto code = *server.sms_code(kMobile);
    return post_json(client, "/app/v1/nivra/auth/login", {{"mobile", kMobile}, {"code", code == "000000" ? "111111" : "000000"}});
  };
  for (int i = 0; i < 4; ++i) ASSERT_EQ(guess()->status, 400) << i;
  ASSERT_EQ(post_json(client, "/app/v1/nivra/auth/sms-code", {{"mobile", kMobile}})->status, 200);
  EXPECT_EQ(error_code(guess()), "sms_code_locked") << "a new code buys no more guesses";
}

TEST(Limits, SmsAndSessionTablesAreBounded) {
  {
  // With at most 2 sessions per user, the third sign-in pushes out the oldest. The first session
  // then gets session_revoked, while the second and third still work.
  TestServer server({false, [](ServerOptions& o) {
                       o.auth.sms_interval = std::chrono::seconds(0);
                       o.auth.max_sessions_per_user = 2;
                     }});
  auto client = server.api();
  auto first = server.login(kMobile);
  auto second = server.login(kMobile);
  auto third = server.login(kMobile);
  EXPECT_EQ(error_code(client.Get("/app/v1/nivra/auth/me", server.bearer(first["accessToken"]))), "session_revoked");
  EXPECT_EQ(client.Get("/app/v1/nivra/auth/me", server.bearer(second["accessToken"]))->status, 200);
  EXPECT_EQ(client.Get("/app/v1/nivra/auth/me", server.bearer(third["accessToken"]))->status, 200);
  }  // the servers share their ports: one at a time
  // Two numbers with live codes fit; a third does not while both codes live.
  TestServer small({false, [](ServerOptions& o) { o.auth.max_sms_entries = 2; }});
  auto sms = small.api();
  EXPECT_EQ(post_json(sms, "/app/v1/nivra/auth/sms-code", {{"mobile", kMobile}})->status, 200);
  EXPECT_EQ(post_json(sms, "/app/v1/nivra/auth/sms-code", {{"mobile", "13800000002"}})->status, 200);
  // Default options keep both earlier codes alive, so the table of 2 is full and a third number
  // gets 429.
  EXPECT_EQ(post_json(sms, "/app/v1/nivra/auth/sms-code", {{"mobile", "13800000007"}})->status, 429);
}

TEST(Tokens, SignOutRevokesTheSession) {
  TestServer server;
  auto client = server.api();
  auto session = server.login(kMobile);
  // Sign-out with both the refresh token and the bearer token answers 204, with no body.
  // Afterwards the refresh token is revoked and the access token is refused as session_revoked.
  auto out = post_json(client, "/app/v1/nivra/auth/logout", {{"refreshToken", session["refreshToken"]}},
                       server.bearer(session["accessToken"]));
  ASSERT_EQ(out->status, 204);
  auto refresh = post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", session["refreshToken"]}});
  EXPECT_EQ(refresh->status, 401);
  EXPECT_EQ(error_code(refresh), "refresh_token_revoked");
  auto me = client.Get("/app/v1/nivra/auth/me", server.bearer(session["accessToken"]));
  EXPECT_EQ(me->status, 401);
  EXPECT_EQ(error_code(me), "session_revoked");

  // Sign-out with the access token alone (no body) also ends the session.
  auto other = server.login("13800000002");
  // The empty body still carries the JSON content type. Its refresh token stops working as well,
  // so the whole session ends.
  auto bare = client.Post("/app/v1/nivra/auth/logout", server.bearer(other["accessToken"]), "", "application/json");
  EXPECT_EQ(bare->status, 204);
  EXPECT_EQ(post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", other["refreshToken"]}})->status, 401);
  // Nothing known to sign out.
  auto unknown = client.Post("/app/v1/nivra/auth/logout", server.bearer("nva_unknown"), "", "application/json");
  // An unknown bearer token gets 401 rather than a silent 204.
  EXPECT_EQ(unknown->status, 401);
}

TEST(Tokens, InvalidSessionAnswers) {
  TestServer server;
  auto client = server.api();
  auto admin = server.admin();
  auto a = server.login(kMobile);
  auto b = server.login("13800000002");

  // With no Authorization header, the 401 must carry a WWW-Authenticate challenge.
  auto no_token = client.Get("/app/v1/nivra/auth/me");
  EXPECT_EQ(no_token->status, 401);
  EXPECT_FALSE(no_token->get_header_value("WWW-Authenticate").empty());
  // Tokens with the right prefix but unknown to the server are reported as invalid_token for
  // access and invalid_refresh_token for refresh. Both differ from the expired and revoked codes
  // below.
  auto bad = client.Get("/app/v1/nivra/auth/me", server.bearer("nva_not-a-token"));
  EXPECT_EQ(bad->status, 401);
  EXPECT_EQ(error_code(bad), "invalid_token");
  auto bad_refresh = post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", "nvr_not-a-token"}});
  EXPECT_EQ(bad_refresh->status, 401);
  EXPECT_EQ(error_code(bad_refresh), "invalid_refresh_token");

  // The admin call expires every token of user 10001. Access then answers token_expired and
  // refresh answers refresh_token_expired, while user 10002 keeps working.
  ASSERT_EQ(admin.Post("/admin/tokens/expire", json{{"userId", 10001}, {"kind", "all"}}.dump(), "application/json")->status, 200);
  auto expired = client.Get("/app/v1/nivra/auth/me", server.bearer(a["accessToken"]));
  EXPECT_EQ(expired->status, 401);
  EXPECT_EQ(error_code(expired), "token_expired");
  auto expired_refresh = post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", a["refreshToken"]}});
  EXPECT_EQ(expired_refresh->status, 401);
  EXPECT_EQ(error_code(expired_refresh), "refresh_token_expired");
  // Other users keep their sessions.
  EXPECT_EQ(client.Get("/app/v1/nivra/auth/me", server.bearer(b["accessToken"]))->status, 200);

  // A disabled account gets 403 account_unavailable on both /me and refresh. After enable, the
  // same access token works again, so disabling did not end the session.
  ASSERT_EQ(admin.Post("/admin/users/10002/disable", "", "application/json")->status, 200);
  auto disabled = client.Get("/app/v1/nivra/auth/me", server.bearer(b["accessToken"]));
  EXPECT_EQ(disabled->status, 403);
  EXPECT_EQ(error_code(disabled), "account_unavailable");
  auto disabled_refresh = post_json(client, "/app/v1/nivra/auth/refresh", {{"refreshToken", b["refreshToken"]}});
  EXPECT_EQ(disabled_refresh->status, 403);
  EXPECT_EQ(parse_body(disabled_refresh)["code"], "account_unavailable");
  ASSERT_EQ(admin.Post("/admin/users/10002/enable", "", "application/json")->status, 200);
  EXPECT_EQ(client.Get("/app/v1/nivra/auth/me", server.bearer(b["accessToken"]))->status, 200);

  // Revoking sessions by admin gives the same session_revoked answer as sign-out and family
  // revocation.
  ASSERT_EQ(admin.Post("/admin/users/10002/revoke-sessions", "", "application/json")->status, 200);
  auto revoked = client.Get("/app/v1/nivra/auth/me", server.bearer(b["accessToken"]));
  EXPECT_EQ(error_code(revoked), "session_revoked");
}

TEST(Profile, PermissionsAreSentAsConfigured) {
  TestServer server;
  auto client = server.api();
  struct Case {
    std::string mobile;
    bool has_field;
    std::size_t count;
  };
  // Per number: 0001 has six permissions, 0002 has no permissions field at all, 0003 has an empty
  // list, and 0004 and 0005 have four each.
  const std::vector<Case> cases = {{"13800000001", true, 6}, {"13800000002", false, 0}, {"13800000003", true, 0},
                                   {"13800000004", true, 4}, {"13800000005", true, 4}};
  std::set<std::int64_t> tenants;
  for (const auto& c : cases) {
    auto session = server.login(c.mobile);
    auto me = client.Get("/app/v1/nivra/auth/me", server.bearer(session["accessToken"]));
    ASSERT_EQ(me->status, 200);
    auto user = parse_body(me);
    // /me must return exactly the user object sent at sign-in.
    EXPECT_EQ(user, session["user"]);
    EXPECT_EQ(user.contains("permissions"), c.has_field) << c.mobile;
    if (c.has_field) EXPECT_EQ(user["permissions"].size(), c.count) << c.mobile;
    for (const char* key : {"userId", "tenantId", "tenantCode", "tenantName", "dealerId", "dealerCode", "dealerName",
                            "username", "nickname"}) {
      EXPECT_TRUE(user.contains(key)) << key;
    }
    tenants.insert(user["tenantId"].get<std::int64_t>());
  }
  // The five accounts belong to exactly two tenants.
  EXPECT_EQ(tenants.size(), 2u);
}

TEST(Limits, OversizedBodiesAndUnknownRoutesGetErrorAnswers) {
  TestServer server;
  auto client = server.api();
  // A 70 KiB body is over the size limit. It yields 413 payload_too_large rather than
  // invalid_request, although it is not JSON either.
  auto big = client.Post("/app/v1/nivra/auth/sms-code", std::string(70 * 1024, 'x'), "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(error_code(big), "payload_too_large");
  auto missing = client.Get("/app/v1/nivra/no-such-route");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(error_code(missing), "not_found");
  // A GET on the POST-only login route gets 405 method_not_allowed, which is distinct from the 404
  // for an unknown path.
  auto wrong_method = client.Get("/app/v1/nivra/auth/login");
  EXPECT_EQ(wrong_method->status, 405);
  EXPECT_EQ(error_code(wrong_method), "method_not_allowed");
  // A preflight on this knowledge route answers 204, allows the Authorization header and any
  // origin ("*"). The sign-in routes above, by contrast, echo only listed origins.
  auto preflight = client.Options("/app/v1/nivra/knowledge/answers");
  EXPECT_EQ(preflight->status, 204);
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");

  // A client on the admin origin with no credentials is refused with 401. The client from
  // server.admin() is let through.
  httplib::Client anonymous(server.server().admin_origin());
  auto refused = anonymous.Get("/admin/state");
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(server.admin().Get("/admin/state")->status, 200);
}

}  // namespace nivra::demo::test
