#pragma once
// The host's asynchronous task runtime: a fixed pool of worker threads for command
// bodies, timers and blocking work. Window work is posted back to the main thread
// by the shell, never done here.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nivra {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 4);
  ~TaskRuntime();  // finishes queued tasks, then joins
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace nivra
