#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>

namespace cvl {

// A counting semaphore for blocking work. Waiters take permits in the order they asked; a
// waiter whose stop is requested leaves the queue at once with CancellationError. A permit
// is given back when its holder is destroyed or released. Share it through std::shared_ptr:
// a permit keeps its semaphore alive.
class Semaphore : public std::enable_shared_from_this<Semaphore> {
 public:
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    bool held() const { return semaphore_ != nullptr; }
    // Gives the permit back; nothing when none is held.
    void release();

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<Semaphore> semaphore) : semaphore_(std::move(semaphore)) {}
    std::shared_ptr<Semaphore> semaphore_;
  };

  static std::shared_ptr<Semaphore> make(std::size_t permits);

  // Waits for a permit behind every earlier waiter. Throws CancellationError once `stop` is
  // requested, whether waiting or before.
  Permit acquire(std::stop_token stop = {});
  std::size_t capacity() const { return capacity_; }
  std::size_t available() const;
  std::size_t waiting() const;

 private:
  explicit Semaphore(std::size_t permits) : capacity_(permits), available_(permits) {}
  void giveBack();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t available_;
  // Tickets of the waiters, first come first.
  std::deque<unsigned long long> queue_;
  unsigned long long nextTicket_ = 0;
};

}  // namespace cvl
