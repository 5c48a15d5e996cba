#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

// Queues posted jobs until the owner runs them; for tests. Posting is thread-safe.
class ManualExecutor final : public Executor {
 public:
  void post(std::function<void()> job) override;
  // Runs the oldest job; false when none is queued.
  bool runOne();
  // Waits up to `timeout` for a job and runs it; false when none came.
  bool waitAndRunOne(std::chrono::milliseconds timeout);
  // Runs jobs, including those they post, until the queue is empty; returns how many ran.
  std::size_t drain();
  std::size_t pendingCount() const;

 private:
  std::function<void()> take();

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace cvl
