/*
 * Builds the ordered JSON payload of download progress events and sends them through
 * ProgressReporter, which limits their rate. start must come first: it records the declared total
 * and the time that advance measures its interval from, and it returns the emitter's failure text,
 * while advance drops failures.
 */
#include "core/download_progress.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace nivra {

std::string progressPayload(const std::string& downloadId, std::uint64_t downloadedBytes,
                            std::optional<std::uint64_t> totalBytes, bool firstEvent) {
  nlohmann::ordered_json payload;
  payload["downloadId"] = downloadId;
  payload["downloadedBytes"] = downloadedBytes;
  payload["totalBytes"] = totalBytes ? nlohmann::ordered_json(*totalBytes) : nlohmann::ordered_json(nullptr);
  // Null without a total. A declared length of 0 gives 0 only in the first event, since no later
  // byte count can be a share of it.
  if (!totalBytes || (*totalBytes == 0 && !firstEvent)) {
    payload["percentage"] = nullptr;
  } else if (*totalBytes == 0) {
    payload["percentage"] = 0.0;
  } else {
    // For example, 50 of 200 bytes gives 25. 300 of 200 would give 150, so the value is held at
    // 100.
    payload["percentage"] = std::min(100.0, static_cast<double>(downloadedBytes) / static_cast<double>(*totalBytes) * 100.0);
  }
  return payload.dump();
}

ProgressReporter::ProgressReporter(std::string event, std::string downloadId, DownloadEventEmitter emit, Clock clock)
    : event_(std::move(event)), downloadId_(std::move(downloadId)), emit_(std::move(emit)), clock_(std::move(clock)) {}

bool ProgressReporter::emit(std::uint64_t downloadedBytes, bool firstEvent, std::string* failure) {
  try {
    if (!emit_) throw std::runtime_error("no event channel to the page");
    emit_(event_, progressPayload(downloadId_, downloadedBytes, total_, firstEvent));
    return true;
  } catch (const std::exception& e) {
    if (failure) *failure = e.what();
  } catch (...) {
    if (failure) *failure = "unknown error";
  }
  return false;
}

std::optional<std::string> ProgressReporter::start(std::optional<std::uint64_t> totalBytes) {
  total_ = totalBytes;
  lastReport_ = clock_();
  std::string failure;
  if (!emit(0, true, &failure)) return failure;
  return std::nullopt;
}

void ProgressReporter::advance(std::uint64_t downloadedBytes) {
  const auto now = clock_();
  const bool reachedLength = total_ && downloadedBytes >= *total_;
  if (now - lastReport_ < kProgressInterval && !reachedLength) return;
  emit(downloadedBytes, false, nullptr);
  // Moves on even when the emit failed, so a broken channel is not retried on every chunk.
  lastReport_ = now;
}

}  // namespace nivra
