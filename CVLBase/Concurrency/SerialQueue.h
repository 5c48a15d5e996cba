#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

class SerialQueue;

namespace detail {
struct SerialQueueCore;
struct FdWatchState;
struct QueueTimerState;
}  // namespace detail

// Calls a handler on its queue whenever the descriptor is ready for the watched direction
// and the watch is resumed (level-triggered: it fires again while the condition holds).
// Errors and hang-ups count as ready. A new watch starts suspended. suspend() and
// resume() are idempotent and may be called from any thread; a handler never runs after
// suspend() or cancel() returned on the queue. Cancelling (or destroying the watch) runs
// the cancel handler once on the queue, after any handler already running.
class FdWatch {
 public:
  ~FdWatch();
  FdWatch(const FdWatch&) = delete;
  FdWatch& operator=(const FdWatch&) = delete;

  void resume();
  void suspend();
  void cancel();
  bool isResumed() const;
  bool isCancelled() const;

 private:
  friend class SerialQueue;
  explicit FdWatch(std::shared_ptr<detail::FdWatchState> state);
  std::shared_ptr<detail::FdWatchState> state_;
};

// A repeating timer on its queue: first fire one interval after it starts, then every
// interval, each fire at most `leeway` late so that nearby timers share a wake-up. Fires
// that fall behind are skipped, not queued. Cancelling or destroying it stops it; a
// handler never runs after cancel() returned on the queue.
class QueueTimer {
 public:
  ~QueueTimer();
  QueueTimer(const QueueTimer&) = delete;
  QueueTimer& operator=(const QueueTimer&) = delete;

  void cancel();
  bool isCancelled() const;

 private:
  friend class SerialQueue;
  explicit QueueTimer(std::shared_ptr<detail::QueueTimerState> state);
  std::shared_ptr<detail::QueueTimerState> state_;
};

// One labelled thread running jobs in FIFO order, with descriptor watches and timers
// served by the same poll loop. Jobs must not throw.
//
// Destruction drains: every job queued before it, and every job those queue in turn,
// runs in order; then the remaining watches are cancelled (their cancel handlers run) and
// timers stopped, and the thread ends. No watch or timer handler runs once destruction
// has begun. Destroyed on its own thread (by a job dropping the last owner), the queue
// finishes the same way after that job returns, without waiting; a worker of the shared
// ThreadPool joins its thread, so the pool's exit wait covers it.
class SerialQueue final : public Executor {
 public:
  // hangUp: the peer closed or reset the connection, whether or not unread data is left.
  enum class Interest { read, write, hangUp };
  using Clock = std::chrono::steady_clock;

  explicit SerialQueue(std::string label);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;

  void async(std::function<void()> job);
  void post(std::function<void()> job) override { async(std::move(job)); }

  // Runs `fn` on the queue and returns its value or rethrows its exception. Called on
  // the queue itself, it runs inline.
  template <class F>
  std::invoke_result_t<F&> sync(F&& fn) {
    if (isCurrent()) return fn();
    std::packaged_task<std::invoke_result_t<F&>()> task(std::forward<F>(fn));
    auto result = task.get_future();
    runAndWait([&task] { task(); });
    return result.get();
  }

  // Like sync(), but when the queue is idle (asleep, nothing queued) `fn` runs on the
  // calling thread, sparing the queue thread's wake-up; the queue serves nothing else until
  // it returns, and isCurrent() is true inside. Otherwise it runs on the queue as sync() does.
  template <class F>
  std::invoke_result_t<F&> syncInPlace(F&& fn) {
    if (isCurrent()) return fn();
    std::packaged_task<std::invoke_result_t<F&>()> task(std::forward<F>(fn));
    auto result = task.get_future();
    runInPlaceAndWait([&task] { task(); });
    return result.get();
  }

  // Like syncInPlace(), but while the queue is lent to another thread with nothing queued,
  // waits for it to be given back and then runs `fn` in place: the end of the loan does not
  // cost the queue thread's wake-up. Waits on the borrower as sync() would on the queue.
  template <class F>
  std::invoke_result_t<F&> syncInPlaceAfterLoan(F&& fn) {
    if (isCurrent()) return fn();
    std::packaged_task<std::invoke_result_t<F&>()> task(std::forward<F>(fn));
    auto result = task.get_future();
    runInPlaceAndWait([&task] { task(); }, true);
    return result.get();
  }

  // Runs `fn` on the calling thread, as syncInPlace() does, when the queue is idle, and
  // returns true; otherwise (busy, lent, or the caller's own queue) returns false without
  // running it. Never blocks, so two queues may try each other. `fn` must not throw.
  template <class F>
  bool tryInPlace(F&& fn) {
    if (isCurrent()) return false;
    return runInPlace([&fn] { fn(); });
  }

  // Before the loop next polls its descriptors, it waits up to `pause` for a job alone: a
  // job posted or a watch resumed meanwhile ends the wait at once, while a peer that is
  // sending fills its socket without waking the thread for each packet. Timers may fire up
  // to `pause` late. Called on the queue; the longest pause asked for since the last poll holds.
  void pauseBeforeNextPoll(Clock::duration pause);

  bool isCurrent() const;
  // Ends the process when not called on this queue (a programming error).
  void assertCurrent() const;

  // Watches `fd` for one direction; the descriptor stays the caller's to close.
  std::unique_ptr<FdWatch> watch(int fd, Interest interest, std::function<void()> handler,
                                 std::function<void()> cancelHandler = {});
  std::unique_ptr<QueueTimer> startTimer(Clock::duration interval, Clock::duration leeway,
                                         std::function<void()> handler);

 private:
  void runAndWait(const std::function<void()>& job);
  void runInPlaceAndWait(const std::function<void()>& job, bool waitsOutLoan = false);
  bool runInPlace(const std::function<void()>& job, bool waitsOutLoan = false);

  std::shared_ptr<detail::SerialQueueCore> core_;
};

}  // namespace cvl
