#include "CVLBase/Concurrency/ThreadPool.h"

#include <algorithm>
#include <utility>

namespace cvl {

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
  static auto* pool = new ThreadPool(64);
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

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    available_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace cvl
