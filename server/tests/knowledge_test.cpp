// Knowledge answers as an event stream and as JSON, request checks, and the event stream read back
// with the bytes split at awkward places.
#include "test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace nivra::demo::test {

namespace {

const char* kPath = "/app/v1/nivra/knowledge/answers";

struct Stream {
  int status = 0;
  std::string content_type;
  std::string bytes;
};

Stream post_stream(TestServer& server, const std::string& token, const json& body) {
  auto client = server.api();
  Stream out;
  httplib::Request req;
  req.method = "POST";
  req.path = kPath;
  req.headers = {{"Authorization", "Bearer " + token}, {"Accept", "text/event-stream"}, {"Accept-Encoding", "gzip"}};
  req.body = body.dump();
  req.set_header("Content-Type", "application/json");
  req.response_handler = [&](const httplib::Response& res) {
    out.status = res.status;
    out.content_type = res.get_header_value("Content-Type");
    return true;
  };
  req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
    out.bytes.append(data, n);
    return true;
  };
  auto res = client.send(req);
  if (!res) throw std::runtime_error("stream request failed");
  return out;
}

std::vector<SseEvent> read_all(const std::string& bytes, std::size_t chunk, SseReader& reader) {
  std::vector<SseEvent> events;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    for (auto& e : reader.feed(bytes.substr(i, chunk))) events.push_back(e);
  }
  for (auto& e : reader.finish()) events.push_back(e);
  return events;
}

}  // namespace

class Knowledge : public ::testing::Test {
 protected:
  TestServer server_;
  std::string token_ = server_.login("13800000001")["accessToken"];
};

TEST_F(Knowledge, StreamsStagesDeltasAndACitedAnswer) {
  auto stream = post_stream(server_, token_, {{"question", "板材的环保标准是什么？"}, {"locale", "zh-CN"},
                                               {"conversationId", "conv-test_1"}});
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(stream.content_type.rfind("text/event-stream", 0), 0u);
  SseReader reader;
  auto events = read_all(stream.bytes, stream.bytes.size(), reader);
  EXPECT_GT(reader.comments(), 0u) << "no heartbeat during the pause";
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.front().name, "metadata");
  EXPECT_EQ(events.back().name, "completed");

  std::vector<std::string> stages;
  std::string text;
  for (const auto& e : events) {
    auto data = json::parse(e.data);
    if (e.name == "progress") stages.push_back(data["stage"]);
    if (e.name == "delta") {
      EXPECT_FALSE(data["delta"].get<std::string>().empty());
      text += data["delta"].get<std::string>();
    }
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"retrieving", "analyzing", "generating"}));
  auto answer = json::parse(events.back().data);
  EXPECT_EQ(answer["answer"], text);
  EXPECT_EQ(answer["conversationId"], "conv-test_1");
  EXPECT_EQ(answer["status"], "completed");
  ASSERT_FALSE(answer["citations"].empty());
  const auto& top = answer["citations"][0];
  EXPECT_EQ(top["documentId"], "doc-materials");
  EXPECT_EQ(top["title"], "板材与环保标准手册");
  EXPECT_EQ(top["pageNumber"], 1);
  EXPECT_NE(top["excerpt"].get<std::string>().find("E0"), std::string::npos);
  EXPECT_NE(text.find("E0 级环保板材"), std::string::npos);
  EXPECT_FALSE(answer["suggestedQuestions"].empty());
  EXPECT_TRUE(answer["corpusVersion"].is_string());
  EXPECT_EQ(answer["requestId"], json::parse(events.front().data)["requestId"]);
}

TEST_F(Knowledge, StreamSplitAnywhereReadsTheSame) {
  auto stream = post_stream(server_, token_, {{"question", "订单交付周期多久？安装后怎么验收？"}});
  ASSERT_EQ(stream.status, 200);
  SseReader whole_reader;
  auto whole = read_all(stream.bytes, stream.bytes.size(), whole_reader);
  ASSERT_EQ(whole.back().name, "completed");
  // The same bytes with CRLF line ends and a byte-order mark must read the same too.
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : stream.bytes) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const auto* bytes : {&stream.bytes, &crlf}) {
    for (std::size_t chunk : {1u, 2u, 3u, 5u, 7u, 13u, 64u}) {
      SseReader reader;
      auto events = read_all(*bytes, chunk, reader);
      ASSERT_EQ(events.size(), whole.size()) << "chunk " << chunk;
      for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, whole[i].name) << "chunk " << chunk << " event " << i;
        EXPECT_EQ(events[i].data, whole[i].data) << "chunk " << chunk << " event " << i;
      }
    }
  }
}

TEST_F(Knowledge, PlainJsonAnswerWhenNoStreamIsAsked) {
  auto client = server_.api();
  auto res = client.Post(kPath, {{"Authorization", "Bearer " + token_}, {"Accept", "application/json"}},
                         json{{"question", "门店每天开店前要检查什么"}}.dump(), "application/json");
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
  auto answer = parse_body(res);
  EXPECT_EQ(answer["citations"][0]["documentId"], "doc-store");
  EXPECT_EQ(answer["citations"][0]["pageNumber"], 4);
  EXPECT_FALSE(answer["answer"].get<std::string>().empty());

  auto none = parse_body(client.Post(kPath, {{"Authorization", "Bearer " + token_}},
                                     json{{"question", "量子计算机的原理"}}.dump(), "application/json"));
  EXPECT_EQ(none["status"], "no_match");
  EXPECT_TRUE(none["citations"].empty());
  EXPECT_FALSE(none["suggestedQuestions"].empty());

  // The section filter keeps answers inside the chosen documents.
  auto scoped = parse_body(client.Post(kPath, {{"Authorization", "Bearer " + token_}},
                                       json{{"question", "板材和安装"}, {"sectionIds", {"orderDelivery"}}}.dump(),
                                       "application/json"));
  ASSERT_FALSE(scoped["citations"].empty());
  for (const auto& c : scoped["citations"]) EXPECT_EQ(c["documentId"], "doc-delivery");
}

TEST_F(Knowledge, RequestsAreChecked) {
  auto client = server_.api();
  std::string emoji_1000;
  for (int i = 0; i < 1000; ++i) emoji_1000 += "\xF0\x9F\x98\x80";
  json long_history = json::array();
  for (int i = 0; i < 13; ++i) long_history.push_back({{"role", "user"}, {"content", "问题"}});
  struct Case {
    json body;
    int status;
  };
  const std::vector<Case> cases = {
      {{{"question", "   "}}, 400},
      {{{"question", std::string(1001, 'a')}}, 400},
      {{{"question", emoji_1000}}, 200},
      {{{"question", "板材"}, {"locale", "en-US"}}, 400},
      {{{"question", "板材"}, {"sectionIds", {"unknownSection"}}}, 400},
      {{{"question", "板材"}, {"history", long_history}}, 400},
      {{{"question", "板材"}, {"history", {{{"role", "system"}, {"content", "x"}}}}}, 400},
      {{{"question", "板材"}, {"conversationId", "has space"}}, 400},
      {{{"question", "板材"}, {"history", {{{"role", "user"}, {"content", "交付周期"}}}}}, 200},
  };
  for (const auto& c : cases) {
    auto res = client.Post(kPath, {{"Authorization", "Bearer " + token_}}, c.body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.body.dump().substr(0, 80);
    if (c.status == 400) EXPECT_EQ(error_code(res), "invalid_request");
  }
  auto no_token = client.Post(kPath, json{{"question", "板材"}}.dump(), "application/json");
  EXPECT_EQ(no_token->status, 401);
  auto without_knowledge = server_.login("13800000004");
  auto denied = client.Post(kPath, {{"Authorization", "Bearer " + without_knowledge["accessToken"].get<std::string>()}},
                            json{{"question", "板材"}}.dump(), "application/json");
  EXPECT_EQ(denied->status, 403);
  EXPECT_EQ(error_code(denied), "permission_denied");
}

TEST_F(Knowledge, ServerFailuresArriveAsErrorEvents) {
  auto admin = server_.admin();
  ASSERT_EQ(admin.Put("/admin/faults", json{{"knowledgeStreamError", true}}.dump(), "application/json")->status, 200);
  auto stream = post_stream(server_, token_, {{"question", "岩板台面怎么清洁"}});
  ASSERT_EQ(stream.status, 200);
  SseReader reader;
  auto events = read_all(stream.bytes, 4, reader);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "error");
  for (const auto& e : events) EXPECT_NE(e.name, "completed");
  auto error = json::parse(events.back().data);
  EXPECT_EQ(error["code"], "knowledge_unavailable");
  EXPECT_TRUE(error["retryable"].get<bool>());
  EXPECT_FALSE(error["message"].get<std::string>().empty());

  auto client = server_.api();
  auto plain = client.Post(kPath, {{"Authorization", "Bearer " + token_}}, json{{"question", "板材"}}.dump(), "application/json");
  EXPECT_EQ(plain->status, 503);
  EXPECT_EQ(error_code(plain), "knowledge_unavailable");
}

}  // namespace nivra::demo::test

namespace nivra::demo::test {

TEST(KnowledgeShutdown, RunningStreamsEndWithAnErrorEventWhenTheServerStops) {
  TestServer server({false, [](ServerOptions& o) { o.pacing.think = std::chrono::seconds(30); }});
  auto token = server.login("13800000001")["accessToken"].get<std::string>();
  std::mutex mutex;
  std::condition_variable analyzing;
  std::string bytes;
  std::thread client([&] {
    httplib::Client api(server.origin("appApi"));
    httplib::Request req;
    req.method = "POST";
    req.path = kPath;
    req.headers = {{"Authorization", "Bearer " + token}, {"Accept", "text/event-stream"}};
    req.body = json{{"question", "板材"}}.dump();
    req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
      std::lock_guard lock(mutex);
      bytes.append(data, n);
      analyzing.notify_all();
      return true;
    };
    api.send(req);
  });
  {
    // Stop the server while the answer is in its long "analyzing" pause.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(analyzing.wait_for(lock, std::chrono::seconds(20), [&] { return bytes.find("analyzing") != std::string::npos; }));
  }
  server.server().stop();
  client.join();
  SseReader reader;
  auto events = read_all(bytes, bytes.size(), reader);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "error");
  EXPECT_EQ(json::parse(events.back().data)["code"], "service_stopping");
}

}  // namespace nivra::demo::test

namespace nivra::demo::test {

TEST_F(Knowledge, AQuestionForATableAndPicturesGetsBothWithOneOutsideImage) {
  auto client = server_.api();
  auto answer = parse_body(client.Post(kPath, {{"Authorization", "Bearer " + token_}},
                                       json{{"question", "用表格和配图说明板材的环保标准"}}.dump(), "application/json"));
  const auto text = answer["answer"].get<std::string>();
  EXPECT_NE(text.find("| 序号 | 资料 | 页码 |"), std::string::npos);
  EXPECT_NE(text.find("| 1 | 《板材与环保标准手册》 | 第 1 页 |"), std::string::npos) << text;
  EXPECT_NE(text.find("](" + server_.origin("contentCdn") + "/nivra/app-content/2026-08-04-v1/documents/library/nivra/doc-materials/pages/doc-materials_01.jpg)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("](https://images.example.net/"), std::string::npos);

  auto plain = parse_body(client.Post(kPath, {{"Authorization", "Bearer " + token_}},
                                      json{{"question", "板材的环保标准是什么？"}}.dump(), "application/json"));
  EXPECT_EQ(plain["answer"].get<std::string>().find("!["), std::string::npos);
}

TEST_F(Knowledge, ACutStreamEndsMidAnswerWithoutALastWord) {
  auto admin = server_.admin();
  ASSERT_EQ(admin.Put("/admin/faults", json{{"knowledgeStreamCut", true}}.dump(), "application/json")->status, 200);
  std::string bytes;
  httplib::Client api(server_.origin("appApi"));
  httplib::Request req;
  req.method = "POST";
  req.path = kPath;
  req.headers = {{"Authorization", "Bearer " + token_}, {"Accept", "text/event-stream"}};
  req.body = json{{"question", "岩板台面怎么清洁"}}.dump();
  req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
    bytes.append(data, n);
    return true;
  };
  auto res = api.send(req);
  EXPECT_FALSE(res) << "the chunked body should end without its last chunk";
  SseReader reader;
  auto events = read_all(bytes, bytes.size(), reader);
  int deltas = 0;
  for (const auto& e : events) {
    EXPECT_NE(e.name, "completed");
    EXPECT_NE(e.name, "error");
    deltas += e.name == "delta";
  }
  EXPECT_EQ(deltas, 4);
  EXPECT_TRUE(parse_body(admin.Get("/admin/state"))["faults"]["knowledgeStreamCut"].get<bool>());
}

}  // namespace nivra::demo::test
