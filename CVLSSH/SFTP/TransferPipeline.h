#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cvl {

// The file side of a transfer on a thread of its own, joined to the network side by a bounded
// queue of blocks: the network waits for the disk or the hash only when the queue is full (or,
// feeding on it, empty). Blocks go back to the producer once used, so that a steady transfer
// allocates nothing.
class TransferPipeline {
 public:
  // Growing a block leaves the new bytes as they are: they are about to be overwritten.
  struct UninitializedAllocator : std::allocator<std::uint8_t> {
    template <class U>
    struct rebind {
      using other = UninitializedAllocator;
    };
    void construct(std::uint8_t*) noexcept {}
    template <class... Args>
    void construct(std::uint8_t* at, Args&&... args) {
      ::new (static_cast<void*>(at)) std::uint8_t(std::forward<Args>(args)...);
    }
  };
  using Block = std::vector<std::uint8_t, UninitializedAllocator>;

  // `stage` runs on the pipeline's thread; an exception it ends with stops the other side and
  // is kept for `finish`. A stage that returns has produced all its blocks.
  TransferPipeline(std::size_t capacity, std::function<void(TransferPipeline&)> stage);
  // Stops both sides and joins the thread.
  ~TransferPipeline();
  TransferPipeline(const TransferPipeline&) = delete;
  TransferPipeline& operator=(const TransferPipeline&) = delete;

  // Producer: queues a block, waiting while the queue is full; false once the pipeline was
  // stopped (the block is dropped).
  bool push(Block block);
  // Producer: no more blocks.
  void close();
  // Consumer: the next block, waiting for one; none once closed and drained, or stopped.
  std::optional<Block> pop();
  // A used block for the producer to fill again (its old bytes still in it, so that growing
  // it back costs nothing), or an empty one with room for `capacity` bytes.
  Block spare(std::size_t capacity);
  void recycle(Block block);

  // Stops both sides: waiting pushes and pops return at once.
  void stop();
  // Waits for the stage to end and rethrows what it ended with.
  void finish();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queued_;
  std::vector<Block> spares_;
  const std::size_t capacity_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace cvl
