/*
 * Starts Xvfb and learns from it which display it chose. "-displayfd 1" makes the server write the
 * number to its stdout, a pipe that the constructor reads up to the newline under one overall
 * deadline; "99" and a newline give ":99".
 */
#include "CVLTestSupport/Peers/XvfbServer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace cvl {

namespace {

ChildProcess::Options serverOptions() {
  ChildProcess::Options options;
  options.stdoutMode = ChildProcess::Stream::pipe;
  options.stderrMode = ChildProcess::Stream::null;
  return options;
}

}  // namespace

bool XvfbServer::available() { return runCommand({"sh", "-c", "command -v Xvfb"}).exitCode == 0; }

XvfbServer::XvfbServer(const std::string& screen, std::chrono::milliseconds timeout)
    : process_({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, serverOptions()) {
  // The number arrives on the pipe, ended by a newline, once the server listens.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string number;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("Xvfb did not report a display in time");
    pollfd fd{process_.stdoutFd(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("waiting for Xvfb failed");
    // A timeout or an interrupted poll goes back to the top, where the remaining time is worked
    // out anew.
    if (ready <= 0) continue;
    char c = 0;
    const auto got = ::read(process_.stdoutFd(), &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is end of file: the write end closed before a newline came.
    if (got != 1) throw std::runtime_error("Xvfb ended before it reported a display");
    if (c == '\n') break;
    number += c;
  }
  if (number.empty()) throw std::runtime_error("Xvfb reported no display");
  display_ = ":" + number;
}

}  // namespace cvl
