#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The file side of a transfer on a thread of its own, joined to the network side by a bounded
// queue of blocks: the network waits for the disk or the hash only when the queue is full (or,
// feeding on it, empty). Blocks go back to the producer once used, so that a steady transfer
// allocates nothing.
class TransferPipeline {
 public:
  // `stage` runs on the pipeline's thread; an exception it ends with stops the other side and
  // is kept for `finish`. A stage that returns has produced all its blocks.
  TransferPipeline(std::size_t capacity, std::function<void(TransferPipeline&)> stage);
  // Stops both sides and joins the thread.
  ~TransferPipeline();
  TransferPipeline(const TransferPipeline&) = delete;
  TransferPipeline& operator=(const TransferPipeline&) = delete;

  // Producer: queues a block, waiting while the queue is full; false once the pipeline was
  // stopped (the block is dropped).
  bool push(Bytes block);
  // Producer: no more blocks.
  void close();
  // Consumer: the next block, waiting for one; none once closed and drained, or stopped.
  std::optional<Bytes> pop();
  // A used block for the producer to fill again (its old bytes still in it, so that growing
  // it back costs nothing), or an empty one with room for `capacity` bytes.
  Bytes spare(std::size_t capacity);
  void recycle(Bytes block);

  // Stops both sides: waiting pushes and pops return at once.
  void stop();
  // Waits for the stage to end and rethrows what it ended with.
  void finish();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> queued_;
  std::vector<Bytes> spares_;
  const std::size_t capacity_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace cvl
