#include "CVLSSH/Transport/DescriptorShell.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <ctime>
#include <utility>

#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

DescriptorShell::DescriptorShell(std::string label, int fd, std::size_t readSize,
                                 std::function<void()> onLineEnd, std::function<void(int fd)> beforeClosing,
                                 std::int64_t outputLimit, ReadGathering gathering)
    : onLineEnd_(std::move(onLineEnd)),
      beforeClosing_(std::move(beforeClosing)),
      gathering_(gathering),
      output_(
          outputLimit, [this] { resumeReading(); }, readSize),
      fd_(fd),
      scratch_(readSize),
      queue_(std::make_unique<SerialQueue>(std::move(label))) {
  queue_->sync([this] {
    readWatch_ = queue_->watch(fd_, SerialQueue::Interest::read, [this] { readAvailable(); });
    writeWatch_ = queue_->watch(fd_, SerialQueue::Interest::write, [this] { flushWrites(); });
    readWatch_->resume();
  });
}

DescriptorShell::~DescriptorShell() {
  queue_->async([this] { endLine(); });
  queue_.reset();
}

void DescriptorShell::write(ByteView bytes) {
  if (isFinished()) throw SSHError::disconnected();
  PendingWrite write;
  write.bytes = bytes;
  queue_->async([this, &write] { enqueue(&write); });
  if (!write.done.wait()) throw SSHError::disconnected();
}

void DescriptorShell::perform(std::function<void(int fd)> step) {
  queue_->async([this, step = std::move(step)] {
    if (fd_ >= 0) step(fd_);
  });
}

bool DescriptorShell::close(std::function<void()> hangUp) {
  {
    std::lock_guard lock(stateLock_);
    if (closed_) return false;
    closed_ = true;
  }
  queue_->async([this, hangUp = std::move(hangUp)] {
    if (hangUp) hangUp();
    endLine();
  });
  return true;
}

bool DescriptorShell::isFinished() const {
  std::lock_guard lock(stateLock_);
  return closed_ || ended_;
}

bool DescriptorShell::isClosed() const {
  std::lock_guard lock(stateLock_);
  return closed_;
}

void DescriptorShell::readAvailable() {
  const ssize_t count = ::read(fd_, scratch_.data(), scratch_.size());
  if (count > 0) {
    const std::size_t gathered = gather(static_cast<std::size_t>(count));
    // Sized to what was read: the bound counts bytes, and a full buffer of short reads
    // must not hold many times that.
    if (!output_.append(Bytes(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(gathered))))
      readWatch_->suspend();
    return;
  }
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (onLineEnd_) onLineEnd_();
  endLine();
}

// Each read follows as soon as more arrives: a writer that finds the descriptor drained writes
// at its cheapest (one left to fill it pays for every write), and only the hand-over waits.
// An end or an error met while gathering is left for the watch, which sees it again.
std::size_t DescriptorShell::gather(std::size_t count) {
  using Clock = std::chrono::steady_clock;
  const std::size_t target = std::min(gathering_.bytes, scratch_.size());
  const auto now = Clock::now();
  // A run goes on while reads follow each other within the window, and through a pause for a
  // full output after a gathering that filled up.
  const bool running = filled_ || now - lastRead_ < gathering_.window;
  const auto deadline = now + gathering_.window;
  while (running && count < target) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                           static_cast<long>(left.count() % 1000000000)};
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::ppoll(&ready, 1, &timeout, nullptr);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || (ready.revents & POLLIN) == 0) break;
    const ssize_t more = ::read(fd_, scratch_.data() + count, target - count);
    if (more < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (more <= 0) break;
    count += static_cast<std::size_t>(more);
  }
  filled_ = count >= target;
  lastRead_ = Clock::now();
  return count;
}

// Called by the consumer once the output has drained; the watch was suspended on the
// queue, so resuming it there cannot come first.
void DescriptorShell::resumeReading() {
  queue_->async([this] {
    if (fd_ >= 0) readWatch_->resume();
  });
}

void DescriptorShell::enqueue(PendingWrite* write) {
  if (fd_ < 0) {
    write->done.store(false);
    return;
  }
  pending_.push_back(write);
  flushWrites();
}

void DescriptorShell::flushWrites() {
  while (!pending_.empty()) {
    PendingWrite* write = pending_.front();
    if (write->written < write->bytes.size()) {
      const ssize_t count =
          ::write(fd_, write->bytes.data() + write->written, write->bytes.size() - write->written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) {
        writeWatch_->resume();
        return;
      }
      if (count <= 0) {
        pending_.pop_front();
        write->done.store(false);
        continue;
      }
      write->written += static_cast<std::size_t>(count);
      if (write->written < write->bytes.size()) continue;
    }
    pending_.pop_front();
    write->done.store(true);
  }
  writeWatch_->suspend();
}

void DescriptorShell::endLine() {
  if (fd_ < 0) return;
  {
    std::lock_guard lock(stateLock_);
    ended_ = true;
  }
  for (PendingWrite* write : pending_) write->done.store(false);
  pending_.clear();
  output_.finish();
  readWatch_->cancel();
  writeWatch_->cancel();
  if (beforeClosing_) beforeClosing_(fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace cvl
