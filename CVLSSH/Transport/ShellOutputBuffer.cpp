#include "CVLSSH/Transport/ShellOutputBuffer.h"

#include <utility>

namespace cvl {

ShellOutputBuffer::ShellOutputBuffer(std::int64_t limit, std::function<void()> onResume,
                                     std::size_t maximumDelivery)
    : limit_(limit), onResume_(std::move(onResume)), maximumDelivery_(maximumDelivery) {}

bool ShellOutputBuffer::append(Bytes block) {
  std::unique_lock guard(lock_);
  if (finished_) return false;
  if (waiting_) {
    waiting_ = false;
    handed_ = std::move(block);
    guard.unlock();
    woken_.notify_all();
    return true;
  }
  buffered_ += static_cast<std::int64_t>(block.size());
  chunks_.push_back(std::move(block));
  if (buffered_ >= limit_) paused_ = true;
  const bool goOn = !paused_;
  std::function<void()> arrival;
  if (arrival_) arrival = std::exchange(arrival_, nullptr);
  guard.unlock();
  if (arrival) arrival();
  return goOn;
}

void ShellOutputBuffer::finish() {
  std::function<void()> arrival;
  {
    std::lock_guard guard(lock_);
    paused_ = false;
    finished_ = true;
    waiting_ = false;
    arrival = std::exchange(arrival_, nullptr);
  }
  woken_.notify_all();
  if (arrival) arrival();
}

void ShellOutputBuffer::cancelWait() {
  {
    std::lock_guard guard(lock_);
    waiting_ = false;
  }
  woken_.notify_all();
}

std::optional<ShellOutputBuffer::Take> ShellOutputBuffer::takeLocked() {
  if (head_ == chunks_.size()) return std::nullopt;
  Take take;
  take.delivery = std::move(chunks_[head_++]);
  while (head_ < chunks_.size() && take.delivery.size() + chunks_[head_].size() <= maximumDelivery_) {
    appendBytes(take.delivery, chunks_[head_++]);
  }
  if (head_ == chunks_.size()) {
    chunks_.clear();
    head_ = 0;
  } else if (head_ > 64) {
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  buffered_ -= static_cast<std::int64_t>(take.delivery.size());
  if (paused_ && buffered_ <= limit_ / 2) {
    paused_ = false;
    take.resume = true;
  }
  return take;
}

std::optional<Bytes> ShellOutputBuffer::next(std::stop_token stop) {
  return wait(std::move(stop), std::nullopt, nullptr).block;
}

ShellOutputBuffer::Next ShellOutputBuffer::nextOrPark(std::stop_token stop, Clock::time_point idleUntil,
                                                      std::function<void()> onArrival) {
  return wait(std::move(stop), idleUntil, &onArrival);
}

ShellOutputBuffer::Next ShellOutputBuffer::wait(std::stop_token stop, std::optional<Clock::time_point> idleUntil,
                                                std::function<void()>* onArrival) {
  for (;;) {
    {
      std::unique_lock guard(lock_);
      if (auto take = takeLocked()) {
        guard.unlock();
        if (take->resume && onResume_) onResume_();
        return {std::move(take->delivery), false};
      }
      if (finished_) return {};
    }
    if (stop.stop_requested()) return {};
    std::stop_callback onStop(stop, [this] { cancelWait(); });
    std::unique_lock guard(lock_);
    if (head_ != chunks_.size() || finished_ || stop.stop_requested()) continue;
    waiting_ = true;
    const auto woken = [this] { return !waiting_; };
    if (idleUntil) {
      if (!woken_.wait_until(guard, *idleUntil, woken)) {
        // Nothing came: under the same lock that append() and finish() take, so nothing
        // arrives unseen between the wait and the parking.
        waiting_ = false;
        arrival_ = std::move(*onArrival);
        return {std::nullopt, true};
      }
    } else {
      woken_.wait(guard, woken);
    }
    if (handed_) {
      Bytes block = std::move(*handed_);
      handed_.reset();
      return {std::move(block), false};
    }
  }
}

bool ShellOutputBuffer::paused() const { return paused_; }

bool ShellOutputBuffer::finished() const {
  std::lock_guard guard(lock_);
  return finished_;
}

std::int64_t ShellOutputBuffer::buffered() const {
  std::lock_guard guard(lock_);
  return buffered_;
}

}  // namespace cvl
