#include "CVLBase/Concurrency/ThreadPool.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace cvl {

namespace {

thread_local const ThreadPool* currentPool = nullptr;

}  // namespace

ThreadPool::ThreadPool(std::size_t maxThreads) : maxThreads_(std::max<std::size_t>(maxThreads, 1)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  available_.notify_all();
  for (auto& thread : threads_) thread.join();
}

ThreadPool& ThreadPool::shared() {
  // Sized for blocking socket work (connects, proxy handshakes), not for computation.
  static auto* pool = [] {
    auto* created = new ThreadPool(64);
    // Exit handlers run in reverse order of registration, so this one runs before those of the
    // libraries loaded with the process, while the running work can still use them.
    std::atexit([] { shared().waitIdle(exitGrace); });
    return created;
  }();
  return *pool;
}

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // While stopping, the workers still running drain what their jobs post.
    if (!stopping_ && idle_ < jobs_.size() && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] { work(); });
    }
  }
  available_.notify_one();
}

bool ThreadPool::waitIdle(std::chrono::milliseconds timeout) {
  if (currentPool == this) return false;
  std::unique_lock lock(mutex_);
  return drained_.wait_for(lock, timeout, [this] { return running_ == 0 && jobs_.empty(); });
}

void ThreadPool::work() {
  currentPool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    available_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    job();
    // What the job holds goes before the pool counts it done; it may join a thread that posts here.
    job = nullptr;
    lock.lock();
    if (--running_ == 0 && jobs_.empty()) drained_.notify_all();
  }
}

}  // namespace cvl
