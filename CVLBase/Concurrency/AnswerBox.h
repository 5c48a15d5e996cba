#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace cvl {

// Carries one answer to a waiting thread. It is resolved exactly once: by resolve(), by
// cancel() with the refusal value given at construction, or, when a deadline is set, by
// the deadline passing (also with the refusal). Share it through std::shared_ptr.
template <class T>
class AnswerBox {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AnswerBox(T refusal) : refusal_(std::move(refusal)) {}
  AnswerBox(T refusal, Clock::time_point deadline) : refusal_(std::move(refusal)), deadline_(deadline) {}
  AnswerBox(const AnswerBox&) = delete;
  AnswerBox& operator=(const AnswerBox&) = delete;

  // True when this call settled the box; false when it was already resolved (or the
  // deadline had passed, which resolves it with the refusal).
  bool resolve(T value) {
    std::unique_lock lock(mutex_);
    settleIfExpired();
    if (value_) return false;
    value_ = std::move(value);
    resolved_.notify_all();
    return true;
  }

  bool cancel() { return resolve(refusal_); }

  bool isResolved() const {
    std::unique_lock lock(mutex_);
    settleIfExpired();
    return value_.has_value();
  }

  // The answer, once resolved.
  std::optional<T> value() const {
    std::unique_lock lock(mutex_);
    settleIfExpired();
    return value_;
  }

  // Blocks until resolved; at the deadline, or when `stop` is requested, the box
  // resolves with the refusal. Without a deadline it waits until someone resolves it.
  T wait(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const auto settled = [this] { return value_.has_value(); };
    if (deadline_) {
      resolved_.wait_until(lock, stop, *deadline_, settled);
    } else {
      resolved_.wait(lock, stop, settled);
    }
    if (!value_) value_ = refusal_;
    resolved_.notify_all();
    return *value_;
  }

 private:
  void settleIfExpired() const {
    if (!value_ && deadline_ && Clock::now() >= *deadline_) value_ = refusal_;
  }

  const T refusal_;
  const std::optional<Clock::time_point> deadline_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any resolved_;
  mutable std::optional<T> value_;
};

}  // namespace cvl
