/*
 * Wraps the POSIX socket calls for connecting, for handshakes and for local socket pairs.
 * Connecting tries the resolved addresses in order until one answers. readExactly and writeAll
 * repeat a short wait followed by one transfer until all bytes have moved, the deadline passes or
 * the socket fails. They suit code that may block its thread, although the descriptors themselves
 * are non-blocking.
 */
#include "CVLSSH/Connection/Sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>

#include "CVLBase/System/SystemErrorText.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl::Sockets {

namespace {

// The result is ignored, so an option the system refuses does not fail the connection.
void setOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

double secondsUntil(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Connects one resolved address within the time-out; returns the descriptor or throws
// with the address's failure text alone.
int connectAddress(const addrinfo& address, double timeout) {
  int fd =
      ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) throw SSHError::connectionFailed(systemErrorText(errno));
  setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  // The caller builds the text from errno before this lambda runs, so close cannot overwrite the
  // error being reported.
  auto fail = [fd](std::string text) {
    ::close(fd);
    return SSHError::connectionFailed(std::move(text));
  };
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  // A non-blocking connect normally reports EINPROGRESS and finishes later; other errors are final
  // for this address.
  if (errno != EINPROGRESS) throw fail(systemErrorText(errno));
  pollfd entry{fd, POLLOUT, 0};
  // At least 1 ms, so a time-out of zero or less cannot become a negative poll value, which would
  // wait without limit.
  const double ms = std::max(timeout * 1000.0, 1.0);
  int result;
  do {
    result = ::poll(&entry, 1, ms >= INT_MAX ? INT_MAX : static_cast<int>(ms));
  } while (result < 0 && errno == EINTR);
  if (result == 0) throw fail("connection timed out");
  if (result < 0) throw fail(systemErrorText(errno));
  // The socket turns writable when the connect fails as well as when it succeeds, so SO_ERROR
  // decides which it was.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) throw fail(systemErrorText(error));
  return fd;
}

// Waits for `events` at most one second or until the deadline; false when the
// deadline has passed.
bool waitSlice(int fd, short events, Clock::time_point deadline) {
  const double remaining = secondsUntil(deadline);
  if (remaining <= 0) return false;
  pollfd entry{fd, events, 0};
  // True does not promise readiness: the slice may have run out or a signal may have come in. The
  // callers then get EAGAIN from their transfer and wait again.
  if (::poll(&entry, 1, pollMilliseconds(remaining, 1000)) < 0 && errno != EINTR) {
    throw SSHError::connectionFailed(systemErrorText(errno));
  }
  return true;
}

}  // namespace

std::string systemErrorText(int error) { return cvl::systemErrorText(error); }

int pollMilliseconds(double remaining, int cap) {
  // With a cap of 1000, 2.5 seconds gives 1000 and 0.0004 seconds gives 1. Rounding down would
  // give 0 for the latter and make the caller spin until the deadline.
  const double ms = std::ceil(std::min(static_cast<double>(cap), remaining * 1000.0));
  return std::max(1, static_cast<int>(ms));
}

long sendNoSignal(int fd, const void* data, std::size_t length, int flags) {
  return ::send(fd, data, length, flags | MSG_NOSIGNAL);
}

void ignoreBrokenPipeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

int connectTCP(const std::string& host, std::int64_t port, double timeout) {
  if (port < 1 || port > 65535) throw SSHError::connectionFailed("invalid port " + std::to_string(port));
  // A NUL byte would cut the name short in c_str, and a different host would be resolved.
  if (host.empty() || host.find('\0') != std::string::npos)
    throw SSHError::connectionFailed("invalid host name");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); status != 0) {
    // Only EAI_SYSTEM leaves its reason in errno; the other codes have their own texts.
    const std::string reason = status == EAI_SYSTEM ? systemErrorText(errno) : ::gai_strerror(status);
    throw SSHError::connectionFailed("cannot resolve " + host + ": " + reason);
  }
  if (list == nullptr) throw SSHError::connectionFailed("cannot resolve " + host + ": no addresses");
  std::string lastError;
  // Each address gets the full time-out, so three silent ones at 15 seconds take about 45. Name
  // resolution is not covered by it. If none connects, the error of the last one is reported.
  for (addrinfo* address = list; address != nullptr; address = address->ai_next) {
    try {
      int fd = connectAddress(*address, timeout);
      ::freeaddrinfo(list);
      return fd;
    } catch (const SSHError& error) {
      lastError = error.message();
    }
  }
  ::freeaddrinfo(list);
  throw SSHError::connectionFailed(host + ":" + service + ": " + lastError);
}

Bytes readExactly(int fd, std::size_t count, Clock::time_point deadline) {
  Bytes bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    if (!waitSlice(fd, POLLIN, deadline)) throw SSHError::connectionFailed("handshake timed out");
    const ssize_t n = ::recv(fd, bytes.data() + filled, count - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // The requested length is never zero inside the loop, so a result of zero means that the
      // peer closed its side.
      throw SSHError::connectionFailed("connection closed during handshake");
    } else if (errno != EAGAIN && errno != EINTR) {
      throw SSHError::connectionFailed(systemErrorText(errno));
    }
  }
  return bytes;
}

void writeAll(int fd, ByteView bytes, Clock::time_point deadline) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    if (!waitSlice(fd, POLLOUT, deadline)) throw SSHError::connectionFailed("handshake timed out");
    const long n = sendNoSignal(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      // A send may take only part of the bytes; the next round continues behind them.
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      throw SSHError::connectionFailed(systemErrorText(errno));
    }
  }
}

std::pair<int, int> makeSocketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
    throw SSHError::connectionFailed("socketpair: " + systemErrorText(errno));
  }
  for (int fd : fds) {
    setOption(fd, SOL_SOCKET, SO_SNDBUF, 1048576);
    setOption(fd, SOL_SOCKET, SO_RCVBUF, 1048576);
  }
  return {fds[0], fds[1]};
}

}  // namespace cvl::Sockets
