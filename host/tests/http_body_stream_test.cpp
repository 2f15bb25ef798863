// The streamed body of a bridged request as the web engine reads it: asynchronous reads on the
// main loop, the reader parked whenever no byte is buffered. A server that pauses between its
// writes must see each write reach the reader before it writes the next, also while the main
// loop is busy with other work of the engine (rendering an animated page).
#include "gtk/http_body_stream.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace nivra;
using namespace std::chrono_literals;

namespace {

constexpr int kEvents = 4;
constexpr auto kPause = 400ms;

// Writes one event, pauses, writes the next: an answer stream that thinks between its parts.
struct PausingServer {
  httplib::Server server;
  std::atomic<int> written{0};
  int port = 0;
  std::thread thread;

  PausingServer() {
    server.Get("/nivra/app-content/paced", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
        for (int i = 0; i < kEvents; ++i) {
          if (i > 0) std::this_thread::sleep_for(kPause);
          const std::string event = "data: " + std::to_string(i) + "\n\n";
          ++written;
          if (!sink.write(event.data(), event.size())) return false;
        }
        sink.done();
        return true;
      });
    });
    server.set_tcp_nodelay(true);
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~PausingServer() {
    server.stop();
    thread.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// What the reader saw: each piece with the number of events the server had written by then.
struct Reader {
  GInputStream* stream = nullptr;
  const std::atomic<int>* written = nullptr;
  char buffer[4096];
  std::vector<std::pair<std::string, int>> pieces;
  bool ended = false;
  std::string error;
};

void readNext(Reader* reader);

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reader = static_cast<Reader*>(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n < 0) {
    reader->error = error->message;
    g_error_free(error);
    reader->ended = true;
  } else if (n == 0) {
    reader->ended = true;
  } else {
    reader->pieces.emplace_back(std::string(reader->buffer, static_cast<std::size_t>(n)), reader->written->load());
    readNext(reader);
  }
}

// The engine reads scheme bodies at its network priority, G_PRIORITY_HIGH_IDLE.
void readNext(Reader* reader) {
  g_input_stream_read_async(reader->stream, reader->buffer, sizeof reader->buffer, G_PRIORITY_HIGH_IDLE, nullptr, onRead,
                            reader);
}

struct BodyStreamCase {
  const char* name;
  bool busyLoop;  // a source of the engine's rendering priority that is always ready
};

void PrintTo(const BodyStreamCase& c, std::ostream* out) { *out << c.name; }

class HttpBodyStreamTest : public ::testing::TestWithParam<BodyStreamCase> {};

TEST_P(HttpBodyStreamTest, EachWriteReachesTheReaderBeforeTheNext) {
  PausingServer server;
  AllowList allow;
  allow.add(server.origin(), "/nivra/app-content/");
  HttpBridgeOptions options;
  options.userAgent = "nivra-test";
  HttpBridge bridge(allow, options);

  std::promise<std::optional<HttpHead>> head;
  std::string id;
  HttpRequest request;
  request.method = "GET";
  request.url = server.origin() + "/nivra/app-content/paced";
  ASSERT_FALSE(bridge.start("main", request,
                            [&head](const std::optional<HttpHead>& h, const std::string&) { head.set_value(h); }, &id));
  ASSERT_TRUE(head.get_future().get());
  auto transfer = bridge.find(id, "main");
  ASSERT_TRUE(transfer && transfer->claimBody());

  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GSource* busy = nullptr;
  if (GetParam().busyLoop) {
    // Rendering work that is due again as soon as it ran, as while a page animates on a slow
    // renderer: it outranks the default idle priority but not the engine's reads.
    busy = g_idle_source_new();
    g_source_set_priority(busy, G_PRIORITY_HIGH_IDLE + 10);
    g_source_set_callback(
        busy,
        [](gpointer) -> gboolean {
          std::this_thread::sleep_for(1ms);
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
    g_source_attach(busy, context);
  }
  // Keeps a blocking iteration from sleeping past the deadline below.
  GSource* tick = g_timeout_source_new(50);
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, context);

  Reader reader;
  reader.stream = gtk::newHttpBodyStream(transfer);
  reader.written = &server.written;
  readNext(&reader);
  // Far beyond the whole stream's length: a reader that is never woken fails here, not by hanging.
  const auto deadline = std::chrono::steady_clock::now() + kEvents * kPause + 5s;
  while (!reader.ended && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context, TRUE);

  std::string body;
  for (const auto& [piece, writtenThen] : reader.pieces) {
    body += piece;
    // A piece read while the server was still pausing after it: not held back for the next write.
    const int eventsInBody = static_cast<int>(std::count(body.begin(), body.end(), '\n') / 2);
    EXPECT_EQ(writtenThen, eventsInBody) << "the piece " << piece << " reached the reader only after a later write";
  }
  EXPECT_TRUE(reader.ended) << "the reader was not woken for the rest of the body; it had " << body;
  EXPECT_EQ(reader.error, "");
  EXPECT_EQ(body, "data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\n");

  if (busy) {
    g_source_destroy(busy);
    g_source_unref(busy);
  }
  if (!reader.ended) transfer->cancel();
  // Let a read still in flight finish before the stream goes.
  while (!reader.ended) g_main_context_iteration(context, TRUE);
  g_object_unref(reader.stream);
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

INSTANTIATE_TEST_SUITE_P(Reads, HttpBodyStreamTest,
                         ::testing::Values(BodyStreamCase{"IdleLoop", false}, BodyStreamCase{"BusyLoop", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
