/*
 * Grants permits in the order of tickets that acquire() queues, and takes them back through
 * giveBack() when a Permit lets go.
 */
#include "CVLBase/Concurrency/Semaphore.h"

#include <algorithm>
#include <utility>

#include "CVLBase/Concurrency/Task.h"

namespace cvl {

Semaphore::Permit::Permit(Permit&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)) {}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
  }
  return *this;
}

void Semaphore::Permit::release() {
  // Emptying the pointer first makes a second release, such as the destructor's, do nothing; the
  // local copy keeps the semaphore alive through giveBack().
  if (auto semaphore = std::exchange(semaphore_, nullptr)) semaphore->giveBack();
}

std::shared_ptr<Semaphore> Semaphore::make(std::size_t permits) {
  return std::shared_ptr<Semaphore>(new Semaphore(permits));
}

Semaphore::Permit Semaphore::acquire(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  checkCancellation(stop);
  const auto ticket = nextTicket_++;
  queue_.push_back(ticket);
  // With one permit free and tickets 4 and 5 queued, only 4 passes. A stop that comes when the
  // condition already holds still yields the permit.
  const bool granted =
      changed_.wait(lock, stop, [&] { return available_ > 0 && queue_.front() == ticket; });
  if (!granted) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    // The next waiter may now be at the front with a permit free.
    changed_.notify_all();
    throw CancellationError();
  }
  queue_.pop_front();
  --available_;
  // The waiter behind may take another free permit.
  if (available_ > 0 && !queue_.empty()) changed_.notify_all();
  return Permit(shared_from_this());
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::size_t Semaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Semaphore::giveBack() {
  std::lock_guard lock(mutex_);
  ++available_;
  // Wakes all, since a single wake could reach a waiter that is not at the front.
  changed_.notify_all();
}

}  // namespace cvl
