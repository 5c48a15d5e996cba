#include "CVLSSH/SFTP/TransferPipeline.h"

namespace cvl {

TransferPipeline::TransferPipeline(std::size_t capacity, std::function<void(TransferPipeline&)> stage)
    : capacity_(capacity) {
  thread_ = std::thread([this, stage = std::move(stage)] {
    std::exception_ptr error;
    try {
      stage(*this);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    // A stage that failed stops the other side; one that produced closes the queue.
    error_ = error;
    (error ? stopped_ : closed_) = true;
    changed_.notify_all();
  });
}

TransferPipeline::~TransferPipeline() {
  stop();
  if (thread_.joinable()) thread_.join();
}

bool TransferPipeline::push(Block block) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || queued_.size() < capacity_; });
  if (stopped_) return false;
  queued_.push_back(std::move(block));
  changed_.notify_all();
  return true;
}

void TransferPipeline::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<TransferPipeline::Block> TransferPipeline::pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || closed_ || !queued_.empty(); });
  if (stopped_ || queued_.empty()) return std::nullopt;
  Block block = std::move(queued_.front());
  queued_.pop_front();
  changed_.notify_all();
  return block;
}

TransferPipeline::Block TransferPipeline::spare(std::size_t capacity) {
  {
    std::lock_guard lock(mutex_);
    if (!spares_.empty()) {
      Block block = std::move(spares_.back());
      spares_.pop_back();
      return block;
    }
  }
  Block block;
  block.reserve(capacity);
  return block;
}

void TransferPipeline::recycle(Block block) {
  std::lock_guard lock(mutex_);
  spares_.push_back(std::move(block));
}

void TransferPipeline::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

void TransferPipeline::finish() {
  if (thread_.joinable()) thread_.join();
  if (error_) std::rethrow_exception(error_);
}

}  // namespace cvl
