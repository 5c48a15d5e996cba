#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

// A bounded pool for blocking work. Threads start on demand, up to `maxThreads`, and stay
// for the pool's lifetime. Jobs must not throw.
//
// Destruction runs every job already queued, and those they post, then joins the threads.
// It must not run on one of the pool's own threads.
class ThreadPool final : public Executor {
 public:
  explicit ThreadPool(std::size_t maxThreads);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process-wide pool (never destroyed, so work may still run at exit).
  static ThreadPool& shared();

  void post(std::function<void()> job) override;
  std::size_t maxThreads() const { return maxThreads_; }

 private:
  void work();

  const std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace cvl
