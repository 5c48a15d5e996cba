#pragma once

#include <optional>
#include <semaphore>
#include <utility>

namespace cvl {

// Hands one value from a task to a thread blocked on it. The semaphore orders the write
// of the value before the waiter's read; it has no lock of its own. Store exactly once.
template <class T>
class BlockingBox {
 public:
  BlockingBox() = default;
  BlockingBox(const BlockingBox&) = delete;
  BlockingBox& operator=(const BlockingBox&) = delete;

  void store(T value) {
    value_ = std::move(value);
    ready_.release();
  }

  // Blocks until store() has run, then takes the value.
  T wait() {
    ready_.acquire();
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  std::binary_semaphore ready_{0};
};

}  // namespace cvl
