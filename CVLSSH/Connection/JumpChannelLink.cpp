#include "CVLSSH/Connection/JumpChannelLink.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "CVLSSH/Connection/LibSSH2Connection.h"

namespace cvl {

namespace {

// The link whose session side this thread runs in place within the channel side's work.
thread_local const JumpChannelLink* sessionInPlaceOnChannelSide = nullptr;

}  // namespace

JumpChannelLink::JumpChannelLink() : doorbell_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

JumpChannelLink::~JumpChannelLink() {
  if (doorbell_ >= 0) ::close(doorbell_);
}

void JumpChannelLink::bindChannelSide(std::weak_ptr<LibSSH2Connection> connection, std::function<void()> ready,
                                      std::function<void()> serve) {
  std::lock_guard lock(mutex_);
  channelSide_.connection = std::move(connection);
  channelSide_.ready = std::move(ready);
  serveChannel_ = std::move(serve);
}

void JumpChannelLink::bindSessionSide(std::weak_ptr<LibSSH2Connection> connection, std::function<void()> ready) {
  std::lock_guard lock(mutex_);
  sessionSide_.connection = std::move(connection);
  sessionSide_.ready = std::move(ready);
}

bool JumpChannelLink::claim(Side& side) {
  if (side.pending || !side.ready) return false;
  side.pending = true;
  return true;
}

void JumpChannelLink::wake(Side JumpChannelLink::*member, bool inPlace) {
  std::shared_ptr<LibSSH2Connection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = (this->*member).connection.lock();
    if (!connection) {
      (this->*member).pending = false;
      return;
    }
  }
  auto job = [weak = weak_from_this(), member] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> ready;
    {
      std::lock_guard lock(self->mutex_);
      Side& side = (*self).*member;
      side.pending = false;
      ready = side.ready;
    }
    if (ready) ready();
  };
  SerialQueue& queue = connection->queue();
  // Only the channel side wakes the session side, and it does so on its own queue.
  const bool onChannelSide = member == &JumpChannelLink::sessionSide_;
  const bool ran = inPlace && queue.tryInPlace([this, onChannelSide, &job] {
    const JumpChannelLink* previous = sessionInPlaceOnChannelSide;
    if (onChannelSide) sessionInPlaceOnChannelSide = this;
    job();
    sessionInPlaceOnChannelSide = previous;
  });
  if (!ran) queue.async(job);
}

void JumpChannelLink::ringLocked() {
  if (!sessionWaiting_ || doorbell_ < 0) return;
  const std::uint64_t one = 1;
  while (::write(doorbell_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::size_t JumpChannelLink::receive(void* buffer, std::size_t length) {
  bool wakeChannel = false;
  std::size_t taken = 0;
  {
    std::lock_guard lock(mutex_);
    if (toSession_.empty()) return 0;
    const auto pending = toSession_.pending();
    taken = std::min(length, pending.size());
    std::memcpy(buffer, pending.data(), taken);
    toSession_.take(taken);
    if (channelWantsRoom_ && toSession_.size() < backlogLimit) {
      channelWantsRoom_ = false;
      wakeChannel = claim(channelSide_);
    }
  }
  if (wakeChannel) wake(&JumpChannelLink::channelSide_);
  return taken;
}

std::optional<std::size_t> JumpChannelLink::send(const void* buffer, std::size_t length, bool bounded) {
  bool wakeChannel = false;
  {
    std::lock_guard lock(mutex_);
    if (channelClosed_) return 0;
    if (bounded && toChannel_.size() >= backlogLimit) {
      sessionWantsRoom_ = true;
      return std::nullopt;
    }
    toChannel_.append(ByteView(static_cast<const std::uint8_t*>(buffer), length));
    wakeChannel = claim(channelSide_);
  }
  if (wakeChannel) wake(&JumpChannelLink::channelSide_);
  return length;
}

bool JumpChannelLink::beginWait(bool inbound, bool outbound) {
  std::lock_guard lock(mutex_);
  if ((inbound && !toSession_.empty()) || (outbound && (toChannel_.size() < backlogLimit || channelClosed_))) {
    return true;
  }
  if (outbound) sessionWantsRoom_ = true;
  sessionWaiting_ = true;
  return false;
}

void JumpChannelLink::endWait() {
  std::lock_guard lock(mutex_);
  sessionWaiting_ = false;
  std::uint64_t count = 0;
  while (::read(doorbell_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool JumpChannelLink::hasInbound() {
  std::lock_guard lock(mutex_);
  return !toSession_.empty();
}

std::size_t JumpChannelLink::inboundBacklog() {
  std::lock_guard lock(mutex_);
  if (toSession_.size() >= backlogLimit) channelWantsRoom_ = true;
  return toSession_.size();
}

void JumpChannelLink::deliver(ByteView bytes) {
  bool wakeSession = false;
  {
    std::lock_guard lock(mutex_);
    toSession_.append(bytes);
    ringLocked();
    wakeSession = claim(sessionSide_);
  }
  if (wakeSession) wake(&JumpChannelLink::sessionSide_);
}

void JumpChannelLink::takeOutbound(ByteQueue& into) {
  bool wakeSession = false;
  {
    std::lock_guard lock(mutex_);
    if (toChannel_.empty()) return;
    into.append(toChannel_.pending());
    toChannel_.take(toChannel_.size());
    if (sessionWantsRoom_) {
      sessionWantsRoom_ = false;
      ringLocked();
      wakeSession = claim(sessionSide_);
    }
  }
  if (wakeSession) wake(&JumpChannelLink::sessionSide_);
}

std::shared_ptr<LibSSH2Connection> JumpChannelLink::channelSideHere() {
  if (sessionInPlaceOnChannelSide != this) return nullptr;
  std::lock_guard lock(mutex_);
  return channelSide_.connection.lock();
}

void JumpChannelLink::serveChannelSide() {
  std::function<void()> serve;
  {
    std::lock_guard lock(mutex_);
    serve = serveChannel_;
  }
  if (serve) serve();
}

void JumpChannelLink::closeChannelSide() {
  bool wakeSession = false;
  {
    std::lock_guard lock(mutex_);
    channelClosed_ = true;
    toChannel_ = {};
    sessionWantsRoom_ = false;
    ringLocked();
    wakeSession = claim(sessionSide_);
  }
  // Queued, never in place: the close may come from the jump hop's own teardown.
  if (wakeSession) wake(&JumpChannelLink::sessionSide_, false);
}

}  // namespace cvl
