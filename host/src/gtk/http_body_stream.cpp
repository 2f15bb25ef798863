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
}

void body_stream_init(BodyStream* self) { self->transfer = nullptr; }

}  // namespace

GInputStream* newHttpBodyStream(std::shared_ptr<HttpTransfer> transfer) {
  auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  stream->transfer = new std::shared_ptr<HttpTransfer>(std::move(transfer));
  return G_INPUT_STREAM(stream);
}

}  // namespace nivra::gtk
