#pragma once
// The messages between the UI windows' web process extension and the host for reading the body
// of an HTTP bridge response in large pieces (see http_body_extension.cpp).
#include <cstddef>

namespace nivra::http_body {

// The global the extension defines for the bridge script, which takes it off the window at once.
inline constexpr const char* kPageFunction = "__nivraHttpBodyRead__";

// Page → host: the read's arguments as JSON text ({id, received, secret}); `received` is how many
// body bytes the page has taken in all, which acknowledges them (flow control).
inline constexpr const char* kReadRequest = "nivra.http.read-body";

// Host → page: "bytes" with the next piece inline (a small piece, for example one event of a
// server-sent stream), "chunk" with its length (uint64) and one sealed memory file holding it,
// "end" at the end of a complete body, or "failure" with the failure text.
inline constexpr const char* kBytes = "bytes";
inline constexpr const char* kChunk = "chunk";
inline constexpr const char* kEnd = "end";
inline constexpr const char* kFailure = "failure";

// The most one answer carries, and the size up to which it travels inline.
inline constexpr std::size_t kMaxChunkBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kInlineBytes = 64 * 1024;

}  // namespace nivra::http_body
