// The body stream WebKit reads an HTTP bridge body from, driven the way WebKit drives it:
// asynchronous reads on the main context, while other main-context work competes.
#include "gtk/http_body_stream.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "raw_http_server.h"

using namespace nivra;

namespace {

// GTK paints a window at this priority; an animated page keeps such a source ready all the time.
constexpr int kPaintPriority = G_PRIORITY_HIGH_IDLE + 20;
constexpr std::size_t kTailBytes = 4096;

struct ReadResult {
  bool done = false;
  gssize bytes = 0;
  std::string error;
};

void startRead(GInputStream* stream, std::vector<char>& buffer, ReadResult& result) {
  result = {};
  g_input_stream_read_async(
      stream, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<ReadResult*>(data);
        GError* error = nullptr;
        out->bytes = g_input_stream_read_finish(G_INPUT_STREAM(source), async, &error);
        if (error) {
          out->error = error->message;
          g_error_free(error);
        }
        out->done = true;
      },
      &result);
}

// Runs the main context until the read finished, at most `iterations` times.
bool finishRead(const ReadResult& result, int iterations) {
  for (int i = 0; i < iterations && !result.done; ++i) g_main_context_iteration(nullptr, !result.done);
  return result.done;
}

struct Transfer {
  std::unique_ptr<HttpBridge> bridge;
  std::shared_ptr<HttpTransfer> transfer;
};

Transfer startTransfer(const test::RawHttpServer& server, const std::string& path) {
  AllowList allow;
  allow.add(server.origin(), "/nivra/app-content/");
  HttpBridgeOptions options;
  options.userAgent = "nivra-test";
  Transfer started{std::make_unique<HttpBridge>(allow, options), nullptr};
  std::promise<std::string> head;
  std::string id;
  HttpRequest request{"GET", server.url(path), {}, ""};
  request.flowControl = true;
  auto refused = started.bridge->start("main", std::move(request),
                                       [&head](const std::optional<HttpHead>&, const std::string& error) { head.set_value(error); },
                                       &id);
  EXPECT_FALSE(refused);
  EXPECT_EQ(head.get_future().get(), "");
  started.transfer = started.bridge->find(id, "main");
  return started;
}

}  // namespace

// A read that waits for the page's acknowledgement resumes while the window paints every frame.
// (At idle priority it waited behind each frame: a large body into an animated page took minutes.)
TEST(HttpBodyStream, ReadWaitingForDataResumesWhileTheWindowPaints) {
  const std::size_t total = kFlowWindowBytes + kTailBytes;
  test::RawHttpServer server([total](const test::RawRequest&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\nConnection: close\r\n\r\n" +
           std::string(total, 'x');
  });
  Transfer started = startTransfer(server, "/nivra/app-content/body");
  ASSERT_TRUE(started.transfer);
  ASSERT_TRUE(started.transfer->claimBody());
  GInputStream* stream = gtk::newHttpBodyStream(started.transfer);

  // The whole flow window, with nothing else on the main context.
  std::vector<char> buffer(1024 * 1024);
  std::size_t received = 0;
  ReadResult result;
  while (received < kFlowWindowBytes) {
    startRead(stream, buffer, result);
    ASSERT_TRUE(finishRead(result, 100000)) << "after " << received << " bytes";
    ASSERT_GT(result.bytes, 0) << result.error;
    received += static_cast<std::size_t>(result.bytes);
  }
  ASSERT_EQ(received, kFlowWindowBytes);

  // The next read has to wait for the acknowledgement; meanwhile a painting source is always ready.
  startRead(stream, buffer, result);
  g_main_context_iteration(nullptr, FALSE);
  ASSERT_FALSE(result.done);
  GSource* painting = g_idle_source_new();
  g_source_set_priority(painting, kPaintPriority);
  g_source_set_callback(painting, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(painting, nullptr);
  started.transfer->acknowledge(kFlowWindowBytes);
  const bool resumed = finishRead(result, 1000);
  g_source_destroy(painting);
  g_source_unref(painting);
  EXPECT_TRUE(resumed) << "the read stayed behind the painting source";
  if (!resumed) finishRead(result, 100000);
  EXPECT_EQ(result.bytes, static_cast<gssize>(kTailBytes)) << result.error;

  g_object_unref(stream);
}
