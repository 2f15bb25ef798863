#pragma once
// Stored texts handed to the UI page through shared memory, by way of the web process extension
// packed into the executable (web_extension/store_text_extension.cpp). Without the extension the
// page reads them through the script-message bridge as before.
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.h"

namespace nivra::gtk {

// Writes the packed extension into its own folder below `cacheDirectory` (a folder per build of
// it, reused while it holds the same bytes) and returns that folder for WebKit; nullopt when it
// cannot be written.
std::optional<std::string> writeWebExtension(const std::string& cacheDirectory);

// Whether `message` asks for a stored text; if so, its arguments' JSON text, and in `asJson`
// whether the page wants the value the text describes as JSON (answered in its ASCII form).
bool isStoreTextRead(WebKitUserMessage* message, std::string& argumentsJson, bool& asJson);

// Writes the UTF-8 text `text` to `sink` in pieces, every character outside ASCII as its JSON
// escape (\uXXXX, a surrogate pair above U+FFFF): when `text` is JSON, the result is a JSON text
// of the same value that the engine holds in one byte per character (the UTF-8 form of a text with
// a few Chinese characters becomes two bytes per character, and about twice the memory to fill).
// Both texts are JSON or neither: outside strings JSON is ASCII, and a character right after an
// escaping backslash stays as it is (its escape would read as an escaped backslash). Malformed
// bytes stay as they are. Answers false when the sink fails.
bool writeJsonAsAscii(std::string_view text, const std::function<bool(std::string_view)>& sink);

// A request to store a text: its arguments' JSON text, whether the text has a UTF-8 form, and the
// sealed memory file that holds the text (none for an empty text). The text itself is read from
// the file by loadStoreTextWrite, on the thread that stores it, so a large text never holds up
// the main thread.
struct StoreTextWrite {
  std::string argumentsJson;
  bool wellFormed = false;
  std::uint64_t size = 0;
  std::shared_ptr<const int> file;  // closed with its last owner
  std::string text;                 // filled by loadStoreTextWrite
  std::string failure;              // set when the request or its file is unfit, or the file cannot be read
};
// Whether `message` asks to store a text; if so, what it carries (the file checked, not yet read).
bool isStoreTextWrite(WebKitUserMessage* message, StoreTextWrite& request);
// Reads the text from the request's memory file into `request.text` (or sets `request.failure`).
void loadStoreTextWrite(StoreTextWrite& request);

// Answers a store-text request with the outcome of store.set-text ("done" or the failure text).
// As for reads: exactly once, from any thread, releasing the reference taken for it.
void answerStoreTextWrite(WebKitUserMessage* message, CommandOutcome outcome);

// Answers a stored-text request with the outcome of store.get-text: the text in a sealed memory
// file, "missing", or the failure text. Call exactly once per request, from any thread; the
// request must have been referenced for it (the answer releases that reference).
// With `asJson` the file holds the text as writeJsonAsAscii writes it.
void answerStoreTextRead(WebKitUserMessage* message, CommandOutcome outcome, bool asJson);
// The same for a text found: written into the answer's memory file here, then sent from the
// main thread.
void answerStoreTextRead(WebKitUserMessage* message, std::string_view text, bool asJson);

}  // namespace nivra::gtk
