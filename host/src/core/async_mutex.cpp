#include "core/async_mutex.h"

namespace nivra {

AsyncMutex::Guard AsyncMutex::makeGuard() {
  // The guard keeps the mutex alive, so a late release never touches a destroyed object.
  auto self = shared_from_this();
  return Guard(static_cast<void*>(this), [self](void*) { self->release(); });
}

void AsyncMutex::lock(std::function<void(Guard)> task) {
  {
    std::lock_guard lock(mutex_);
    if (held_) {
      waiters_.push_back(std::move(task));
      return;
    }
    held_ = true;
  }
  task(makeGuard());
}

AsyncMutex::Guard AsyncMutex::tryLock() {
  {
    std::lock_guard lock(mutex_);
    if (held_) return nullptr;
    held_ = true;
  }
  return makeGuard();
}

bool AsyncMutex::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void AsyncMutex::release() {
  std::function<void(Guard)> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Still held: ownership passes straight to the next waiter, on another task so a release
  // deep inside one operation does not run the next one on its stack.
  auto guard = makeGuard();
  dispatch_([next = std::move(next), guard = std::move(guard)]() mutable { next(std::move(guard)); });
}

}  // namespace nivra
