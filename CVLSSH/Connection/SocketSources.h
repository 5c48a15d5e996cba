#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "CVLBase/Concurrency/SerialQueue.h"

namespace cvl {

// One socket descriptor with read, write and hang-up event sources on a serial queue. The
// descriptor is closed exactly once, after every source has stopped (when `closesFD`).
// Every call runs on the queue.
class SocketSources {
 public:
  enum class State { inactive, running, suspended };

  SocketSources(
      int fd, SerialQueue& queue, std::function<void()> onReadable, std::function<void()> onWritable,
      bool closesFD = true, std::function<void()> onHangUp = [] {});
  ~SocketSources();
  SocketSources(const SocketSources&) = delete;
  SocketSources& operator=(const SocketSources&) = delete;

  void setReadEnabled(bool enabled);
  void setWriteEnabled(bool enabled);
  void setHangUpEnabled(bool enabled);
  // Cancels the sources once; the descriptor closes after the last has stopped.
  void cancel();

  int fd() const { return fd_; }
  State readState() const { return readState_; }
  State writeState() const { return writeState_; }
  State hangUpState() const { return hangUpState_; }
  bool isCancelled() const { return cancelled_; }

 private:
  struct Closer;
  static void setEnabled(FdWatch& watch, State& state, bool enabled, bool cancelled);

  int fd_;
  std::shared_ptr<Closer> closer_;
  std::unique_ptr<FdWatch> read_;
  std::unique_ptr<FdWatch> write_;
  std::unique_ptr<FdWatch> hangUp_;
  State readState_ = State::inactive;
  State writeState_ = State::inactive;
  State hangUpState_ = State::inactive;
  bool cancelled_ = false;
};

}  // namespace cvl
