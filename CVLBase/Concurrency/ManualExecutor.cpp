/*
 * Keeps posted jobs in a mutex-guarded queue and runs them, oldest first, on whichever thread
 * calls the run methods.
 */
#include "CVLBase/Concurrency/ManualExecutor.h"

#include <utility>

namespace cvl {

void ManualExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  posted_.notify_all();
}

std::function<void()> ManualExecutor::take() {
  std::lock_guard lock(mutex_);
  if (jobs_.empty()) return {};
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

bool ManualExecutor::runOne() {
  auto job = take();
  if (!job) return false;
  // take() has released the lock, so the job can post again without deadlock.
  job();
  return true;
}

bool ManualExecutor::waitAndRunOne(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    if (!posted_.wait_for(lock, timeout, [this] { return !jobs_.empty(); })) return false;
  }
  // The lock is dropped before this call, so another runner may take the job first and the result
  // is false.
  return runOne();
}

std::size_t ManualExecutor::drain() {
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

std::size_t ManualExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace cvl
