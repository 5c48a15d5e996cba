/*
 * Joins a byte stream, the negotiator and an output buffer into a shell. The read loop parses each
 * chunk, sends the replies and appends the data, while write and resize produce their wire bytes
 * on the caller's thread. negotiatorLock_ is released before sending, so a blocked send does not
 * hold up parsing. Close, a timed-out send and the end of the loop all meet in end, which takes
 * effect once.
 */
#include "CVLSSH/Telnet/TelnetShell.h"

#include <optional>
#include <utility>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLSSH/Telnet/NWTelnetStream.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

std::unique_ptr<TelnetShell> TelnetShell::open(const std::string& host, std::int64_t port,
                                               const std::string& terminalType, std::int64_t columns,
                                               std::int64_t rows, double timeout, std::stop_token stop,
                                               double writeTimeout) {
  return std::make_unique<TelnetShell>(
      NWTelnetStream::connect(host, port, timeout, std::move(stop), writeTimeout), terminalType, columns,
      rows);
}

TelnetShell::TelnetShell(std::unique_ptr<TelnetByteStream> stream, const std::string& terminalType,
                         std::int64_t columns, std::int64_t rows)
    : output_(
          ShellOutputBuffer::defaultLimit, [this] { resumeReading(); }, NWTelnetStream::receiveSize),
      stream_(std::move(stream)),
      negotiator_(terminalType, columns, rows) {
  // Sent before the read loop is posted, so the opening requests precede any reply on the wire.
  stream_->send(negotiator_.start());
  readQueue_ = std::make_unique<SerialQueue>(AppIdentifier::bundleIdentifier() + ".telnet");
  resumeReading();
}

TelnetShell::~TelnetShell() {
  // Closing makes a receive in progress return, so the loop can finish; the queue is released
  // next, while the members the loop uses still exist.
  close();
  readQueue_.reset();
}

void TelnetShell::readLoop(std::stop_token stop) {
  std::exception_ptr failure;
  while (!stop.stop_requested()) {
    std::optional<Bytes> chunk;
    try {
      chunk = stream_->receive();
    } catch (const SSHError&) {
      break;
    }
    if (!chunk) break;
    if (chunk->empty()) continue;
    TelnetNegotiator::Output received;
    {
      std::lock_guard lock(negotiatorLock_);
      received = negotiator_.receive(*chunk);
    }
    if (!received.reply.empty()) {
      try {
        send(received.reply);
      } catch (const SSHError& error) {
        // Only a timeout is kept as the reason; after other failures endError stays null and write
        // throws disconnected.
        if (error.isOperationTimeout()) failure = std::current_exception();
        break;
      }
    }
    // Full: the loop is posted again once the consumer has drained the output.
    if (!received.data.empty() && !output_.append(std::move(received.data)) && !output_.finished()) return;
  }
  // Reached on a stop request, the end of the stream or a failure, but not when the output is
  // merely full, as the shell then stays open.
  end(failure);
}

void TelnetShell::resumeReading() {
  readQueue_->async([this, stop = readStop_.get_token()] { readLoop(stop); });
}

void TelnetShell::send(ByteView bytes) {
  std::lock_guard lock(sendLock_);
  stream_->send(bytes);
}

bool TelnetShell::isClosed() const {
  std::lock_guard lock(closedLock_);
  return closed_;
}

std::exception_ptr TelnetShell::endError() const {
  std::lock_guard lock(closedLock_);
  return endError_;
}

void TelnetShell::end(std::exception_ptr error) {
  {
    std::lock_guard lock(closedLock_);
    // The first call decides the reason: a close after a timeout leaves the timeout's error in
    // place.
    if (std::exchange(closed_, true)) return;
    endError_ = std::move(error);
  }
  output_.finish();
  stream_->close();
}

void TelnetShell::write(ByteView bytes) {
  if (isClosed()) {
    if (const auto error = endError()) std::rethrow_exception(error);
    throw SSHError::disconnected();
  }
  Bytes wire;
  {
    std::lock_guard lock(negotiatorLock_);
    wire = negotiator_.encode(bytes);
  }
  sendOrFail(wire);
}

void TelnetShell::sendOrFail(ByteView bytes) {
  try {
    send(bytes);
  } catch (const SSHError& error) {
    // A server that stopped taking input is told apart from one that is gone. The send may
    // have stopped inside a command sequence, so nothing more goes out after it.
    if (error.isOperationTimeout()) {
      end(std::current_exception());
      throw;
    }
    throw SSHError::disconnected();
  }
}

void TelnetShell::resize(std::int64_t columns, std::int64_t rows) {
  if (isClosed()) return;
  Bytes report;
  {
    std::lock_guard lock(negotiatorLock_);
    report = negotiator_.resize(columns, rows);
  }
  if (report.empty()) return;
  sendOrFail(report);
}

void TelnetShell::close() {
  // Requested before the stream closes, so that a loop woken by the closing, or posted later,
  // finds the stop and does not receive again.
  readStop_.request_stop();
  end();
}

}  // namespace cvl
