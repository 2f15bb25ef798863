#pragma once
// Progress events of a download: the payload and the rate limit (one event per 180 ms, plus
// the one that reaches the declared length).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nivra {

// Host → page event with its payload as JSON text (so the payload keeps its key order).
// May throw; the text of the exception is the failure.
using DownloadEventEmitter = std::function<void(const std::string& event, const std::string& payloadJson)>;

inline constexpr std::chrono::milliseconds kProgressInterval{180};

// {"downloadId", "downloadedBytes", "totalBytes", "percentage"} in this order. `percentage` is
// downloaded / total × 100 (at most 100), null without a total; with a declared length of 0 it
// is 0 in the first event and null afterwards.
std::string progressPayload(const std::string& downloadId, std::uint64_t downloadedBytes,
                            std::optional<std::uint64_t> totalBytes, bool firstEvent);

class ProgressReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ProgressReporter(std::string event, std::string downloadId, DownloadEventEmitter emit,
                   Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The first event (0 bytes). Empty on success, else the emitter's failure text.
  std::optional<std::string> start(std::optional<std::uint64_t> totalBytes);
  // After each chunk: emits when the interval has passed or the declared length is reached.
  // Failures are ignored: the download goes on.
  void advance(std::uint64_t downloadedBytes);

 private:
  bool emit(std::uint64_t downloadedBytes, bool firstEvent, std::string* failure);

  std::string event_;
  std::string downloadId_;
  DownloadEventEmitter emit_;
  Clock clock_;
  std::optional<std::uint64_t> total_;
  std::chrono::steady_clock::time_point lastReport_;
};

}  // namespace nivra
