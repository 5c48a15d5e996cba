#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/tests/SSHErrorCapture.h"

namespace cvl::testing {

// A connected socket pair whose far end plays a peer byte for byte: its answers are written
// before the code under test runs, and everything that code wrote is read back afterwards.
class ScriptedSocketPeer {
 public:
  explicit ScriptedSocketPeer(const Bytes& answers = {}) {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_);
    if (!answers.empty()) {
      [[maybe_unused]] auto written = ::write(fds_[1], answers.data(), answers.size());
    }
  }
  ~ScriptedSocketPeer() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  ScriptedSocketPeer(const ScriptedSocketPeer&) = delete;
  ScriptedSocketPeer& operator=(const ScriptedSocketPeer&) = delete;

  // The end the code under test uses.
  int socket() const { return fds_[0]; }
  // The peer hangs up after its answers.
  void hangUp() { ::shutdown(fds_[1], SHUT_WR); }

  // Everything written to the peer so far.
  Bytes received() { return drain(fds_[1]); }
  // The answers the code under test left unread.
  Bytes unreadAnswers() { return drain(fds_[0]); }

 private:
  static Bytes drain(int fd) {
    Bytes bytes;
    std::uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return bytes;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
  }

  int fds_[2] = {-1, -1};
};

inline std::chrono::steady_clock::time_point soon() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

inline Bytes bytesOf(std::string_view text) { return bytesFromString(text); }

}  // namespace cvl::testing
