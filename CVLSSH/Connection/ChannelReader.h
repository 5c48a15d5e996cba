#pragma once

#include <optional>

#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

class LibSSH2Connection;

// What a reader's pump asks of the connection afterwards.
struct PumpOutcome {
  enum class Kind { keep, done, failed };

  Kind kind = Kind::keep;
  // The error of `failed`: the whole connection shuts down with it.
  std::optional<SSHError> error;

  static PumpOutcome keep() { return {Kind::keep, std::nullopt}; }
  static PumpOutcome done() { return {Kind::done, std::nullopt}; }
  static PumpOutcome failed(SSHError error) { return {Kind::failed, std::move(error)}; }
};

// A consumer of inbound channel data (shell, exec reader, channel-to-socket bridge,
// forwards, agent channels). Every call runs on the hop's queue.
class ChannelReader {
 public:
  virtual ~ChannelReader() = default;

  // True while the reader can take more data.
  virtual bool wantsRead() = 0;
  // Reads what its channel has.
  virtual PumpOutcome pump(LibSSH2Connection& connection) = 0;
  // The connection is going away: drop every libssh2 handle without a call and finish.
  virtual void connectionClosed(const SSHError& error) = 0;
};

}  // namespace cvl
