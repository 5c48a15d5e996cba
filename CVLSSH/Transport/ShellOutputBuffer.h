#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Transport/SSHShell.h"

namespace cvl {

// The bounded output of every shell back-end: the queue between the back-end's reader
// (the producer) and the one consumer of the shell's output. The producer is told to stop
// reading at `limit` buffered bytes; `onResume` runs on the consumer's thread once the
// consumer has drained to half of it, and must start the reading again. Blocks are
// delivered in arrival order and never dropped before the end.
class ShellOutputBuffer final : public SSHShellOutput {
 public:
  // The bound every back-end uses unless tuned.
  static constexpr std::int64_t defaultLimit = 4194304;
  // Deliveries join consecutive blocks up to this size unless told otherwise.
  static constexpr std::size_t defaultMaximumDelivery = 262144;

  ShellOutputBuffer(std::int64_t limit, std::function<void()> onResume,
                    std::size_t maximumDelivery = defaultMaximumDelivery);

  // Offers one block; true while the producer may keep reading, false once it must pause
  // (the block is kept) or the stream has ended (a block arriving after the end is dropped).
  bool append(Bytes block);
  // Ends the stream: blocks already appended are still delivered, then nothing.
  void finish();
  // The next delivery; nothing once the stream has ended or `stop` was requested.
  std::optional<Bytes> next(std::stop_token stop = {}) override;
  Next nextOrPark(std::stop_token stop, Clock::time_point idleUntil, std::function<void()> onArrival) override;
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
  // The next block, waiting until `idleUntil` at most; parks the consumer when none came.
  Next wait(std::stop_token stop, std::optional<Clock::time_point> idleUntil, std::function<void()>* onArrival);

  const std::int64_t limit_;
  const std::function<void()> onResume_;
  const std::size_t maximumDelivery_;
  mutable std::mutex lock_;
  std::condition_variable woken_;
  std::vector<Bytes> chunks_;
  std::size_t head_ = 0;
  std::int64_t buffered_ = 0;
  // Written under `lock_`; read without it, as the producer asks on every read.
  std::atomic<bool> paused_ = false;
  bool finished_ = false;
  // A consumer is suspended; `handed_` carries a block given to it directly.
  bool waiting_ = false;
  std::optional<Bytes> handed_;
  // A parked consumer's call back, run on the next block or the end.
  std::function<void()> arrival_;
};

}  // namespace cvl
