// Content manifest and modules (revisions, entity tags, publishing, withdrawal) and private assets
// released through single-use tickets.
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace nivra::demo::test {

namespace {

// Reads the whole file in binary mode, so the download can be compared byte for byte.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Asset ids used below: the first is served as the PDF price-list-2026.pdf, the second as
// image/png.
const std::string kPriceList = "6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
const std::string kPage = "0b8e4f2a-9c1d-4e7b-a3f5-6d2c8b1e0a97";

}  // namespace

// The public manifest lists products, case-gallery and brand, in that order. Each module, fetched
// at its listed revision, must match its entry in byte length, in the ETag header and in the etag
// inside the record.
TEST(Manifest, DescribesEveryPublishedModuleOfTheScope) {
  TestServer server;
  auto client = server.api();
  auto res = client.Get("/app/v1/nivra/content/manifest?scope=public");
  ASSERT_EQ(res->status, 200);
  auto manifest = parse_body(res);
  EXPECT_EQ(manifest["schemaVersion"], 1);
  EXPECT_TRUE(manifest["revision"].is_number());
  EXPECT_TRUE(manifest["publishedAt"].is_number());
  std::vector<std::string> keys;
  for (const auto& d : manifest["modules"]) keys.push_back(d["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"products", "case-gallery", "brand"}));

  for (const auto& d : manifest["modules"]) {
    auto module = client.Get(("/app/v1/nivra/content/modules/" + d["key"].get<std::string>() + "?scope=public&revision=" +
                              std::to_string(d["revision"].get<int>())).c_str());
    ASSERT_EQ(module->status, 200) << d.dump();
    // byteSize counts the exact bytes of the response body, so any change in how module JSON is
    // written out must also change byteSize.
    EXPECT_EQ(d["byteSize"], module->body.size()) << d.dump();
    EXPECT_EQ(d["etag"], module->get_header_value("ETag")) << d.dump();
    auto record = parse_body(module);
    EXPECT_EQ(record["schemaVersion"], 1);
    EXPECT_EQ(record["module"], d["key"]);
    EXPECT_EQ(record["revision"], d["revision"]);
    EXPECT_EQ(record["etag"], d["etag"]);
    EXPECT_TRUE(record["publishedAt"].is_number());
  }
  EXPECT_EQ(manifest["modules"][0]["itemCount"], 2);  // from the index
  EXPECT_EQ(manifest["modules"][1]["itemCount"], 3);  // counted from the data
}

// Member scope: anonymous callers get 401, and user 0003 with an empty permission list gets 403.
// User 0002 is let in, sees two modules with documents second, and sees dealer prices such as 6800
// on products.
TEST(Manifest, MemberScopeNeedsAnAccountWithAccess) {
  TestServer server;
  auto client = server.api();
  auto anonymous = client.Get("/app/v1/nivra/content/manifest?scope=member");
  EXPECT_EQ(anonymous->status, 401);
  auto nothing_granted = server.login("13800000003");
  auto denied = client.Get("/app/v1/nivra/content/manifest?scope=member", server.bearer(nothing_granted["accessToken"]));
  EXPECT_EQ(denied->status, 403);
  EXPECT_EQ(error_code(denied), "permission_denied");
  auto member = server.login("13800000002");  // no permissions field: every right
  auto ok = client.Get("/app/v1/nivra/content/manifest?scope=member", server.bearer(member["accessToken"]));
  ASSERT_EQ(ok->status, 200);
  auto keys = parse_body(ok)["modules"];
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1]["key"], "documents");
  auto module = client.Get("/app/v1/nivra/content/modules/products?scope=member", server.bearer(member["accessToken"]));
  ASSERT_EQ(module->status, 200);
  EXPECT_EQ(parse_body(module)["data"]["products"][0]["dealerPrice"], 6800);
  EXPECT_EQ(client.Get("/app/v1/nivra/content/modules/products?scope=member")->status, 401);

  // This request carries no token, yet it gets 400 invalid_scope, not 401. An unknown scope is
  // rejected before authentication matters.
  auto bad_scope = client.Get("/app/v1/nivra/content/manifest?scope=everyone");
  EXPECT_EQ(bad_scope->status, 400);
  EXPECT_EQ(error_code(bad_scope), "invalid_scope");
}

TEST(Modules, EntityTagsGiveNotModified) {
  TestServer server;
  auto client = server.api();
  auto first = client.Get("/app/v1/nivra/content/modules/brand?scope=public");
  ASSERT_EQ(first->status, 200);
  auto etag = first->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  struct Case {
    std::string if_none_match;
    int status;
  };
  // An exact tag, a weak W/ form, a list containing the tag, and "*" all give 304. Another tag
  // gives 200, as does the tag with its quotes removed: substr(1, size - 2) turns "\"abc\"" into
  // abc.
  const std::vector<Case> cases = {{etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304},
                                   {"\"other\"", 200}, {etag.substr(1, etag.size() - 2), 200}};
  for (const auto& c : cases) {
    auto res = client.Get("/app/v1/nivra/content/modules/brand?scope=public", {{"If-None-Match", c.if_none_match}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.if_none_match;
    if (c.status == 304) {
      // A 304 has an empty body but still repeats the current ETag.
      EXPECT_TRUE(res->body.empty());
      EXPECT_EQ(res->get_header_value("ETag"), etag);
    }
  }
}

TEST(Modules, MissingModulesAndRevisions) {
  TestServer server;
  auto client = server.api();
  struct Case {
    std::string path;
    int status;
    std::string code;
  };
  // documents exists only in member scope, so it is not found in public scope. Revision 99 of an
  // existing module is content_revision_not_found, and scope=staff is invalid_scope.
  const std::vector<Case> cases = {
      {"/app/v1/nivra/content/modules/unknown?scope=public", 404, "content_module_not_found"},
      {"/app/v1/nivra/content/modules/videos?scope=public", 404, "content_module_not_found"},
      {"/app/v1/nivra/content/modules/documents?scope=public", 404, "content_module_not_found"},
      {"/app/v1/nivra/content/modules/brand?scope=public&revision=99", 404, "content_revision_not_found"},
      {"/app/v1/nivra/content/modules/brand?scope=staff", 400, "invalid_scope"},
  };
  for (const auto& c : cases) {
    auto res = client.Get(c.path.c_str());
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(error_code(res), c.code) << c.path;
  }
}

TEST(Modules, PublishingAndWithdrawingWhileRunning) {
  TestServer server;
  auto client = server.api();
  auto admin = server.admin();
  auto manifest_of = [&] { return parse_body(client.Get("/app/v1/nivra/content/manifest?scope=public")); };
  auto before = manifest_of();
  auto old = client.Get("/app/v1/nivra/content/modules/case-gallery?scope=public");
  auto old_etag = old->get_header_value("ETag");

  json data = json::array({{{"id", "case-new"}}});
  // Publishing a one-element array to case-gallery raises the manifest revision, sets the module
  // to revision 2 and its itemCount to 1.
  auto published = admin.Post("/admin/content/modules/case-gallery/publish", json{{"data", data}}.dump(), "application/json");
  ASSERT_EQ(published->status, 200) << published->body;
  auto after = manifest_of();
  EXPECT_GT(after["revision"].get<int>(), before["revision"].get<int>());
  EXPECT_EQ(after["modules"][1]["revision"], 2);
  EXPECT_EQ(after["modules"][1]["itemCount"], 1);

  // The old ETag no longer matches, so the conditional request returns the new body with a 200.
  auto changed = client.Get("/app/v1/nivra/content/modules/case-gallery?scope=public", {{"If-None-Match", old_etag}});
  ASSERT_EQ(changed->status, 200);
  EXPECT_EQ(parse_body(changed)["revision"], 2);
  EXPECT_EQ(parse_body(changed)["data"], data);
  auto kept = client.Get("/app/v1/nivra/content/modules/case-gallery?scope=public&revision=1");
  ASSERT_EQ(kept->status, 200);
  EXPECT_EQ(kept->body, old->body);  // published revisions never change

  // A withdrawn module leaves the manifest and answers 404 content_module_withdrawn, not
  // content_module_not_found. Restoring it brings the count back to three.
  ASSERT_EQ(admin.Post("/admin/content/modules/brand/withdraw", "{}", "application/json")->status, 200);
  auto without = manifest_of();
  for (const auto& d : without["modules"]) EXPECT_NE(d["key"], "brand");
  auto withdrawn = client.Get("/app/v1/nivra/content/modules/brand?scope=public");
  EXPECT_EQ(withdrawn->status, 404);
  EXPECT_EQ(error_code(withdrawn), "content_module_withdrawn");
  ASSERT_EQ(admin.Post("/admin/content/modules/brand/restore", "{}", "application/json")->status, 200);
  EXPECT_EQ(client.Get("/app/v1/nivra/content/modules/brand?scope=public")->status, 200);
  EXPECT_EQ(manifest_of()["modules"].size(), 3u);

  auto unknown = admin.Post("/admin/content/modules/nonsense/publish", "{}", "application/json");
  EXPECT_EQ(unknown->status, 404);
}

TEST(PrivateAssets, TicketsAreSingleUseAndBoundToTheirAsset) {
  TestServer server;
  auto client = server.api();
  auto session = server.login("13800000001");
  auto auth = server.bearer(session["accessToken"]);
  auto authorize = [&](const std::string& id) {
    return client.Post(("/app/v1/nivra/content/assets/" + id + "/authorize").c_str(), auth, "", "application/json");
  };

  auto granted = authorize(kPriceList);
  ASSERT_EQ(granted->status, 200);
  auto answer = parse_body(granted);
  EXPECT_EQ(answer["assetId"], kPriceList);
  EXPECT_TRUE(answer["expiresAt"].is_string());
  std::string url = answer["url"];
  // The URL must start with the appApi origin, the asset's download path and "ticket=", and must
  // carry a ticket after that.
  std::string prefix = server.origin("appApi") + "/app/v1/nivra/content/assets/" + kPriceList + "/download?ticket=";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  ASSERT_GT(url.size(), prefix.size());
  // Only the path after the origin is kept, since the test client is already bound to that origin.
  auto path = url.substr(server.origin("appApi").size());

  auto download = client.Get(path.c_str());
  ASSERT_EQ(download->status, 200);
  EXPECT_EQ(download->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(download->body, file_text(fixture_content() / "private/files/price-list-2026.pdf"));
  // The private file must be served with Cache-Control no-store.
  EXPECT_NE(download->get_header_value("Cache-Control").find("no-store"), std::string::npos);

  auto reuse = client.Get(path.c_str());
  EXPECT_EQ(reuse->status, 403);
  EXPECT_EQ(error_code(reuse), "ticket_used");

  auto other = parse_body(authorize(kPriceList))["url"].get<std::string>();
  // The offset 7 skips the 7 characters of "ticket=". A fresh ticket for the price list, presented
  // on the other asset's download path, is invalid_ticket.
  auto ticket = other.substr(other.find("ticket=") + 7);
  auto wrong_asset = client.Get(("/app/v1/nivra/content/assets/" + kPage + "/download?ticket=" + ticket).c_str());
  EXPECT_EQ(wrong_asset->status, 403);
  EXPECT_EQ(error_code(wrong_asset), "invalid_ticket");

  struct Case {
    std::string id;
    bool with_token;
    int status;
    std::string code;
  };
  // Without a bearer token the answer is 401. An upper-case id and an id whose version digit is 1
  // instead of 4 are both invalid_asset_id, while a well-formed but unknown id is asset_not_found.
  const std::vector<Case> cases = {
      {kPriceList, false, 401, "unauthorized"},
      {"6F1C2D3E-4A5B-4C6D-8E7F-9A0B1C2D3E4F", true, 400, "invalid_asset_id"},
      {"6f1c2d3e-4a5b-1c6d-8e7f-9a0b1c2d3e4f", true, 400, "invalid_asset_id"},
      {"6f1c2d3e-4a5b-4c6d-8e7f-000000000000", true, 404, "asset_not_found"},
  };
  for (const auto& c : cases) {
    auto res = c.with_token ? authorize(c.id)
                            : client.Post(("/app/v1/nivra/content/assets/" + c.id + "/authorize").c_str(), "", "application/json");
    EXPECT_EQ(res->status, c.status) << c.id;
    EXPECT_EQ(error_code(res), c.code) << c.id;
  }
  auto no_ticket = client.Get(("/app/v1/nivra/content/assets/" + kPriceList + "/download").c_str());
  EXPECT_EQ(no_ticket->status, 400);
  EXPECT_EQ(error_code(no_ticket), "missing_ticket");
  auto image = parse_body(authorize(kPage))["url"].get<std::string>();
  auto image_res = client.Get(image.substr(server.origin("appApi").size()).c_str());
  EXPECT_EQ(image_res->get_header_value("Content-Type"), "image/png");
}

TEST(PrivateAssets, TicketsExpire) {
  // Tickets live 1 second. After 1100 ms the answer is ticket_expired, which is distinct from
  // ticket_used.
  TestServer server({false, [](ServerOptions& o) { o.ticket_ttl = std::chrono::seconds(1); }});
  auto client = server.api();
  auto session = server.login("13800000001");
  auto url = parse_body(client.Post(("/app/v1/nivra/content/assets/" + kPriceList + "/authorize").c_str(),
                                    server.bearer(session["accessToken"]), "", "application/json"))["url"]
                 .get<std::string>();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto res = client.Get(url.substr(server.origin("appApi").size()).c_str());
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(error_code(res), "ticket_expired");
}

}  // namespace nivra::demo::test
