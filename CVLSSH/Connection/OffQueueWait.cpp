/*
 * Keeps the one cancellation callback of the running wait under a lock, together with a flag that
 * stays set once the waits are given up.
 */
#include "CVLSSH/Connection/OffQueueWait.h"

namespace cvl {

void OffQueueWait::giveUp() {
  std::function<void()> cancel;
  {
    std::lock_guard guard(lock_);
    gaveUp_ = true;
    cancel = std::move(cancelCurrent_);
  }
  // Called outside the lock, so the callback cannot deadlock against enter or leave.
  if (cancel) cancel();
}

bool OffQueueWait::enter(std::function<void()> cancel) {
  std::lock_guard guard(lock_);
  if (gaveUp_) return false;
  cancelCurrent_ = std::move(cancel);
  return true;
}

bool OffQueueWait::leave() {
  std::lock_guard guard(lock_);
  cancelCurrent_ = nullptr;
  return gaveUp_;
}

}  // namespace cvl
