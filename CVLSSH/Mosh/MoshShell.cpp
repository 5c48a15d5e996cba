#include "CVLSSH/Mosh/MoshShell.h"

#include <algorithm>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/System/AppIdentifier.h"
#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

struct MoshShell::Private {};

namespace {

std::int64_t atLeastOne(std::int64_t value) { return std::max<std::int64_t>(value, 1); }

}  // namespace

void MoshShell::Waiter::resume(std::exception_ptr failure) {
  std::lock_guard guard(lock);
  if (resumed) return;
  resumed = true;
  error = std::move(failure);
  done.notify_all();
}

void MoshShell::Waiter::wait() {
  std::unique_lock guard(lock);
  done.wait(guard, [this] { return resumed; });
  if (error) std::rethrow_exception(error);
}

std::int64_t MoshShell::mtuFor(const std::string& host) {
  std::size_t pieces = 0;
  std::string piece;
  for (char c : host + ".") {
    if (c == '.') {
      if (!piece.empty()) ++pieces;
      piece.clear();
      continue;
    }
    if (c < '0' || c > '9') return MoshConnection::ipv6MTU;
    piece += c;
  }
  return pieces == 4 ? MoshConnection::ipv4MTU : MoshConnection::ipv6MTU;
}

MoshShell::MoshShell(const Private&, std::string host, std::int64_t port, const MoshKey& key,
                     std::int64_t columns, std::int64_t rows, Options options)
    : output_(ShellOutputBuffer::defaultLimit, [] {}),
      host_(std::move(host)),
      port_(port),
      network_(std::move(options.network)),
      watchPath_(options.watchPath),
      clockStart_(std::chrono::steady_clock::now()),
      transport_(key, atLeastOne(columns), atLeastOne(rows), mtuFor(host_), clockOrigin),
      lastResize_(atLeastOne(columns), atLeastOne(rows)),
      queue_(std::make_unique<SerialQueue>(AppIdentifier::bundleIdentifier() + ".mosh")) {}

MoshShell::~MoshShell() {
  // Nobody can wait on a shell that is gone: every waiter left is resumed.
  const auto gone = std::make_exception_ptr(SSHError::disconnected());
  for (auto& waiter : firstContactWaiters_) waiter->resume(gone);
  for (auto& waiter : closeWaiters_) waiter->resume(nullptr);
  timer_.reset();
  delayed_.clear();
  if (pathWatcher_) pathWatcher_->cancel();
  for (auto& socket : sockets_) socket->close();
  output_.finish();
  status_->finish();
}

std::shared_ptr<MoshShell> MoshShell::start(const std::string& host, std::int64_t port, const MoshKey& key,
                                            std::int64_t columns, std::int64_t rows, Options options,
                                            std::stop_token stop) {
  const auto timeout = options.firstContactTimeout;
  auto shell = std::make_shared<MoshShell>(Private{}, host, port, key, columns, rows, std::move(options));
  shell->queue_->sync([&] { shell->startOnQueue(); });
  try {
    shell->waitForFirstContact(timeout, stop);
  } catch (...) {
    shell->close(false);
    throw;
  }
  return shell;
}

std::uint64_t MoshShell::now() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clockStart_);
  return clockOrigin + static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
}

void MoshShell::startOnQueue() {
  openSocket();
  if (watchPath_) {
    std::weak_ptr<MoshShell> weak = weak_from_this();
    pathWatcher_ = MoshPathWatcher::start(*queue_, [weak] {
      if (auto self = weak.lock()) self->roam();
    });
  }
  tick();
}

void MoshShell::openSocket() {
  std::weak_ptr<MoshShell> weak = weak_from_this();
  auto socket = network_->openSocket(
      host_, port_, *queue_,
      [weak](Bytes datagram) {
        if (auto self = weak.lock()) self->handleDatagram(datagram);
      },
      [weak](MoshSocketEvent event) {
        if (auto self = weak.lock()) self->handleSocketEvent(event);
      });
  sockets_.push_back(std::move(socket));
  while (sockets_.size() > socketLimit) {
    sockets_.front()->close();
    sockets_.erase(sockets_.begin());
  }
}

void MoshShell::tick() {
  if (finished_) return;
  const std::uint64_t time = now();
  transport_.tick(time);
  auto& connection = transport_.connection;
  if (connection.wantsNewPort) {
    connection.wantsNewPort = false;
    lastHop_ = time;
    try {
      openSocket();
    } catch (const MoshError&) {
      // The old sockets stay in use.
    }
  }
  if (!sockets_.empty()) {
    for (const auto& datagram : connection.outbox) sockets_.back()->send(datagram);
  }
  connection.outbox.clear();
  if (sockets_.size() >= 2 && time - connection.lastPortChoice > oldSocketAge) {
    for (std::size_t i = 0; i + 1 < sockets_.size(); ++i) sockets_[i]->close();
    sockets_.erase(sockets_.begin(), sockets_.end() - 1);
  }
  updateLinkStatus(time);
  if (transport_.closeFinished(time)) {
    finish();
    return;
  }
  std::uint64_t wait = transport_.waitTime(time);
  if (!lastStatus_ || lastStatus_->kind != LinkStatus::Case::connected)
    wait = std::min(wait, waitWhileNotConnected);
  scheduleTimer(time, wait);
}

std::chrono::steady_clock::duration MoshShell::timerDelay(std::chrono::steady_clock::time_point clockStart,
                                                          std::uint64_t time, std::uint64_t wait,
                                                          std::chrono::steady_clock::time_point current) {
  // The protocol clock counts whole milliseconds, so `time` + `wait` is reached at the start
  // of that millisecond: aim there rather than a whole `wait` from the current instant.
  const auto due =
      clockStart + std::chrono::milliseconds(time - clockOrigin + std::clamp<std::uint64_t>(wait, 1, 60000));
  return std::max<std::chrono::steady_clock::duration>(due - current, std::chrono::microseconds(1));
}

void MoshShell::scheduleTimer(std::uint64_t time, std::uint64_t wait) {
  const auto delay = timerDelay(clockStart_, time, wait, std::chrono::steady_clock::now());
  std::weak_ptr<MoshShell> weak = weak_from_this();
  // A repeating timer replaced at every tick fires once. Queue timers fire at the end of
  // their leeway, so a send that is due gets none.
  timer_ = queue_->startTimer(delay, std::chrono::steady_clock::duration::zero(), [weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void MoshShell::handleDatagram(const Bytes& datagram) {
  if (finished_) return;
  const auto arrived = std::chrono::steady_clock::now();
  try {
    if (transport_.receive(datagram, now())) present(arrived);
  } catch (const MoshError&) {
    // A datagram that cannot be opened or read is dropped.
  }
  tick();
}

void MoshShell::handleSocketEvent(MoshSocketEvent event) {
  if (event == MoshSocketEvent::ready || finished_) return;
  // A server silent past the threshold whose host says nothing listens on its port has died:
  // no port hop or retry reaches it again, so the session is lost.
  if (event == MoshSocketEvent::refused && lastStatus_ &&
      lastStatus_->kind == LinkStatus::Case::interrupted) {
    lost_ = true;
    finish();
    return;
  }
  roam();
}

std::exception_ptr MoshShell::endError() const {
  return lost_ ? std::make_exception_ptr(SSHError::disconnected()) : nullptr;
}

void MoshShell::present(std::chrono::steady_clock::time_point arrived) {
  const auto& latest = transport_.latestReceivedState();
  if (latest.num == displayedNum_) return;
  lastStateArrival_ = arrived;
  Bytes block;
  if (!sentModes_) {
    appendBytes(block, bytesFromString("\x1b[?1h"));
    sentModes_ = true;
  }
  const auto& applied = transport_.lastApplied();
  if (applied && applied->newNum == latest.num && applied->oldNum == displayedNum_) {
    appendBytes(block, MoshHostState::hostBytes(applied->diff));
  } else {
    appendBytes(block, latest.state.screen.repaint());
    ++repaints_;
  }
  displayedNum_ = latest.num;
  if (!block.empty()) output_.append(std::move(block));
  resumeFirstContactWaiters(nullptr);
}

void MoshShell::updateLinkStatus(std::uint64_t time) {
  const auto& latest = transport_.latestReceivedState();
  LinkStatus status = LinkStatus::connected();
  const std::uint64_t acknowledged = transport_.sender.sentStateAckedTimestamp();
  if (latest.num == 0) {
    status = LinkStatus::connecting();
  } else if (time - latest.timestamp > serverLate) {
    status = LinkStatus::interrupted(static_cast<std::int64_t>((time - latest.timestamp) / 1000));
  } else if (time - acknowledged > serverReplyLate) {
    status = LinkStatus::interrupted(static_cast<std::int64_t>((time - acknowledged) / 1000));
  }
  if (lastStatus_ == status) return;
  lastStatus_ = status;
  status_->yield(status);
}

void MoshShell::requestRepaint() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->repaint();
  });
}

void MoshShell::repaint() {
  // Before the first state there is nothing of the server's to draw.
  if (finished_ || displayedNum_ == 0) return;
  output_.append(transport_.latestReceivedState().state.screen.repaint());
  ++repaints_;
}

void MoshShell::roamNow() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->roam();
  });
}

void MoshShell::roam() {
  if (finished_) return;
  const std::uint64_t time = now();
  if (time - lastHop_ < leastHopInterval) return;
  transport_.connection.requestNewPort(time);
  transport_.sender.scheduleAck(time);
  tick();
}

void MoshShell::write(ByteView bytes) {
  Bytes copy(bytes.begin(), bytes.end());
  queue_->sync([&] {
    if (finished_) throw SSHError::disconnected();
    if (!copy.empty()) {
      transport_.updateLocalState([&](MoshUserStream& stream) { stream.pushKeys(copy); });
    }
    tick();
  });
}

void MoshShell::resize(std::int64_t columns, std::int64_t rows) {
  const std::pair<std::int64_t, std::int64_t> size{atLeastOne(columns), atLeastOne(rows)};
  queue_->sync([&] {
    if (finished_ || size == lastResize_) return;
    lastResize_ = size;
    transport_.updateLocalState([&](MoshUserStream& stream) { stream.pushResize(size.first, size.second); });
    tick();
  });
}

void MoshShell::close(bool graceful) {
  auto waiter = std::make_shared<Waiter>();
  queue_->async([weak = weak_from_this(), waiter, graceful] {
    auto self = weak.lock();
    if (!self) {
      waiter->resume(nullptr);
      return;
    }
    if (self->finished_) {
      // After the job that drops the delayed jobs, as the first closers.
      self->queue_->async([waiter] { waiter->resume(nullptr); });
      return;
    }
    self->closeWaiters_.push_back(waiter);
    if (!graceful || !self->transport_.hasRemoteState()) {
      self->finish();
      return;
    }
    self->transport_.startShutdown(self->now());
    self->tick();
    // Held strongly: the shell stays until its deadline, so the close always ends.
    self->after(gracefulCloseDeadline, [self] { self->finish(); });
  });
  waiter->wait();
}

void MoshShell::after(std::chrono::milliseconds delay, std::function<void()> job) {
  auto fired = std::make_shared<bool>(false);
  delayed_.push_back(queue_->startTimer(delay, std::chrono::milliseconds(2), [fired, job = std::move(job)] {
    if (std::exchange(*fired, true)) return;
    job();
  }));
}

void MoshShell::finish() {
  if (finished_) return;
  finished_ = true;
  timer_.reset();
  if (pathWatcher_) pathWatcher_->cancel();
  pathWatcher_.reset();
  for (auto& socket : sockets_) socket->close();
  sockets_.clear();
  output_.finish();
  status_->finish();
  resumeFirstContactWaiters(std::make_exception_ptr(SSHError::disconnected()));
  // The delayed jobs may hold the shell; dropping them breaks that hold. Dropped from a
  // fresh job because one of them may be running now. The closers go on only then: the queue
  // holds the shell no more, so it ends (its thread joined) where its owners let go of it.
  queue_->async([weak = weak_from_this(), waiters = std::exchange(closeWaiters_, {})] {
    if (auto self = weak.lock()) self->delayed_.clear();
    for (const auto& waiter : waiters) waiter->resume(nullptr);
  });
}

void MoshShell::resumeFirstContactWaiters(std::exception_ptr error) {
  for (auto& waiter : std::exchange(firstContactWaiters_, {})) waiter->resume(error);
}

void MoshShell::waitForFirstContact(std::chrono::milliseconds timeout, std::stop_token stop) {
  auto waiter = std::make_shared<Waiter>();
  std::weak_ptr<MoshShell> weak = weak_from_this();
  queue_->async([weak, waiter, timeout] {
    auto self = weak.lock();
    if (!self || self->finished_) {
      waiter->resume(std::make_exception_ptr(SSHError::disconnected()));
      return;
    }
    if (self->transport_.hasRemoteState()) {
      waiter->resume(nullptr);
      return;
    }
    self->firstContactWaiters_.push_back(waiter);
    self->after(timeout, [weak] {
      if (auto shell = weak.lock())
        shell->resumeFirstContactWaiters(std::make_exception_ptr(MoshError::noResponse(shell->port_)));
    });
  });
  // A cancelled wait leaves the list, so nothing resumes it a second time.
  std::stop_callback onStop(stop, [this, weak, waiter] {
    queue_->async([weak, waiter] {
      if (auto self = weak.lock()) std::erase(self->firstContactWaiters_, waiter);
      waiter->resume(std::make_exception_ptr(CancellationError()));
    });
  });
  waiter->wait();
}

std::size_t MoshShell::openSockets() {
  return queue_->sync([this] { return sockets_.size(); });
}

std::int64_t MoshShell::repaints() {
  return queue_->sync([this] { return repaints_; });
}

MoshShell::Transport::ReceiveCounts MoshShell::receiveCounts() {
  return queue_->sync([this] { return transport_.receiveCounts(); });
}

std::chrono::steady_clock::time_point MoshShell::lastStateArrival() {
  return queue_->sync([this] { return lastStateArrival_; });
}

double MoshShell::smoothedRoundTrip() {
  return queue_->sync([this] { return transport_.connection.srtt; });
}

MoshScreen MoshShell::latestScreen() {
  return queue_->sync([this] { return transport_.latestReceivedState().state.screen; });
}

bool MoshShell::isFinished() {
  return queue_->sync([this] { return finished_; });
}

}  // namespace cvl
