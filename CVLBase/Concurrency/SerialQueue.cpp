#include "CVLBase/Concurrency/SerialQueue.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include "CVLBase/Concurrency/ThreadPool.h"
#include "CVLBase/Core/Error.h"

namespace cvl {

namespace detail {

struct FdWatchState {
  std::weak_ptr<SerialQueueCore> core;
  int fd = -1;
  short events = 0;
  std::function<void()> handler;
  std::function<void()> cancelHandler;
  std::atomic<bool> resumed{false};
  std::atomic<bool> cancelled{false};
};

struct QueueTimerState {
  std::weak_ptr<SerialQueueCore> core;
  SerialQueue::Clock::duration interval{};
  SerialQueue::Clock::duration leeway{};
  SerialQueue::Clock::time_point deadline;  // guarded by the core's mutex
  std::function<void()> handler;
  std::atomic<bool> cancelled{false};
};

struct SerialQueueCore {
  std::string label;
  int wakeFd = -1;
  std::thread thread;

  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  std::vector<std::shared_ptr<FdWatchState>> watches;
  std::vector<std::shared_ptr<QueueTimerState>> timers;
  bool sleeping = false;
  bool woken = false;
  // False only while the loop is asleep; then a syncInPlace() caller may be lent the
  // queue, and the loop waits on `returned` for it before serving anything.
  bool serving = true;
  bool lent = false;
  std::condition_variable returned;
  std::atomic<bool> stopping{false};  // set under `mutex`, read before each handler
  // Nanoseconds the loop waits for a job before its next poll; only the queue sets and reads it.
  std::int64_t pauseAsked = 0;
  // A watch resumed or a timer started since the last poll: a pause must not wait on what the
  // loop has not polled for yet.
  bool addedSincePoll = false;
  bool finished = false;

  ~SerialQueueCore() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Called with `mutex` held: true when the caller must signal() once it has let go of
  // the mutex, so that the woken loop does not wait for it.
  bool claimWakeLocked() {
    if (!sleeping || woken) return false;
    woken = true;
    return true;
  }

  void signal() const {
    const std::uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  void enqueue(std::function<void()> job) {
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      if (finished) return;
      jobs.push_back(std::move(job));
      wake = claimWakeLocked();
    }
    if (wake) signal();
  }

  void run();
  bool runQueuedJobs();
  bool pauseIfAsked();
  void awakeLocked(std::unique_lock<std::mutex>& lock, bool signalled);
  void waitAndServe(std::vector<pollfd>& fds, std::vector<std::shared_ptr<FdWatchState>>& polled);
  void shutDown();
};

namespace {

thread_local const SerialQueueCore* currentCore = nullptr;

std::string threadName(const std::string& label) {
  // Linux limits thread names to 15 bytes; never split a UTF-8 sequence.
  std::size_t length = std::min<std::size_t>(label.size(), 15);
  if (length < label.size()) {
    while (length > 0 && (static_cast<unsigned char>(label[length]) & 0xC0) == 0x80) --length;
  }
  return label.substr(0, length);
}

timespec timespecOf(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

std::optional<timespec> pollTimeout(std::optional<SerialQueue::Clock::time_point> wake) {
  if (!wake) return std::nullopt;
  const auto left = std::max(*wake - SerialQueue::Clock::now(), SerialQueue::Clock::duration::zero());
  return timespecOf(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
}

}  // namespace

// Runs the jobs queued at this moment; false once destruction has begun.
bool SerialQueueCore::runQueuedJobs() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex);
    batch.swap(jobs);
  }
  for (auto& job : batch) job();
  std::lock_guard lock(mutex);
  return !stopping;
}

// Ends a sleep: waits for a loan to be given back and takes a wake signal that came. A signal
// may land after the loop woke for another reason; it is drained after the next sleep.
void SerialQueueCore::awakeLocked(std::unique_lock<std::mutex>& lock, bool signalled) {
  returned.wait(lock, [this] { return !lent; });
  serving = true;
  sleeping = false;
  if (signalled) {
    std::uint64_t count = 0;
    while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  woken = false;
}

// Waits out a pause asked for, on the wake descriptor alone; true when it waited.
bool SerialQueueCore::pauseIfAsked() {
  const std::int64_t ns = std::exchange(pauseAsked, 0);
  if (ns <= 0) return false;
  {
    std::lock_guard lock(mutex);
    if (stopping || !jobs.empty() || addedSincePoll) return false;
    sleeping = true;
    serving = false;
  }
  pollfd wake{wakeFd, POLLIN, 0};
  const timespec timeout = timespecOf(ns);
  const int ready = ::ppoll(&wake, 1, &timeout, nullptr);
  std::unique_lock lock(mutex);
  awakeLocked(lock, ready > 0 && wake.revents != 0);
  return true;
}

void SerialQueueCore::waitAndServe(std::vector<pollfd>& fds,
                                   std::vector<std::shared_ptr<FdWatchState>>& polled) {
  // A pause asked before this poll ends with it: only those asked since count for the next.
  pauseAsked = 0;
  fds.assign(1, pollfd{wakeFd, POLLIN, 0});
  polled.clear();
  std::optional<SerialQueue::Clock::time_point> wake;
  {
    std::lock_guard lock(mutex);
    // Checked here too: a destructor that ran since the last jobs found the loop awake.
    if (stopping) return;
    for (const auto& watch : watches) {
      if (!watch->resumed) continue;
      fds.push_back(pollfd{watch->fd, watch->events, 0});
      polled.push_back(watch);
    }
    for (const auto& timer : timers) {
      const auto latest = timer->deadline + timer->leeway;
      if (!wake || latest < *wake) wake = latest;
    }
    if (!jobs.empty()) wake = SerialQueue::Clock::now();
    addedSincePoll = false;
    sleeping = true;
    serving = false;
  }
  const auto timeout = pollTimeout(wake);
  const int ready = ::ppoll(fds.data(), fds.size(), timeout ? &*timeout : nullptr, nullptr);
  if (ready < 0 && errno != EINTR) {
    std::fprintf(stderr, "cvl: poll failed on queue %s: %s\n", label.c_str(), std::strerror(errno));
    std::abort();
  }

  std::vector<std::shared_ptr<QueueTimerState>> due;
  {
    std::unique_lock lock(mutex);
    awakeLocked(lock, ready > 0 && fds[0].revents != 0);
    const auto now = SerialQueue::Clock::now();
    for (const auto& timer : timers) {
      if (timer->deadline > now) continue;
      due.push_back(timer);
      const auto missed = (now - timer->deadline) / timer->interval + 1;
      timer->deadline += missed * timer->interval;
    }
  }
  if (ready > 0) {
    for (std::size_t i = 0; i < polled.size(); ++i) {
      const auto& watch = polled[i];
      // A job or an earlier handler may have suspended or cancelled it meanwhile.
      if (fds[i + 1].revents != 0 && watch->resumed && !watch->cancelled && !stopping) watch->handler();
    }
  }
  for (const auto& timer : due) {
    if (!timer->cancelled && !stopping) timer->handler();
  }
}

void SerialQueueCore::shutDown() {
  for (;;) {
    runQueuedJobs();
    std::vector<std::shared_ptr<FdWatchState>> remaining;
    {
      std::lock_guard lock(mutex);
      if (!jobs.empty()) continue;
      remaining.swap(watches);
      for (auto& timer : timers) timer->cancelled = true;
      timers.clear();
      if (remaining.empty()) {
        finished = true;
        return;
      }
      for (auto& watch : remaining) {
        watch->cancelled = true;
        watch->resumed = false;
      }
    }
    for (auto& watch : remaining) {
      if (watch->cancelHandler) watch->cancelHandler();
      watch->handler = nullptr;
      watch->cancelHandler = nullptr;
    }
  }
}

void SerialQueueCore::run() {
  currentCore = this;
  pthread_setname_np(pthread_self(), threadName(label).c_str());
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<FdWatchState>> polled;
  while (runQueuedJobs()) {
    // Every pause ends in a poll, so that no run of pauses keeps watches and timers waiting;
    // jobs posted during it run first.
    if (pauseIfAsked() && !runQueuedJobs()) break;
    waitAndServe(fds, polled);
  }
  polled.clear();
  shutDown();
  currentCore = nullptr;
}

}  // namespace detail

using detail::FdWatchState;
using detail::QueueTimerState;
using detail::SerialQueueCore;

FdWatch::FdWatch(std::shared_ptr<FdWatchState> state) : state_(std::move(state)) {}

FdWatch::~FdWatch() { cancel(); }

void FdWatch::resume() {
  auto core = state_->core.lock();
  if (!core) return;
  bool wake = false;
  {
    std::lock_guard lock(core->mutex);
    if (state_->cancelled || state_->resumed) return;
    state_->resumed = true;
    core->addedSincePoll = true;
    wake = core->claimWakeLocked();
  }
  if (wake) core->signal();
}

void FdWatch::suspend() {
  auto core = state_->core.lock();
  if (!core) return;
  std::lock_guard lock(core->mutex);
  state_->resumed = false;
}

void FdWatch::cancel() {
  auto core = state_->core.lock();
  if (!core) return;
  bool wake = false;
  {
    std::lock_guard lock(core->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    state_->resumed = false;
    std::erase(core->watches, state_);
    if (core->finished) return;
    core->jobs.push_back([state = state_] {
      if (state->cancelHandler) state->cancelHandler();
      state->handler = nullptr;
      state->cancelHandler = nullptr;
    });
    wake = core->claimWakeLocked();
  }
  if (wake) core->signal();
}

bool FdWatch::isResumed() const { return state_->resumed; }

bool FdWatch::isCancelled() const { return state_->cancelled; }

QueueTimer::QueueTimer(std::shared_ptr<QueueTimerState> state) : state_(std::move(state)) {}

QueueTimer::~QueueTimer() { cancel(); }

void QueueTimer::cancel() {
  auto core = state_->core.lock();
  if (!core) return;
  std::lock_guard lock(core->mutex);
  state_->cancelled = true;
  std::erase(core->timers, state_);
}

bool QueueTimer::isCancelled() const { return state_->cancelled; }

SerialQueue::SerialQueue(std::string label) : core_(std::make_shared<SerialQueueCore>()) {
  core_->label = std::move(label);
  core_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core_->wakeFd < 0) throw Error(std::string("eventfd failed: ") + std::strerror(errno));
  core_->thread = std::thread([core = core_] { core->run(); });
}

SerialQueue::~SerialQueue() {
  bool wake = false;
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    wake = core_->claimWakeLocked();
  }
  if (wake) core_->signal();
  if (isCurrent()) {
    // A pooled worker joins the thread once it ends, so that the pool's exit wait covers it.
    ThreadPool::shared().post(
        [thread = std::make_shared<std::thread>(std::move(core_->thread))] { thread->join(); });
  } else {
    core_->thread.join();
  }
}

const std::string& SerialQueue::label() const { return core_->label; }

void SerialQueue::async(std::function<void()> job) { core_->enqueue(std::move(job)); }

void SerialQueue::pauseBeforeNextPoll(Clock::duration pause) {
  assertCurrent();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count();
  core_->pauseAsked = std::max<std::int64_t>(core_->pauseAsked, ns);
}

bool SerialQueue::isCurrent() const { return detail::currentCore == core_.get(); }

void SerialQueue::assertCurrent() const {
  if (isCurrent()) return;
  std::fprintf(stderr, "cvl: operation of queue %s called off the queue\n", core_->label.c_str());
  std::abort();
}

void SerialQueue::runAndWait(const std::function<void()>& job) {
  std::binary_semaphore done(0);
  core_->enqueue([&job, &done] {
    job();
    done.release();
  });
  done.acquire();
}

void SerialQueue::runInPlaceAndWait(const std::function<void()>& job, bool waitsOutLoan) {
  if (!runInPlace(job, waitsOutLoan)) runAndWait(job);
}

bool SerialQueue::runInPlace(const std::function<void()>& job, bool waitsOutLoan) {
  // Held here: the job may drop the queue's last owner.
  const auto core = core_;
  {
    std::unique_lock lock(core->mutex);
    if (waitsOutLoan) {
      core->returned.wait(lock, [&core] {
        return !core->lent || core->serving || !core->jobs.empty() || core->stopping || core->finished;
      });
    }
    if (core->serving || core->lent || !core->jobs.empty() || core->stopping || core->finished) return false;
    core->lent = true;
  }
  struct Return {
    const std::shared_ptr<SerialQueueCore>& core;
    const SerialQueueCore* previous;
    ~Return() {
      detail::currentCore = previous;
      {
        std::lock_guard lock(core->mutex);
        core->lent = false;
      }
      core->returned.notify_all();
    }
  } giveBack{core, detail::currentCore};
  detail::currentCore = core.get();
  job();
  return true;
}

std::unique_ptr<FdWatch> SerialQueue::watch(int fd, Interest interest, std::function<void()> handler,
                                            std::function<void()> cancelHandler) {
  auto state = std::make_shared<FdWatchState>();
  state->core = core_;
  state->fd = fd;
  state->events = interest == Interest::read ? POLLIN : interest == Interest::write ? POLLOUT : POLLRDHUP;
  state->handler = std::move(handler);
  state->cancelHandler = std::move(cancelHandler);
  {
    std::lock_guard lock(core_->mutex);
    core_->watches.push_back(state);
  }
  return std::unique_ptr<FdWatch>(new FdWatch(std::move(state)));
}

std::unique_ptr<QueueTimer> SerialQueue::startTimer(Clock::duration interval, Clock::duration leeway,
                                                    std::function<void()> handler) {
  if (interval <= Clock::duration::zero()) throw Error("timer interval must be positive");
  auto state = std::make_shared<QueueTimerState>();
  state->core = core_;
  state->interval = interval;
  state->leeway = std::max(leeway, Clock::duration::zero());
  state->handler = std::move(handler);
  bool wake = false;
  {
    std::lock_guard lock(core_->mutex);
    state->deadline = Clock::now() + interval;
    core_->timers.push_back(state);
    core_->addedSincePoll = true;
    wake = core_->claimWakeLocked();
  }
  if (wake) core_->signal();
  return std::unique_ptr<QueueTimer>(new QueueTimer(std::move(state)));
}

}  // namespace cvl
