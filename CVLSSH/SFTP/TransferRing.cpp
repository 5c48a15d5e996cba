#include "CVLSSH/SFTP/TransferRing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "CVLSSH/SFTP/TransferStage.h"

namespace cvl {

namespace {

[[noreturn]] void throwSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// `size` bytes of one memory file, mapped at `base` and again right after it.
void mapTwice(std::uint8_t* base, std::size_t size) {
  const int fd = ::memfd_create("transfer-ring", MFD_CLOEXEC);
  if (fd < 0) throwSystemError("memfd_create");
  const bool mapped =
      ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
      ::mmap(base, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == base &&
      ::mmap(base + size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == base + size;
  const int error = errno;
  ::close(fd);
  errno = error;
  if (!mapped) throwSystemError("mmap");
}

}  // namespace

TransferRing::TransferRing(std::size_t capacity, std::function<void(TransferRing&)> stage) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  capacity_ = (capacity + page - 1) / page * page;
  if (capacity_ == 0) capacity_ = page;
  void* reserved = ::mmap(nullptr, 2 * capacity_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) throwSystemError("mmap");
  base_ = static_cast<std::uint8_t*>(reserved);
  try {
    mapTwice(base_, capacity_);
  } catch (...) {
    ::munmap(base_, 2 * capacity_);
    throw;
  }
  thread_ = startTransferStage([this, stage = std::move(stage)] { stage(*this); },
                               [this](std::exception_ptr error) {
                                 std::lock_guard lock(mutex_);
                                 error_ = error;
                                 ended_ = true;
                                 if (error) stopped_ = true;
                                 changed_.notify_all();
                               });
}

TransferRing::~TransferRing() {
  stop();
  if (thread_.joinable()) thread_.join();
  ::munmap(base_, 2 * capacity_);
}

std::span<std::uint8_t> TransferRing::room() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || produced_ - released_ < capacity_; });
  if (stopped_) return {};
  const std::size_t filled = static_cast<std::size_t>(produced_ - released_);
  return {base_ + produced_ % capacity_, capacity_ - filled};
}

void TransferRing::commit(std::size_t count) {
  std::lock_guard lock(mutex_);
  produced_ += count;
  changed_.notify_all();
}

ByteView TransferRing::filled() {
  std::lock_guard lock(mutex_);
  return {base_ + released_ % capacity_, static_cast<std::size_t>(produced_ - released_)};
}

bool TransferRing::waitFilled(std::size_t atLeast) {
  atLeast = std::clamp<std::size_t>(atLeast, 1, capacity_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, atLeast] { return stopped_ || ended_ || produced_ - released_ >= atLeast; });
  return !stopped_ && produced_ != released_;
}

void TransferRing::release(std::size_t count) {
  std::lock_guard lock(mutex_);
  const bool wasFull = produced_ - released_ == capacity_;
  released_ += count;
  if (wasFull) changed_.notify_all();
}

void TransferRing::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

void TransferRing::finish() { finishTransferStage(thread_, error_); }

}  // namespace cvl
