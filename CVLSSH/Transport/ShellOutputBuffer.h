#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The bounded queue between a shell channel's reader (the producer, on the hop's
// queue) and the one consumer of the shell's output. The producer is told to stop at
// `limit` buffered bytes; `onResume` runs once the consumer has drained to half of it.
class ShellOutputBuffer {
 public:
  // Deliveries join consecutive blocks up to this size.
  static constexpr std::size_t maximumDelivery = 262144;

  ShellOutputBuffer(std::int64_t limit, std::function<void()> onResume);

  // Offers one block; true while the producer may keep reading. A block arriving after
  // the end is dropped.
  bool append(Bytes block);
  // Ends the stream: blocks already appended are still delivered, then nothing.
  void finish();
  // The next delivery; nothing once the stream has ended or `stop` was requested.
  std::optional<Bytes> waitForData(std::stop_token stop = {});
  // Wakes a waiting consumer with nothing.
  void cancelWait();

  bool paused() const;
  bool finished() const;
  std::int64_t buffered() const;
  std::int64_t limit() const { return limit_; }

 private:
  struct Take {
    Bytes delivery;
    bool resume = false;
  };
  std::optional<Take> takeLocked();

  const std::int64_t limit_;
  const std::function<void()> onResume_;
  mutable std::mutex lock_;
  std::condition_variable woken_;
  std::vector<Bytes> chunks_;
  std::size_t head_ = 0;
  std::int64_t buffered_ = 0;
  bool paused_ = false;
  bool finished_ = false;
  // A consumer is suspended; `handed_` carries a block given to it directly.
  bool waiting_ = false;
  std::optional<Bytes> handed_;
};

}  // namespace cvl
