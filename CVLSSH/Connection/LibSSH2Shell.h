#pragma once

#include <libssh2.h>

#include <exception>
#include <memory>
#include <mutex>

#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Transport/SSHShell.h"
#include "CVLSSH/Transport/ShellOutputBuffer.h"

namespace cvl {

class LibSSH2Connection;

// The interactive shell of an SSH session: one session channel with a pseudo-terminal.
// Its output goes through a bounded buffer, so a consumer that falls behind stops the
// reading of the channel and the SSH window throttles the server.
class LibSSH2Shell : public SSHShell, public ChannelReader {
 public:
  // Reads of the channel take at most this many bytes.
  static constexpr std::size_t readSize = 32768;

  LibSSH2Shell(std::shared_ptr<LibSSH2Connection> connection, LIBSSH2_CHANNEL* channel);
  ~LibSSH2Shell() override;

  ShellOutputBuffer& output() override { return *buffer_; }
  void write(ByteView bytes) override;
  void resize(std::int64_t columns, std::int64_t rows) override;
  void close() override;
  // Once the output has ended: SSHError::disconnected when the connection went while the
  // channel was open (the shell was lost, not ended by the other side); null otherwise.
  std::exception_ptr endError() const override;

  bool wantsRead() override;
  PumpOutcome pump(LibSSH2Connection& connection) override;
  void connectionClosed(const SSHError& error) override;

 private:
  PumpOutcome endChannel(LibSSH2Connection& connection);

  std::shared_ptr<ShellOutputBuffer> buffer_;
  std::shared_ptr<LibSSH2Connection> connection_;
  // Confined to the hop's queue.
  LIBSSH2_CHANNEL* channel_;
  Bytes scratch_;
  mutable std::mutex endLock_;
  std::exception_ptr endError_;
};

}  // namespace cvl
