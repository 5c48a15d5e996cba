/*
 * Carries a Telnet connection over a non-blocking TCP socket, with blocking calls that another
 * thread can end. Connecting runs on the thread pool while the caller waits for a result, the
 * deadline or a stop request. After that, send() and receive() wait in waitFor(), which polls the
 * socket together with an eventfd; close() sets a flag and signals that eventfd, so waiting
 * threads wake and see the flag.
 */
#include "CVLSSH/Telnet/NWTelnetStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <system_error>

#include "CVLBase/Concurrency/ThreadPool.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

// One connect on the pool; whoever comes second (the waiter giving up, or the connect
// finishing late) closes the socket.
struct ConnectAttempt {
  // Guards the fields below, so exactly one side ends up owning the socket.
  std::mutex lock;
  std::condition_variable_any settled;
  bool done = false;
  bool abandoned = false;
  int fd = -1;
  std::optional<SSHError> error;
};

int makeWakeDescriptor() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw SSHError::connectionFailed(Sockets::systemErrorText(errno));
  return fd;
}

}  // namespace

std::unique_ptr<NWTelnetStream> NWTelnetStream::connect(const std::string& host, std::int64_t port,
                                                        double timeout, std::stop_token stop,
                                                        double sendTimeout) {
  if (port < 1 || port > 65535 || host.empty()) throw SSHError::connectionFailed("invalid address");
  // Fractions are dropped: a timeout of 2.9 gives a deadline of 2 seconds and 3 seconds for each
  // address.
  const auto wholeSeconds =
      std::chrono::seconds(static_cast<std::int64_t>(std::floor(std::max(timeout, 0.0))));
  const auto deadline = std::chrono::steady_clock::now() + wholeSeconds;
  // Shared with the pool job, which may still be running after this function has thrown.
  auto attempt = std::make_shared<ConnectAttempt>();
  // Each address gets longer than the whole attempt, so that the deadline decides.
  ThreadPool::shared().post([attempt, host, port, seconds = static_cast<double>(wholeSeconds.count() + 1)] {
    int fd = -1;
    std::optional<SSHError> error;
    try {
      fd = Sockets::connectTCP(host, port, seconds);
    } catch (const SSHError& failure) {
      error = failure;
    }
    std::lock_guard lock(attempt->lock);
    if (attempt->abandoned) {
      if (fd >= 0) ::close(fd);
      return;
    }
    attempt->fd = fd;
    attempt->error = error;
    attempt->done = true;
    attempt->settled.notify_all();
  });
  std::unique_lock lock(attempt->lock);
  // The wait returns the predicate's value, so a finished connect wins even if a stop arrives at
  // the same moment. On failure the lock is still held, so the job cannot publish a socket before
  // it sees the abandoned flag.
  if (!attempt->settled.wait_until(lock, stop, deadline, [&] { return attempt->done; })) {
    attempt->abandoned = true;
    throw SSHError::connectionFailed(stop.stop_requested() ? "cancelled" : "timed out");
  }
  if (attempt->error) throw *attempt->error;
  // If the constructor throws, for instance because no eventfd can be made, the destructor does
  // not run and the socket must be closed here.
  try {
    return std::make_unique<NWTelnetStream>(attempt->fd, sendTimeout);
  } catch (...) {
    ::close(attempt->fd);
    throw;
  }
}

NWTelnetStream::NWTelnetStream(int fd, double sendTimeout)
    : fd_(fd),
      sendTimeout_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(sendTimeout))),
      wakeFd_(makeWakeDescriptor()) {}

// No thread may still be inside send() or receive(), as both descriptors go away here.
NWTelnetStream::~NWTelnetStream() {
  ::close(fd_);
  ::close(wakeFd_);
}

bool NWTelnetStream::waitFor(short events,
                             std::optional<std::chrono::steady_clock::time_point> deadline) const {
  pollfd entries[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
  while (!closed_) {
    int milliseconds = -1;
    if (deadline) {
      const double remaining =
          std::chrono::duration<double>(*deadline - std::chrono::steady_clock::now()).count();
      if (remaining <= 0) return false;
      milliseconds = Sockets::pollMilliseconds(remaining, 1000);
    }
    // A timeout or an interrupted poll goes round again to check the flag and deadline. True can
    // also mean a socket error or hang-up, which the caller's next socket call then reports.
    if (::poll(entries, 2, milliseconds) > 0 && !closed_) return true;
  }
  return false;
}

void NWTelnetStream::send(ByteView bytes) {
  std::size_t sent = 0;
  // Each part the server takes gives the rest a fresh deadline, as an SSH write's parts get.
  auto deadline = std::chrono::steady_clock::now() + sendTimeout_;
  while (sent < bytes.size()) {
    if (closed_) throw SSHError::connectionFailed("closed");
    const long count = Sockets::sendNoSignal(fd_, bytes.data() + sent, bytes.size() - sent);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
      deadline = std::chrono::steady_clock::now() + sendTimeout_;
    } else if (count < 0 && errno == EAGAIN) {
      // When close() ended the wait, the loop goes round once more and throws "closed" instead of
      // a timeout.
      if (!waitFor(POLLOUT, deadline) && !closed_) throw SSHError::operationTimedOut();
    } else if (count < 0 && errno != EINTR) {
      throw SSHError::connectionFailed(Sockets::systemErrorText(errno));
    }
  }
}

std::optional<Bytes> NWTelnetStream::receive() {
  if (!waitFor(POLLIN)) return std::nullopt;
  Bytes chunk(receiveSize);
  const ssize_t count = ::recv(fd_, chunk.data(), chunk.size(), 0);
  if (count > 0) {
    chunk.resize(static_cast<std::size_t>(count));
    return chunk;
  }
  // The far side's orderly end and a local close() look the same to the caller: no value.
  if (count == 0 || closed_) return std::nullopt;
  // An empty chunk means nothing was read this time, not that the stream ended; the caller may
  // call again.
  if (errno == EAGAIN || errno == EINTR) return Bytes{};
  throw SSHError::connectionFailed(Sockets::systemErrorText(errno));
}

void NWTelnetStream::close() {
  // The flag is set before the wake-up, so a woken thread finds it. The eventfd is never read, so
  // it stays readable and wakes later waits too. The descriptors stay open until destruction,
  // which keeps their numbers from being reused under a waiting thread.
  if (closed_.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = ::write(wakeFd_, &one, sizeof one);
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace cvl
