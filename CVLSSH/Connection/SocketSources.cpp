/*
 * Registers three watches for one descriptor and ties its closing to their cancel handlers. Each
 * handler shares the Closer, which therefore outlives this object until the last one has run. The
 * setters switch the watches on and off, and cancel, also called by the destructor, ends all of
 * them for good.
 */
#include "CVLSSH/Connection/SocketSources.h"

#include <unistd.h>

namespace cvl {

// Counts the sources' cancel handlers; the last one closes the descriptor.
struct SocketSources::Closer {
  int fd;
  bool closesFD;
  int cancelledCount = 0;

  void sourceCancelled() {
    // The 3 matches the read, write and hang-up watches made in the constructor; a fourth watch
    // would need it raised, or the descriptor would close too early.
    if (++cancelledCount == 3 && closesFD) ::close(fd);
  }
};

SocketSources::SocketSources(int fd, SerialQueue& queue, std::function<void()> onReadable,
                             std::function<void()> onWritable, bool closesFD, std::function<void()> onHangUp)
    : fd_(fd), closer_(std::make_shared<Closer>(Closer{fd, closesFD})) {
  read_ = queue.watch(fd, SerialQueue::Interest::read, std::move(onReadable),
                      [closer = closer_] { closer->sourceCancelled(); });
  write_ = queue.watch(fd, SerialQueue::Interest::write, std::move(onWritable),
                       [closer = closer_] { closer->sourceCancelled(); });
  hangUp_ = queue.watch(fd, SerialQueue::Interest::hangUp, std::move(onHangUp),
                        [closer = closer_] { closer->sourceCancelled(); });
}

SocketSources::~SocketSources() { cancel(); }

void SocketSources::setEnabled(FdWatch& watch, State& state, bool enabled, bool cancelled) {
  if (cancelled) return;
  // Comparing with the state keeps resume and suspend paired: enabling twice resumes once, and
  // disabling an inactive watch does nothing.
  if (enabled && state != State::running) {
    watch.resume();
    state = State::running;
  } else if (!enabled && state == State::running) {
    watch.suspend();
    state = State::suspended;
  }
}

void SocketSources::setReadEnabled(bool enabled) { setEnabled(*read_, readState_, enabled, cancelled_); }

void SocketSources::setWriteEnabled(bool enabled) { setEnabled(*write_, writeState_, enabled, cancelled_); }

void SocketSources::setHangUpEnabled(bool enabled) {
  setEnabled(*hangUp_, hangUpState_, enabled, cancelled_);
}

void SocketSources::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  read_->cancel();
  write_->cancel();
  hangUp_->cancel();
}

}  // namespace cvl
