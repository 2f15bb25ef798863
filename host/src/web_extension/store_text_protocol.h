#pragma once
// The messages between the UI windows' web process extension and the host for reading a stored
// text through shared memory (see store_text_extension.cpp).
namespace nivra::store_text {

// The globals the extension defines for the bridge script, which takes them off the window at once.
inline constexpr const char* kPageFunction = "__nivraStoreTextRead__";
inline constexpr const char* kPageWriteFunction = "__nivraStoreTextWrite__";
// Pages that get it: the top frame on the UI scheme.
inline constexpr const char* kUiPagePrefix = "nivra://app/";

// Page → host: the store call's arguments as JSON text ({path, key, secret}).
inline constexpr const char* kReadRequest = "nivra.store.read-text";
// The same, answered with the text's ASCII JSON form (non-ASCII characters as \u escapes), for a
// page that wants the value the text describes; a text that is JSON describes the same value.
inline constexpr const char* kReadJsonRequest = "nivra.store.read-json";
// Page → host: (arguments' JSON text {path, key, save, secret}, whether the text has a UTF-8
// form, its UTF-8 length) and, for a text of one byte or more, one sealed memory file holding it.
inline constexpr const char* kWriteRequest = "nivra.store.write-text";
inline constexpr const char* kWriteRequestType = "(sbt)";
// Host → page, for a write: "done", or "failure" with the failure text.
inline constexpr const char* kDone = "done";

// Host → page: "text" with its UTF-8 length n (uint64) and, for n > 0, one sealed memory file of
// n + 1 bytes: the text and a NUL byte after it (so the mapping is a C string for the engine's
// JSON parser); "missing" (no text under the key), or "failure" with the failure text.
inline constexpr const char* kText = "text";
inline constexpr const char* kMissing = "missing";
inline constexpr const char* kFailure = "failure";

}  // namespace nivra::store_text
