#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The socket routines under the SSH client. Every descriptor is non-blocking and
// close-on-exec; every failure is `SSHError::connectionFailed` with a short text.
namespace Sockets {

using Clock = std::chrono::steady_clock;

// Resolves `host` and connects to its addresses in turn, each within `timeout` seconds.
int connectTCP(const std::string& host, std::int64_t port, double timeout);
// Exactly `count` bytes from a non-blocking socket before `deadline`.
Bytes readExactly(int fd, std::size_t count, Clock::time_point deadline);
// Every byte of `bytes` to a non-blocking socket before `deadline`.
void writeAll(int fd, ByteView bytes, Clock::time_point deadline);
// A connected pair of local stream sockets with 1 MiB buffers.
std::pair<int, int> makeSocketPair();

// Sends without ever raising SIGPIPE; the result and errno are those of send(2).
long sendNoSignal(int fd, const void* data, std::size_t length, int flags = 0);
// Ignores SIGPIPE for the process, so that a vanished peer cannot kill it.
void ignoreBrokenPipeSignal();
// The poll time-out for `remaining` seconds: rounded up to whole milliseconds, at least 1
// and at most `cap`.
int pollMilliseconds(double remaining, int cap);
// The C library's text for an error number.
std::string systemErrorText(int error);

}  // namespace Sockets

}  // namespace cvl
