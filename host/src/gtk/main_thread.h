#pragma once
// Window-system work happens on the GTK main thread; worker threads post it there.
#include <functional>
#include <future>

namespace nivra::gtk {

bool onMainThread();

// Runs `work` on the main thread later (or now-queued when already on it).
void postToMainThread(std::function<void()> work);

// Runs `work` on the main thread and waits for its result. Called on the main
// thread itself, it runs at once.
template <typename T>
T runOnMainThread(std::function<T()> work) {
  if (onMainThread()) return work();
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  auto result = task->get_future();
  postToMainThread([task] { (*task)(); });
  return result.get();
}

}  // namespace nivra::gtk
