#include "CVLSSH/Connection/ChannelSocketBridge.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"

namespace cvl {

std::shared_ptr<ChannelSocketBridge> ChannelSocketBridge::create(
    std::shared_ptr<LibSSH2Connection> connection, LIBSSH2_CHANNEL* channel, int socket,
    std::shared_ptr<ForwardCounters> counters, FinishHandler onFinish, std::shared_ptr<JumpChannelLink> link) {
  std::shared_ptr<ChannelSocketBridge> bridge(
      new ChannelSocketBridge(connection, channel, std::move(counters), std::move(onFinish)));
  const int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
  std::weak_ptr<ChannelSocketBridge> weak = bridge;
  bridge->sources_ = std::make_unique<SocketSources>(
      socket, connection->queue(),
      [weak] {
        if (auto self = weak.lock()) self->socketReadable();
      },
      [weak] {
        if (auto self = weak.lock()) self->socketWritable();
      });
  if (link) {
    link->bindChannelSide(
        connection,
        [weak] {
          if (auto self = weak.lock()) self->linkReady();
        },
        [weak] {
          if (auto self = weak.lock()) self->serveLink();
        });
    bridge->link_ = std::move(link);
  }
  return bridge;
}

ChannelSocketBridge::ChannelSocketBridge(std::shared_ptr<LibSSH2Connection> connection,
                                         LIBSSH2_CHANNEL* channel, std::shared_ptr<ForwardCounters> counters,
                                         FinishHandler onFinish)
    : connection_(std::move(connection)),
      channel_(channel),
      counters_(std::move(counters)),
      onFinish_(std::move(onFinish)),
      buffer_(readSize) {}

void ChannelSocketBridge::count(void (*change)(SSHForwardStats&, std::uint64_t), std::uint64_t amount) {
  if (counters_) counters_->update([&](SSHForwardStats& stats) { change(stats, amount); });
}

void ChannelSocketBridge::start() {
  count(
      [](SSHForwardStats& stats, std::uint64_t) {
        ++stats.activeConnections;
        ++stats.totalConnections;
      },
      0);
  sources_->setReadEnabled(true);
  connection_->addReader(shared_from_this());
}

void ChannelSocketBridge::finish() {
  if (finished_) return;
  finished_ = true;
  if (sources_) {
    sources_->cancel();
    sources_.reset();
  }
  if (link_) link_->closeChannelSide();
  if (channel_ != nullptr) {
    finishPacketInFlight();
    connection_->closeChannel(std::exchange(channel_, nullptr), false);
  }
  count([](SSHForwardStats& stats, std::uint64_t) { --stats.activeConnections; }, 0);
  if (auto onFinish = std::exchange(onFinish_, nullptr)) onFinish(*this);
}

void ChannelSocketBridge::finishPacketInFlight() {
  // libssh2 sends no other packet of the session before the rest of this one, and only a
  // write of the same bytes sends it.
  if (!writeInFlight_ || toChannel_.empty() || connection_->isClosed()) return;
  const auto pending = toChannel_.pending();
  connection_->retryingQuietly(
      [&] {
        const ssize_t n = libssh2_channel_write_ex(channel_, 0, reinterpret_cast<const char*>(pending.data()),
                                                   pending.size());
        return n == LIBSSH2_ERROR_EAGAIN && connection_->isBlockedOutbound() ? LIBSSH2_ERROR_EAGAIN : 0;
      },
      LibSSH2Connection::Clock::now() + std::chrono::seconds(5));
  writeInFlight_ = false;
}

bool ChannelSocketBridge::bothEnded() const {
  return socketEOF_ && channelEOFSent_ && channelEOFReceived_ && toSocket_.empty();
}

std::size_t ChannelSocketBridge::inboundBacklog() {
  return link_ ? link_->inboundBacklog() : toSocket_.size();
}

bool ChannelSocketBridge::wantsRead() {
  if (finished_) return false;
  return (!channelEOFReceived_ && inboundBacklog() < socketBacklogLimit) || !toChannel_.empty() ||
         (socketEOF_ && !channelEOFSent_);
}

PumpOutcome ChannelSocketBridge::pump(LibSSH2Connection& connection) {
  if (channel_ == nullptr || finished_) return PumpOutcome::done();
  if (auto error = flushToChannel()) return PumpOutcome::failed(*error);
  if (finished_) return PumpOutcome::done();
  // libssh2 may already hold more of the channel's data than the backlog allowed us to take,
  // with no further socket event to come: read on while the socket drains the backlog.
  for (;;) {
    while (!channelEOFReceived_ && inboundBacklog() < socketBacklogLimit) {
      const ssize_t n =
          libssh2_channel_read_ex(channel_, 0, reinterpret_cast<char*>(buffer_.data()), buffer_.size());
      if (n > 0) {
        const ByteView read(buffer_.data(), static_cast<std::size_t>(n));
        count([](SSHForwardStats& stats, std::uint64_t bytes) { stats.bytesIn += bytes; },
              static_cast<std::uint64_t>(n));
        if (link_) {
          link_->deliver(read);
          if (finished_) return PumpOutcome::done();
          continue;
        }
        // Forwarded at once: the next read usually only learns that nothing more has come.
        forwardToSocket(read);
        if (finished_) return PumpOutcome::done();
        continue;
      }
      if (n == 0 || n == LIBSSH2_ERROR_EAGAIN) {
        if (libssh2_channel_eof(channel_)) channelEOFReceived_ = true;
        break;
      }
      if (LibSSH2Connection::isFatalTransportError(static_cast<int>(n))) {
        return PumpOutcome::failed(SSHError::connectionFailed(connection.lastErrorMessage()));
      }
      finish();
      return PumpOutcome::done();
    }
    const bool stoppedByBacklog = !channelEOFReceived_ && inboundBacklog() >= socketBacklogLimit;
    flushToSocket();
    if (finished_ || !stoppedByBacklog || inboundBacklog() >= socketBacklogLimit) break;
  }
  if (bothEnded()) finish();
  return finished_ ? PumpOutcome::done() : PumpOutcome::keep();
}

void ChannelSocketBridge::connectionClosed(const SSHError&) {
  channel_ = nullptr;
  finish();
}

std::optional<SSHError> ChannelSocketBridge::flushToChannel() {
  if (channel_ == nullptr || finished_) return std::nullopt;
  bool blocked = false;
  for (;;) {
    if (link_ && toChannel_.empty()) link_->takeOutbound(toChannel_);
    if (!toChannel_.empty()) {
      const auto pending = toChannel_.pending();
      const ssize_t n = libssh2_channel_write_ex(channel_, 0, reinterpret_cast<const char*>(pending.data()),
                                                 pending.size());
      writeInFlight_ = n == LIBSSH2_ERROR_EAGAIN;
      if (n > 0) {
        toChannel_.take(static_cast<std::size_t>(n));
        continue;
      }
      if (n == LIBSSH2_ERROR_EAGAIN) {
        blocked = true;
        break;
      }
      if (LibSSH2Connection::isFatalTransportError(static_cast<int>(n))) {
        return SSHError::connectionFailed(connection_->lastErrorMessage());
      }
      finish();
      return std::nullopt;
    }
    if (!socketEOF_) {
      if (sources_) sources_->setReadEnabled(true);
      return std::nullopt;
    }
    if (!channelEOFSent_) {
      if (libssh2_channel_send_eof(channel_) == LIBSSH2_ERROR_EAGAIN) {
        blocked = true;
        break;
      }
      channelEOFSent_ = true;
    }
    if (bothEnded()) finish();
    return std::nullopt;
  }
  if (blocked) connection_->armWriteEvent();
  return std::nullopt;
}

void ChannelSocketBridge::forwardToSocket(ByteView bytes) {
  if (!toSocket_.empty() || !sources_ || finished_) {
    toSocket_.append(bytes);
    flushToSocket();
    return;
  }
  // Nothing waits: the socket takes what it can straight from the read buffer.
  const long n = Sockets::sendNoSignal(sources_->fd(), bytes.data(), bytes.size());
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    finish();
    return;
  }
  if (n > 0) bytes = bytes.subspan(static_cast<std::size_t>(n));
  if (bytes.empty()) return;
  toSocket_.append(bytes);
  sources_->setWriteEnabled(true);
}

void ChannelSocketBridge::flushToSocket() {
  if (!sources_ || finished_) return;
  while (!toSocket_.empty()) {
    const auto pending = toSocket_.pending();
    const long n = Sockets::sendNoSignal(sources_->fd(), pending.data(), pending.size());
    if (n > 0) {
      toSocket_.take(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      sources_->setWriteEnabled(true);
      return;
    }
    finish();
    return;
  }
  sources_->setWriteEnabled(false);
  if (channelEOFReceived_ && !socketWriteShut_) {
    ::shutdown(sources_->fd(), SHUT_WR);
    socketWriteShut_ = true;
  }
}

void ChannelSocketBridge::socketReadable() {
  // What the link took before the socket's end goes out first.
  if (link_ && !finished_ && toChannel_.empty()) link_->takeOutbound(toChannel_);
  if (finished_ || !toChannel_.empty()) {
    if (sources_) sources_->setReadEnabled(false);
    if (link_ && !finished_) linkReady();
    return;
  }
  const ssize_t n = ::recv(sources_->fd(), buffer_.data(), buffer_.size(), 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR || finished_) return;
    finish();
    connection_->removeReader(*this);
    return;
  }
  if (n == 0) {
    socketEOF_ = true;
    sources_->setReadEnabled(false);
  } else {
    toChannel_.append(ByteView(buffer_.data(), static_cast<std::size_t>(n)));
    count([](SSHForwardStats& stats, std::uint64_t bytes) { stats.bytesOut += bytes; },
          static_cast<std::uint64_t>(n));
  }
  const std::uint64_t readsBefore = connection_->inboundReads();
  if (auto error = flushToChannel()) {
    connection_->shutdown(*error);
  } else if (finished_) {
    connection_->removeReader(*this);
  }
  settleConnection(readsBefore);
}

void ChannelSocketBridge::socketWritable() {
  flushToSocket();
  // The socket may take the last of the data after both ends came: no other event follows.
  if (!finished_ && bothEnded()) finish();
  if (finished_) {
    connection_->removeReader(*this);
    return;
  }
  if (channelEOFReceived_) return;
  pumpAndSettle(toSocket_.size() < socketBacklogLimit);
}

void ChannelSocketBridge::linkReady() {
  if (!finished_) pumpAndSettle(true);
}

void ChannelSocketBridge::serveLink() {
  if (finished_) return;
  PumpOutcome outcome = pump(*connection_);
  if (outcome.kind == PumpOutcome::Kind::done) {
    connection_->removeReader(*this);
  } else if (outcome.kind == PumpOutcome::Kind::failed) {
    connection_->shutdown(*outcome.error);
  }
}

void ChannelSocketBridge::pumpAndSettle(bool pumps) {
  const std::uint64_t readsBefore = connection_->inboundReads();
  if (pumps) {
    PumpOutcome outcome = pump(*connection_);
    if (outcome.kind == PumpOutcome::Kind::done) {
      connection_->removeReader(*this);
    } else if (outcome.kind == PumpOutcome::Kind::failed) {
      connection_->shutdown(*outcome.error);
    }
  }
  settleConnection(readsBefore);
}

void ChannelSocketBridge::settleConnection(std::uint64_t inboundReadsBefore) {
  if (connection_->inboundReads() != inboundReadsBefore) {
    connection_->pump();
  } else {
    connection_->refreshReadInterest();
  }
}

}  // namespace cvl
