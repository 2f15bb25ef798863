#pragma once
// A lock for asynchronous tasks: a waiter is a continuation, not a blocked thread. The holder
// keeps a guard; when the last copy of it goes, the next waiter is handed the lock through the
// dispatcher (a task runtime), first come, first served.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace nivra {

class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
 public:
  using Guard = std::shared_ptr<void>;
  using Dispatch = std::function<void(std::function<void()>)>;

  static std::shared_ptr<AsyncMutex> create(Dispatch dispatch) {
    return std::shared_ptr<AsyncMutex>(new AsyncMutex(std::move(dispatch)));
  }

  // Runs `task` with the lock held, at once on this thread when it is free, else later through
  // the dispatcher. The lock is held until every copy of the guard is gone.
  void lock(std::function<void(Guard)> task);

  // The lock now, or nothing when it is held (never waits).
  Guard tryLock();

  bool held() const;

 private:
  explicit AsyncMutex(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}
  Guard makeGuard();
  void release();

  Dispatch dispatch_;
  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void(Guard)>> waiters_;
};

}  // namespace nivra
