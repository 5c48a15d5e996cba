#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The output of one shell: byte blocks in arrival order, pulled by its one consumer.
class SSHShellOutput {
 public:
  virtual ~SSHShellOutput() = default;

  // Blocks for the next block; nothing once the shell has ended and everything before
  // the end was delivered, or when `stop` is requested.
  virtual std::optional<Bytes> next(std::stop_token stop = {}) = 0;

  using Clock = std::chrono::steady_clock;
  struct Next {
    std::optional<Bytes> block;
    // Nothing came by the idle time: the consumer's thread may end; `onArrival` calls it back.
    bool parked = false;
  };
  // Like next(), for a consumer that keeps no thread while the shell is quiet: when no block has
  // come by `idleUntil`, nothing is returned, the consumer is parked, and `onArrival` runs once,
  // on the producer's thread, when the next block or the end comes. An output that cannot park
  // waits as next() does.
  virtual Next nextOrPark(std::stop_token stop, Clock::time_point idleUntil, std::function<void()> onArrival) {
    (void)idleUntil;
    (void)onArrival;
    return {next(std::move(stop)), false};
  }
};

// The byte pipe of one interactive terminal, implemented by every terminal back-end.
// The operations block their calling worker (never the main thread) until done.
class SSHShell {
 public:
  virtual ~SSHShell() = default;

  virtual SSHShellOutput& output() = 0;
  virtual void write(ByteView bytes) = 0;
  // Width and height in character cells; a back-end without window sizes does nothing.
  virtual void resize(std::int64_t columns, std::int64_t rows) = 0;
  virtual void close() = 0;
  // Why the output ended when the line went by itself, not by close(); null when it says nothing.
  virtual std::exception_ptr endError() const { return nullptr; }
};

}  // namespace cvl
