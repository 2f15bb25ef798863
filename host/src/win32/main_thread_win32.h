#pragma once
// Work posted to the window thread of a Win32 shell. The poster owns a message-only window
// on the thread that creates it; `post` may be called from any thread, and the work runs in
// that thread's message loop, in the order posted.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace nivra::win32 {

class MainThreadPoster {
 public:
  MainThreadPoster();  // on the window thread
  ~MainThreadPoster();
  MainThreadPoster(const MainThreadPoster&) = delete;
  MainThreadPoster& operator=(const MainThreadPoster&) = delete;

  // Nothing when the work was queued; else why it could not be.
  std::optional<std::string> post(std::function<void()> work);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runQueued();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace nivra::win32
