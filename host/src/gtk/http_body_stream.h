#pragma once
// A GInputStream over the body of an HTTP bridge transfer, handed to WebKit as the
// answer to the page's body request. Reads wait for data; a failed or cancelled
// transfer ends the stream with an error, never with a silently short body.
#include <gio/gio.h>

#include <memory>

#include "core/http_bridge.h"

namespace nivra::gtk {

GInputStream* newHttpBodyStream(std::shared_ptr<HttpTransfer> transfer);

}  // namespace nivra::gtk
