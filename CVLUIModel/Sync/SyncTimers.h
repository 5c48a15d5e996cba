#pragma once

#include <functional>
#include <memory>

namespace cvl {

// The continuous clock of the sync controller and its sleeps. UI thread only.
class SyncTimers {
 public:
  virtual ~SyncTimers() = default;
  // Seconds on a monotonic clock.
  virtual double now() = 0;
  // Calls `fire` on the UI thread once `seconds` have passed; the answer cancels it.
  virtual std::function<void()> after(double seconds, std::function<void()> fire) = 0;

  // Qt timers on the event loop and the steady clock.
  static std::shared_ptr<SyncTimers> standard();
};

}  // namespace cvl
