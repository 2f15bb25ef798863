#include "gtk/http_body_stream.h"

namespace nivra::gtk {
namespace {

struct BodyStream {
  GInputStream parent;
  std::shared_ptr<HttpTransfer>* transfer;
};

struct BodyStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)

gssize bodyRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto& transfer = *reinterpret_cast<BodyStream*>(stream)->transfer;
  // A cancelled read (the page dropped the body) cancels the transfer and wakes the wait.
  const gulong handler = cancellable ? g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer t) {
                                                               static_cast<HttpTransfer*>(t)->cancel();
                                                             }),
                                                             transfer.get(), nullptr)
                                     : 0;
  std::string failure;
  const long n = transfer->readBody(static_cast<char*>(buffer), count, failure);
  if (cancellable) g_cancellable_disconnect(cancellable, handler);
  if (n < 0) {
    g_set_error_literal(error, G_IO_ERROR, g_cancellable_is_cancelled(cancellable) ? G_IO_ERROR_CANCELLED : G_IO_ERROR_FAILED,
                        failure.c_str());
    return -1;
  }
  return n;
}

// Native asynchronous reads: WebKit reads scheme bodies in small asynchronous steps, and
// the default implementation would hop to a worker thread for every one of them.
struct PendingRead {
  void* buffer;
  gsize count;
  GCancellable* cancellable;
  gulong cancelHandler;
};

void attemptRead(GTask* task) {
  auto* self = static_cast<BodyStream*>(g_task_get_source_object(task));
  auto* pending = static_cast<PendingRead*>(g_task_get_task_data(task));
  auto& transfer = *self->transfer;
  std::string failure;
  GMainContext* context = g_task_get_context(task);
  const int priority = g_task_get_priority(task);
  const long n = transfer->tryReadBody(static_cast<char*>(pending->buffer), pending->count, failure, [task, context, priority] {
    // Always a fresh idle source, even on the owning thread: never re-enter a read in progress.
    // It runs at the priority the reader asked for: at the idle default it would wait behind
    // every frame the window paints, and an animated page would starve the body for minutes.
    GSource* idle = g_idle_source_new();
    g_source_set_priority(idle, priority);
    g_source_set_callback(idle,
                          [](gpointer t) -> gboolean {
                            attemptRead(static_cast<GTask*>(t));
                            return G_SOURCE_REMOVE;
                          },
                          task, nullptr);
    g_source_attach(idle, context);
    g_source_unref(idle);
  });
  if (n == HttpTransfer::kWouldBlock) return;  // tried again when data arrives
  if (pending->cancelHandler) {
    g_cancellable_disconnect(pending->cancellable, pending->cancelHandler);
    pending->cancelHandler = 0;
  }
  if (n < 0) {
    const bool cancelled = pending->cancellable && g_cancellable_is_cancelled(pending->cancellable);
    g_task_return_new_error(task, G_IO_ERROR, cancelled ? G_IO_ERROR_CANCELLED : G_IO_ERROR_FAILED, "%s",
                            failure.c_str());
  } else {
    g_task_return_int(task, n);
  }
  g_object_unref(task);
}

void bodyReadAsync(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                   GAsyncReadyCallback callback, gpointer userData) {
  GTask* task = g_task_new(stream, cancellable, callback, userData);
  g_task_set_priority(task, priority);
  auto* pending = new PendingRead{buffer, count, cancellable, 0};
  g_task_set_task_data(task, pending, [](gpointer p) { delete static_cast<PendingRead*>(p); });
  if (cancellable) {
    pending->cancelHandler = g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer t) {
                                                     static_cast<HttpTransfer*>(t)->cancel();
                                                   }),
                                                   reinterpret_cast<BodyStream*>(stream)->transfer->get(), nullptr);
  }
  attemptRead(task);
}

gssize bodyReadFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean bodyClose(GInputStream* stream, GCancellable*, GError**) {
  auto& transfer = *reinterpret_cast<BodyStream*>(stream)->transfer;
  if (!transfer->finished()) transfer->cancel();  // closed before the end: nobody wants the rest
  return TRUE;
}

void bodyFinalize(GObject* object) {
  delete reinterpret_cast<BodyStream*>(object)->transfer;
  G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bodyFinalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = bodyRead;
  G_INPUT_STREAM_CLASS(klass)->close_fn = bodyClose;
  G_INPUT_STREAM_CLASS(klass)->read_async = bodyReadAsync;
  G_INPUT_STREAM_CLASS(klass)->read_finish = bodyReadFinish;
}

void body_stream_init(BodyStream* self) { self->transfer = nullptr; }

}  // namespace

GInputStream* newHttpBodyStream(std::shared_ptr<HttpTransfer> transfer) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  stream->transfer = new std::shared_ptr<HttpTransfer>(std::move(transfer));
  return G_INPUT_STREAM(stream);
}

}  // namespace nivra::gtk
