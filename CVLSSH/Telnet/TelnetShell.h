#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLSSH/Telnet/NWTelnetStream.h"
#include "CVLSSH/Telnet/TelnetByteStream.h"
#include "CVLSSH/Telnet/TelnetNegotiator.h"
#include "CVLSSH/Transport/SSHShell.h"
#include "CVLSSH/Transport/ShellOutputBuffer.h"

namespace cvl {

// A Telnet connection as a shell. The read loop runs on the shell's own queue; writes,
// window-size reports and close run on their callers' threads. Sends go out one at a
// time and whole, so a negotiation reply never splits a keystroke's bytes. The loop stops
// receiving while the output is full, so TCP holds the server back, and starts again once
// the consumer has drained it.
class TelnetShell final : public SSHShell {
 public:
  // Connects and starts the shell; throws SSHError. A write the server takes nothing of for
  // `writeTimeout` fails as an SSH shell's does, with SSHError::operationTimedOut, and ends the
  // shell with that error: the rest of a command sequence cut there must not come first in
  // what is sent next.
  static std::unique_ptr<TelnetShell> open(const std::string& host, std::int64_t port,
                                           const std::string& terminalType, std::int64_t columns,
                                           std::int64_t rows, double timeout, std::stop_token stop = {},
                                           double writeTimeout = NWTelnetStream::defaultSendTimeout);

  // Sends the opening requests over `stream` and starts reading; throws the send's error.
  TelnetShell(std::unique_ptr<TelnetByteStream> stream, const std::string& terminalType, std::int64_t columns,
              std::int64_t rows);
  ~TelnetShell() override;
  TelnetShell(const TelnetShell&) = delete;
  TelnetShell& operator=(const TelnetShell&) = delete;

  ShellOutputBuffer& output() override { return output_; }
  void write(ByteView bytes) override;
  void resize(std::int64_t columns, std::int64_t rows) override;
  void close() override;
  std::exception_ptr endError() const override;

 private:
  void readLoop(std::stop_token stop);
  void resumeReading();
  void send(ByteView bytes);
  // A caller's send: a failure is SSHError::disconnected, or the timeout as it came.
  void sendOrFail(ByteView bytes);
  bool isClosed() const;
  // Ends the shell once: the output finishes and the stream closes; `error` says why.
  void end(std::exception_ptr error = nullptr);

  ShellOutputBuffer output_;
  const std::unique_ptr<TelnetByteStream> stream_;
  std::mutex negotiatorLock_;
  TelnetNegotiator negotiator_;
  std::mutex sendLock_;
  mutable std::mutex closedLock_;
  bool closed_ = false;
  std::exception_ptr endError_;
  std::stop_source readStop_;
  std::unique_ptr<SerialQueue> readQueue_;
};

}  // namespace cvl
