#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLSSH/Mosh/MoshLinkStatus.h"
#include "CVLSSH/Mosh/MoshScreen.h"
#include "CVLSSH/Mosh/MoshSocket.h"
#include "CVLSSH/Mosh/MoshTransport.h"
#include "CVLSSH/Transport/SSHShell.h"
#include "CVLSSH/Transport/ShellOutputBuffer.h"

namespace cvl {

// A stream that keeps only the newest undelivered value.
template <class T>
class LatestValueStream : public std::enable_shared_from_this<LatestValueStream<T>> {
 public:
  void yield(T value) {
    std::function<void()> deliver;
    {
      std::lock_guard guard(lock_);
      if (finished_) return;
      pending_ = std::move(value);
      woken_.notify_all();
      deliver = takeDelivery();
    }
    if (deliver) deliver();
  }
  void finish() {
    std::function<void()> deliver;
    {
      std::lock_guard guard(lock_);
      if (finished_) return;
      finished_ = true;
      woken_.notify_all();
      deliver = takeDelivery();
    }
    if (deliver) deliver();
  }
  // Blocks for the next value; nothing once finished and drained, or on `stop`.
  std::optional<T> next(std::stop_token stop = {}) {
    std::unique_lock guard(lock_);
    woken_.wait(guard, stop, [this] { return pending_.has_value() || finished_; });
    return std::exchange(pending_, std::nullopt);
  }
  // Delivers values on `executor` (the newest one per turn), then `onEnd` once.
  void consume(std::shared_ptr<Executor> executor, std::function<void(T)> onValue,
               std::function<void()> onEnd) {
    std::function<void()> deliver;
    {
      std::lock_guard guard(lock_);
      executor_ = std::move(executor);
      onValue_ = std::move(onValue);
      onEnd_ = std::move(onEnd);
      deliver = takeDelivery();
    }
    if (deliver) deliver();
  }

 private:
  // With the lock held: one posted turn at a time. The turn holds the stream weakly, so a
  // turn left in an executor that is never drained again keeps neither alive; a stream whose
  // owner is gone delivers nothing more.
  std::function<void()> takeDelivery() {
    if (!executor_ || posted_ || (!pending_ && !finished_)) return {};
    posted_ = true;
    return [weak = this->weak_from_this(), executor = executor_] {
      executor->post([weak] {
        if (auto self = weak.lock()) self->deliverOne();
      });
    };
  }
  void deliverOne() {
    std::unique_lock guard(lock_);
    posted_ = false;
    if (auto value = std::exchange(pending_, std::nullopt)) {
      auto onValue = onValue_;
      guard.unlock();
      onValue(std::move(*value));
      guard.lock();
      auto deliver = takeDelivery();
      guard.unlock();
      if (deliver) deliver();
      return;
    }
    if (!finished_ || !onEnd_) return;
    auto onEnd = std::exchange(onEnd_, nullptr);
    executor_ = nullptr;
    guard.unlock();
    onEnd();
  }

  std::mutex lock_;
  std::condition_variable_any woken_;
  std::optional<T> pending_;
  bool finished_ = false;
  std::shared_ptr<Executor> executor_;
  std::function<void(T)> onValue_;
  std::function<void()> onEnd_;
  bool posted_ = false;
};

struct MoshShellOptions {
  std::shared_ptr<MoshDatagramNetwork> network = std::make_shared<NWMoshNetwork>();
  bool watchPath = true;
  // The connector's first-contact timeout.
  std::chrono::milliseconds firstContactTimeout = std::chrono::seconds(15);
};

// The client end of one Mosh session, as a shell of the terminal session. It owns the
// transport, the UDP sockets, the path watcher and one timer, all on its own queue.
class MoshShell final : public SSHShell, public std::enable_shared_from_this<MoshShell> {
 public:
  using LinkStatus = MoshLinkStatus;
  using Transport = MoshClientTransport;

  static constexpr std::uint64_t clockOrigin = 16777216;
  static constexpr std::size_t socketLimit = 10;
  static constexpr std::uint64_t oldSocketAge = 60000;
  static constexpr std::uint64_t leastHopInterval = 1000;
  static constexpr std::uint64_t waitWhileNotConnected = 250;
  static constexpr std::uint64_t serverLate = 6500;
  static constexpr std::uint64_t serverReplyLate = 10000;
  static constexpr std::chrono::milliseconds gracefulCloseDeadline{2000};

  using Options = MoshShellOptions;

  // Opens the session and returns once the server's first state is shown. Throws
  // MoshError socketFailed or noResponse, SSHError disconnected, or CancellationError.
  static std::shared_ptr<MoshShell> start(const std::string& host, std::int64_t port, const MoshKey& key,
                                          std::int64_t columns, std::int64_t rows, Options options = {},
                                          std::stop_token stop = {});

  ~MoshShell() override;
  MoshShell(const MoshShell&) = delete;
  MoshShell& operator=(const MoshShell&) = delete;

  SSHShellOutput& output() override { return output_; }
  // Throws SSHError disconnected once the shell has ended.
  void write(ByteView bytes) override;
  void resize(std::int64_t columns, std::int64_t rows) override;
  void close() override { close(true); }
  // SSHError disconnected once the shell ended because its server died; null otherwise.
  std::exception_ptr endError() const override;
  // Returns once the shell has ended, at most about two seconds after a graceful call.
  void close(bool graceful);
  const std::shared_ptr<LatestValueStream<LinkStatus>>& status() { return status_; }
  // Moves to a new UDP source port and acknowledges at once; does not wait.
  void roamNow();
  // Draws the newest screen received again, whole; does not wait. Nothing once ended.
  void requestRepaint();
  // Returns once the server's first state is shown. Throws as start() does.
  void waitForFirstContact(std::chrono::milliseconds timeout, std::stop_token stop = {});

  // Diagnostics, read on the shell's queue.
  std::size_t openSockets();
  std::int64_t repaints();
  Transport::ReceiveCounts receiveCounts();
  // When the newest state shown arrived.
  std::chrono::steady_clock::time_point lastStateArrival();
  double smoothedRoundTrip();
  MoshScreen latestScreen();
  bool isFinished();

  static std::int64_t mtuFor(const std::string& host);
  // How long the timer sleeps at `current` for a wait of `wait` ms (clamped to 1…60,000)
  // from the protocol time `time`, whose clock started at `clockStart`.
  static std::chrono::steady_clock::duration timerDelay(std::chrono::steady_clock::time_point clockStart,
                                                        std::uint64_t time, std::uint64_t wait,
                                                        std::chrono::steady_clock::time_point current);

  struct Private;
  MoshShell(const Private&, std::string host, std::int64_t port, const MoshKey& key, std::int64_t columns,
            std::int64_t rows, Options options);

 private:
  struct Waiter {
    std::mutex lock;
    std::condition_variable done;
    bool resumed = false;
    std::exception_ptr error;
    void resume(std::exception_ptr failure);
    void wait();
  };

  std::uint64_t now() const;
  void startOnQueue();
  void openSocket();
  void tick();
  void scheduleTimer(std::uint64_t time, std::uint64_t wait);
  void handleDatagram(const Bytes& datagram);
  void handleSocketEvent(MoshSocketEvent event);
  // Shows the newest state, which came in a datagram that `arrived` then.
  void present(std::chrono::steady_clock::time_point arrived);
  void updateLinkStatus(std::uint64_t now);
  void repaint();
  void roam();
  void finish();
  void resumeFirstContactWaiters(std::exception_ptr error);
  // Runs `job` on the queue after `delay`, once.
  void after(std::chrono::milliseconds delay, std::function<void()> job);

  ShellOutputBuffer output_;
  const std::shared_ptr<LatestValueStream<LinkStatus>> status_ =
      std::make_shared<LatestValueStream<LinkStatus>>();
  const std::string host_;
  const std::int64_t port_;
  const std::shared_ptr<MoshDatagramNetwork> network_;
  const bool watchPath_;
  const std::chrono::steady_clock::time_point clockStart_;
  Transport transport_;
  std::vector<std::shared_ptr<MoshDatagramSocket>> sockets_;
  std::uint64_t lastHop_ = 0;
  std::uint64_t displayedNum_ = 0;
  std::int64_t repaints_ = 0;
  std::chrono::steady_clock::time_point lastStateArrival_;
  bool sentModes_ = false;
  std::pair<std::int64_t, std::int64_t> lastResize_;
  std::unique_ptr<QueueTimer> timer_;
  std::vector<std::unique_ptr<QueueTimer>> delayed_;
  std::shared_ptr<MoshPathWatcher> pathWatcher_;
  std::optional<LinkStatus> lastStatus_;
  bool finished_ = false;
  // Set on the queue before the output ends; read by the output's consumer.
  std::atomic<bool> lost_ = false;
  std::vector<std::shared_ptr<Waiter>> firstContactWaiters_;
  std::vector<std::shared_ptr<Waiter>> closeWaiters_;
  // Last member: destroyed first, so its remaining jobs see every other member alive.
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace cvl
