#include "CVLSSH/Connection/LibSSH2ExecReader.h"

#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/LibSSH2Shell.h"

namespace cvl {

PumpOutcome LibSSH2ExecReader::pump(LibSSH2Connection& connection) {
  if (channel_ == nullptr) return PumpOutcome::done();
  char scratch[LibSSH2Shell::readSize];
  for (int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
    ssize_t n;
    while ((n = libssh2_channel_read_ex(channel_, stream, scratch, sizeof scratch)) > 0) {
      append(scratch, static_cast<std::size_t>(n));
    }
    if (n == 0 || n == LIBSSH2_ERROR_EAGAIN) continue;
    if (LibSSH2Connection::isFatalTransportError(static_cast<int>(n))) {
      return PumpOutcome::failed(SSHError::connectionFailed(connection.lastErrorMessage()));
    }
    const auto error = SSHError::channelFailed(connection.lastErrorMessage());
    complete(connection, nullptr, &error);
    return PumpOutcome::done();
  }
  if (!tailBytes_ && output_.size() > outputLimit) {
    const auto error = SSHError::channelFailed("output too large");
    complete(connection, nullptr, &error);
    return PumpOutcome::done();
  }
  if (!libssh2_channel_eof(channel_)) return PumpOutcome::keep();
  LIBSSH2_CHANNEL* channel = channel_;
  connection.retryingQuietly([channel] { return libssh2_channel_close(channel); },
                             connection.operationDeadline());
  connection.retryingQuietly([channel] { return libssh2_channel_wait_closed(channel); },
                             connection.operationDeadline());
  if (tailBytes_ && output_.size() > *tailBytes_) {
    output_.erase(output_.begin(), output_.end() - static_cast<std::ptrdiff_t>(*tailBytes_));
  }
  SSHCommandResult result{std::move(output_), libssh2_channel_get_exit_status(channel)};
  complete(connection, &result, nullptr);
  return PumpOutcome::done();
}

void LibSSH2ExecReader::append(const char* bytes, std::size_t count) {
  output_.insert(output_.end(), bytes, bytes + count);
  // Dropping the head once it is as long as the tail keeps the work linear.
  if (tailBytes_ && output_.size() >= 2 * *tailBytes_ + 1) {
    output_.erase(output_.begin(), output_.end() - static_cast<std::ptrdiff_t>(*tailBytes_));
  }
}

void LibSSH2ExecReader::complete(LibSSH2Connection& connection, const SSHCommandResult* result,
                                 const SSHError* error) {
  LIBSSH2_CHANNEL* channel = std::exchange(channel_, nullptr);
  connection.retryingQuietly([channel] { return libssh2_channel_free(channel); },
                             LibSSH2Connection::Clock::now() + std::chrono::seconds(5));
  if (auto continuation = std::exchange(continuation_, nullptr)) {
    if (result != nullptr) {
      continuation->set_value(*result);
    } else {
      continuation->set_exception(std::make_exception_ptr(*error));
    }
  }
}

void LibSSH2ExecReader::connectionClosed(const SSHError& error) {
  channel_ = nullptr;
  if (auto continuation = std::exchange(continuation_, nullptr)) {
    continuation->set_exception(std::make_exception_ptr(error));
  }
}

}  // namespace cvl
