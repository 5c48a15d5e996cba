#pragma once

#include <chrono>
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

  // The process-wide pool. It is never destroyed; at exit, before the exit handlers of the
  // libraries loaded with the process (OpenSSL frees its locks in one), it gives the work still
  // running up to `exitGrace` to end.
  static ThreadPool& shared();
  static constexpr std::chrono::seconds exitGrace{2};

  // Waits until no job is queued or running, or `timeout` passes; true when idle. Called on
  // one of the pool's own threads, it returns false at once.
  bool waitIdle(std::chrono::milliseconds timeout);

  void post(std::function<void()> job) override;
  std::size_t maxThreads() const { return maxThreads_; }

 private:
  void work();

  const std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace cvl
