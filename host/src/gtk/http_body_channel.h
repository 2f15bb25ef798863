#pragma once
// HTTP bridge bodies handed to the UI page in large pieces through the web process extension
// (web_extension/http_body_extension.cpp). Without the extension the page reads them from the
// body URL of the UI scheme instead (http_body_stream.h).
#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/http_bridge.h"

namespace nivra::gtk {

// Whether `message` asks for the next piece of a body; if so, its arguments' JSON text.
bool isHttpBodyRead(WebKitUserMessage* message, std::string& argumentsJson);

// Answers the read, once there is something to say: the next piece of `transfer`'s body (all it
// has queued, up to the largest chunk), the end of the body, or its failure. The page has taken
// `received` bytes in all, which are acknowledged first. Main thread; the request must have been
// referenced for it (the answer releases that reference). Exactly one answer per request.
void answerHttpBodyRead(WebKitUserMessage* message, std::shared_ptr<HttpTransfer> transfer, std::uint64_t received);

// Answers the read with a failure at once (same reference rule).
void refuseHttpBodyRead(WebKitUserMessage* message, const std::string& failure);

}  // namespace nivra::gtk
