#include "win32/main_thread_win32.h"

#include "core/diagnostics.h"
#include "win32/win32_error.h"

namespace nivra::win32 {
namespace {

constexpr UINT kRunQueued = WM_APP + 0x4E;
constexpr wchar_t kClassName[] = L"NivraMainThreadPoster";

}  // namespace

MainThreadPoster::MainThreadPoster() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &MainThreadPoster::procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);  // fails harmlessly when a previous poster registered it
  window_ = CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MainThreadPoster::~MainThreadPoster() {
  if (window_) DestroyWindow(window_);
}

std::optional<std::string> MainThreadPoster::post(std::function<void()> work) {
  if (!window_) return "the main thread has no message window";
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  if (PostMessageW(window_, kRunQueued, 0, 0)) return std::nullopt;
  const DWORD code = GetLastError();
  std::lock_guard lock(mutex_);
  queue_.pop_back();  // never run: the caller is told so
  return "PostMessageW failed: " + windowsErrorText(code);
}

void MainThreadPoster::runQueued() {
  // One message per posted item; each runs the oldest item, so the order is the posting order.
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return;
    work = std::move(queue_.front());
    queue_.pop_front();
  }
  try {
    work();
  } catch (const std::exception& error) {
    processDiagnostics().line(std::string("main-thread work failed: ") + error.what());
  }
}

LRESULT CALLBACK MainThreadPoster::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunQueued) {
    if (auto* self = reinterpret_cast<MainThreadPoster*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->runQueued();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace nivra::win32
