/*
 * Moves bytes between one libssh2 channel and a ShellOutputBuffer. The connection calls pump,
 * which drains the channel into the buffer until nothing is left or the buffer pauses; when the
 * buffer calls back, another pump is queued. Writes, resizes and close run on the connection's
 * queue, where channel_ is confined. A null channel_ marks the end, whether by end of file, close
 * or a lost connection.
 */
#include "CVLSSH/Connection/LibSSH2Shell.h"

#include "CVLSSH/Connection/LibSSH2Connection.h"

namespace cvl {

namespace {

// The callback holds the connection weakly, as does the task it queues, so neither keeps a
// discarded connection alive. It goes through the queue because pump touches the channel, which
// belongs there.
std::shared_ptr<ShellOutputBuffer> makeBuffer(const std::shared_ptr<LibSSH2Connection>& connection) {
  std::weak_ptr<LibSSH2Connection> weak = connection;
  return std::make_shared<ShellOutputBuffer>(connection->options().shellOutputBufferLimit, [weak] {
    if (auto strong = weak.lock()) {
      strong->queue().async([weak] {
        if (auto again = weak.lock()) again->pump();
      });
    }
  });
}

}  // namespace

// buffer_ is declared before connection_, so makeBuffer reads the parameter before it is moved
// from.
LibSSH2Shell::LibSSH2Shell(std::shared_ptr<LibSSH2Connection> connection, LIBSSH2_CHANNEL* channel)
    : buffer_(makeBuffer(connection)),
      connection_(std::move(connection)),
      channel_(channel),
      scratch_(readSize) {}

LibSSH2Shell::~LibSSH2Shell() { buffer_->finish(); }

bool LibSSH2Shell::wantsRead() { return !buffer_->paused(); }

PumpOutcome LibSSH2Shell::pump(LibSSH2Connection& connection) {
  if (channel_ == nullptr) return PumpOutcome::done();
  bool stopReading = false;
  for (int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
    for (;;) {
      const ssize_t n =
          libssh2_channel_read_ex(channel_, stream, reinterpret_cast<char*>(scratch_.data()), readSize);
      if (n > 0) {
        // A false result ends reading for both streams. Whatever libssh2 still holds stays in the
        // channel for a later pump.
        if (!buffer_->append(Bytes(scratch_.begin(), scratch_.begin() + n))) {
          stopReading = true;
          break;
        }
        continue;
      }
      // Zero or EAGAIN means only that this stream has nothing now; the end of the channel is
      // tested after both streams.
      if (n == 0 || n == LIBSSH2_ERROR_EAGAIN) break;
      if (LibSSH2Connection::isFatalTransportError(static_cast<int>(n))) {
        return PumpOutcome::failed(SSHError::connectionFailed(connection.lastErrorMessage()));
      }
      return endChannel(connection);
    }
    if (stopReading) break;
  }
  // Unread data may remain while the buffer is paused, so the end of file is not acted on yet.
  if (buffer_->paused()) return PumpOutcome::keep();
  if (libssh2_channel_eof(channel_)) return endChannel(connection);
  return PumpOutcome::keep();
}

PumpOutcome LibSSH2Shell::endChannel(LibSSH2Connection& connection) {
  // channel_ is cleared before the channel is closed, so later calls see a null pointer and cannot
  // use it again.
  LIBSSH2_CHANNEL* channel = std::exchange(channel_, nullptr);
  connection.closeChannel(channel, false);
  buffer_->finish();
  return PumpOutcome::done();
}

void LibSSH2Shell::connectionClosed(const SSHError&) {
  // The connection went while the channel was open: the shell was lost, not ended.
  if (channel_ != nullptr) {
    // The error is stored before finish ends the output, so a consumer that sees the end can
    // already read it. The lock is there because endError does not run on the queue.
    std::lock_guard lock(endLock_);
    endError_ = std::make_exception_ptr(SSHError::disconnected());
  }
  channel_ = nullptr;
  buffer_->finish();
}

std::exception_ptr LibSSH2Shell::endError() const {
  std::lock_guard lock(endLock_);
  return endError_;
}

void LibSSH2Shell::write(ByteView bytes) {
  if (bytes.empty()) return;
  connection_->onQueueInPlace([&](LibSSH2Connection& connection) {
    if (channel_ == nullptr || connection.isClosed()) throw SSHError::disconnected();
    std::size_t offset = 0;
    while (offset < bytes.size()) {
      const auto written = connection.retrying(
          [&] {
            return static_cast<int>(libssh2_channel_write_ex(
                channel_, 0, reinterpret_cast<const char*>(bytes.data() + offset), bytes.size() - offset));
          },
          connection.operationDeadline());
      if (written < 0) throw SSHError::channelFailed("write: " + connection.lastErrorMessage());
      // libssh2 may take only part of the data: if 32768 of 100000 bytes go out, the next round
      // offers the remaining 67232.
      offset += static_cast<std::size_t>(written);
    }
  });
}

void LibSSH2Shell::resize(std::int64_t columns, std::int64_t rows) {
  // Sizes of zero or less are dropped without an error.
  if (columns <= 0 || rows <= 0) return;
  connection_->onQueue([&](LibSSH2Connection& connection) {
    if (channel_ == nullptr || connection.isClosed()) throw SSHError::disconnected();
    const int result = connection.retrying(
        [&] {
          return libssh2_channel_request_pty_size_ex(channel_, static_cast<int>(columns),
                                                     static_cast<int>(rows), 0, 0);
        },
        connection.operationDeadline());
    if (result != 0) throw SSHError::channelFailed("resize: " + connection.lastErrorMessage());
  });
}

void LibSSH2Shell::close() {
  connection_->onQueue([this](LibSSH2Connection& connection) {
    if (channel_ == nullptr) return;
    LIBSSH2_CHANNEL* channel = std::exchange(channel_, nullptr);
    connection.removeReader(*this);
    // The wait for the end-of-file message is limited to two seconds, and its failure does not
    // stop the close.
    connection.retryingQuietly([channel] { return libssh2_channel_send_eof(channel); },
                               LibSSH2Connection::Clock::now() + std::chrono::seconds(2));
    connection.closeChannel(channel, false);
    buffer_->finish();
  });
}

}  // namespace cvl
