#pragma once
// Stored texts handed to the UI page through shared memory, by way of the web process extension
// packed into the executable (web_extension/store_text_extension.cpp). Without the extension the
// page reads them through the script-message bridge as before.
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "core/command_table.h"

namespace nivra::gtk {

// Writes the packed extension into its own folder below `cacheDirectory` (a folder per build of
// it, reused while it holds the same bytes) and returns that folder for WebKit; nullopt when it
// cannot be written.
std::optional<std::string> writeWebExtension(const std::string& cacheDirectory);

// Whether `message` asks for a stored text; if so, its arguments' JSON text.
bool isStoreTextRead(WebKitUserMessage* message, std::string& argumentsJson);

// A request to store a text: its arguments' JSON text, whether the text has a UTF-8 form, and the
// text itself, read from the sealed memory file that came with it (empty for an empty text).
struct StoreTextWrite {
  std::string argumentsJson;
  bool wellFormed = false;
  std::string text;
  std::string failure;  // set when the text could not be read from its memory file
};
// Whether `message` asks to store a text; if so, what it carries.
bool isStoreTextWrite(WebKitUserMessage* message, StoreTextWrite& request);

// Answers a store-text request with the outcome of store.set-text ("done" or the failure text).
// As for reads: exactly once, from any thread, releasing the reference taken for it.
void answerStoreTextWrite(WebKitUserMessage* message, CommandOutcome outcome);

// Answers a stored-text request with the outcome of store.get-text: the text in a sealed memory
// file, "missing", or the failure text. Call exactly once per request, from any thread; the
// request must have been referenced for it (the answer releases that reference).
void answerStoreTextRead(WebKitUserMessage* message, CommandOutcome outcome);

}  // namespace nivra::gtk
