#pragma once

#include <optional>
#include <stop_token>
#include <utility>

#include "CVLBase/Concurrency/AsyncStream.h"
#include "CVLSSH/Transport/SSHShell.h"

namespace cvl {

// The output of a back-end that buffers without bound: one element per chunk received.
class ShellOutputStream final : public SSHShellOutput {
 public:
  std::optional<Bytes> next(std::stop_token stop = {}) override { return stream_.next(stop); }

  // False once the stream has ended (the chunk is dropped).
  bool yield(Bytes chunk) { return stream_.yield(std::move(chunk)); }
  // Ends the stream once; chunks already yielded are still delivered.
  void finish() { stream_.finish(); }
  bool isFinished() const { return stream_.isTerminated(); }

 private:
  ByteStream stream_;
};

}  // namespace cvl
