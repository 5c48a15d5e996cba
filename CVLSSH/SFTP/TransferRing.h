#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A byte stream from a stage on a thread of its own to the caller, through a ring whose pages
// are mapped twice in a row: the filled part and the free part are each one contiguous run, so
// that the stage reads into the ring in place and the caller hands out what is filled as it is,
// with nothing copied or moved up. The caller releases bytes from the front once done with them.
class TransferRing {
 public:
  // `capacity` is rounded up to whole pages. Throws std::system_error when the ring cannot be
  // mapped. `stage` runs on the ring's thread; an exception it ends with stops the caller's
  // side and is kept for `finish`. A stage that returns has produced everything.
  TransferRing(std::size_t capacity, std::function<void(TransferRing&)> stage);
  // Stops the stage, joins its thread and unmaps the ring.
  ~TransferRing();
  TransferRing(const TransferRing&) = delete;
  TransferRing& operator=(const TransferRing&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Stage: the free run, waiting while the ring is full; empty once stopped.
  std::span<std::uint8_t> room();
  // Stage: the first `count` bytes of the room now hold data.
  void commit(std::size_t count);

  // Caller: the filled run from the first unreleased byte; empty when nothing is filled.
  ByteView filled();
  // Caller: waits until `atLeast` bytes (at most the capacity) are filled or the stage has
  // ended; false once it ended (or was stopped) and nothing is left.
  bool waitFilled(std::size_t atLeast = 1);
  // Caller: drops `count` bytes from the front of the filled run.
  void release(std::size_t count);

  // Stops both sides: a waiting stage or caller returns at once.
  void stop();
  // Waits for the stage to end and rethrows what it ended with.
  void finish();

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t capacity_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Bytes committed and released since the start; filled = produced_ - released_.
  std::uint64_t produced_ = 0;
  std::uint64_t released_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace cvl
