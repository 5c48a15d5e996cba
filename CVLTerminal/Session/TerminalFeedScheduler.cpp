/*
 * Shares the main thread between terminals that have output waiting. Reader threads queue a source
 * with enqueue(), which posts a job to the executor; runTurn() then copies the queue, feeds slices
 * through feedSlice() and rebuilds the queue with the served sources at the back. While sources
 * stay queued, the turn posts its successor or leaves that to the pacer thread, so one flag
 * records that a turn is owed. The scheduler's mutex guards the queue and the turn flags, and each
 * source's own mutex guards its bytes; code that needs both takes the scheduler's first.
 */
#include "CVLTerminal/Session/TerminalFeedScheduler.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "CVLTerminal/Session/PumpThreadPriority.h"

namespace cvl {

// One turn's job. When the executor drops it without running it (closed at exit), the queued
// readers are told that nothing will take their output any more, so that none waits forever.
struct TerminalFeedScheduler::TurnJob {
  explicit TurnJob(std::shared_ptr<TerminalFeedScheduler> scheduler) : scheduler(std::move(scheduler)) {}
  TurnJob(const TurnJob&) = delete;
  TurnJob& operator=(const TurnJob&) = delete;
  // The posted closure may be copied, so the copies share one job through a shared_ptr; this runs
  // when the last of them goes, and `ran` tells a finished turn from a dropped one.
  ~TurnJob() {
    if (!ran) scheduler->abandon();
  }
  std::shared_ptr<TerminalFeedScheduler> scheduler;
  bool ran = false;
};

// Posts a deferred turn when its frame begins. Its thread holds the scheduler weakly and ends
// once the scheduler is gone.
struct TerminalFeedScheduler::Pacer {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Clock::time_point> due;
  bool stopped = false;

  void schedule(Clock::time_point when) {
    {
      std::lock_guard lock(mutex);
      due = when;
    }
    changed.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
  }
  static void run(std::shared_ptr<Pacer> pacer, std::weak_ptr<TerminalFeedScheduler> scheduler) {
    namePumpThread("terminal-pace");
    // It only paces background output.
    setPumpThreadUrgent(false);
    std::unique_lock lock(pacer->mutex);
    for (;;) {
      pacer->changed.wait(lock, [&] { return pacer->stopped || pacer->due; });
      if (pacer->stopped) return;
      const auto when = *pacer->due;
      // True means stopped or rescheduled while waiting, so the loop starts over with the new
      // time; false means that `when` was reached with `due` unchanged.
      if (pacer->changed.wait_until(lock, when, [&] { return pacer->stopped || pacer->due != when; })) continue;
      pacer->due.reset();
      // Released before the scheduler is touched: `alive` may turn out to be its last owner, and
      // the destructor's stop() takes this same mutex.
      lock.unlock();
      if (auto alive = scheduler.lock()) alive->resumeDeferred();
      lock.lock();
    }
  }
};

TerminalFeedScheduler::TerminalFeedScheduler(std::shared_ptr<Executor> executor)
    : executor_(std::move(executor)), pacer_(std::make_shared<Pacer>()) {}

TerminalFeedScheduler::~TerminalFeedScheduler() { pacer_->stop(); }

std::shared_ptr<TerminalFeedScheduler> TerminalFeedScheduler::forExecutor(const std::shared_ptr<Executor>& executor) {
  static std::mutex mutex;
  static std::map<Executor*, std::weak_ptr<TerminalFeedScheduler>> schedulers;
  std::lock_guard lock(mutex);
  std::erase_if(schedulers, [](const auto& entry) { return entry.second.expired(); });
  auto& entry = schedulers[executor.get()];
  auto scheduler = entry.lock();
  // The map is keyed by address, and a new executor can get the address of a destroyed one;
  // comparing the owner keeps it from inheriting that one's scheduler.
  if (!scheduler || scheduler->executor_.lock() != executor) {
    scheduler = std::shared_ptr<TerminalFeedScheduler>(new TerminalFeedScheduler(executor));
    entry = scheduler;
  }
  return scheduler;
}

void TerminalFeedScheduler::enqueue(const std::shared_ptr<Source>& source) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (std::find(queue_.begin(), queue_.end(), source) == queue_.end()) queue_.push_back(source);
    // A posted turn will pick the source up by itself, so a second job is needed only when that
    // turn is deferred and this source must not wait for it. Clearing `deferred_` then makes the
    // pacer's later resumeDeferred() do nothing.
    post = !turnPosted_ || (deferred_ && source->first());
    turnPosted_ = true;
    if (post) deferred_ = false;
  }
  if (post) postTurn();
}

void TerminalFeedScheduler::deferTurn(Clock::time_point when) {
  if (!pacerStarted_) {
    pacerStarted_ = true;
    // Started at the first deferral. The detached thread shares ownership of the pacer, which
    // therefore outlives the scheduler until the thread has seen `stopped`.
    std::thread(Pacer::run, pacer_, weak_from_this()).detach();
  }
  pacer_->schedule(when);
}

void TerminalFeedScheduler::resumeDeferred() {
  {
    std::lock_guard lock(mutex_);
    if (!deferred_) return;
    deferred_ = false;
  }
  postTurn();
}

// Call it without `mutex_` held: if the job is dropped at once, its destructor runs abandon(),
// which locks that mutex.
void TerminalFeedScheduler::postTurn() {
  auto job = std::make_shared<TurnJob>(shared_from_this());
  const auto executor = executor_.lock();
  if (!executor) return;  // the job is dropped unrun, which abandons the queue
  executor->post([job = std::move(job)] {
    job->ran = true;
    job->scheduler->runTurn();
  });
}

void TerminalFeedScheduler::abandon() {
  std::vector<std::shared_ptr<Source>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    turnPosted_ = false;
    deferred_ = false;
  }
  for (const auto& source : dropped) {
    {
      std::lock_guard lock(source->mutex);
      source->queued = false;
      source->gone = true;
    }
    source->changed.notify_all();
  }
}

// Copies the slice out under the source's lock but consumes it unlocked, so the reader can go on
// adding output meanwhile. A consumer that is not taking gets an empty slice, and its pending
// bytes stay.
std::size_t TerminalFeedScheduler::feedSlice(Source& source, std::size_t most) {
  const auto consumer = source.consumer();
  const bool taking = consumer == Source::Consumer::taking;
  Bytes slice;
  bool wake = false;
  {
    std::lock_guard lock(source.mutex);
    source.served = true;
    const auto from = source.pending.begin() + static_cast<std::ptrdiff_t>(source.pendingFrom);
    const std::size_t size = taking ? std::min(most, source.unfed()) : 0;
    slice.assign(from, from + static_cast<std::ptrdiff_t>(size));
    source.pendingFrom += size;
    if (source.pendingFrom == source.pending.size()) {
      source.pending.clear();
      source.pendingFrom = 0;
    } else if (source.pendingFrom >= source.pending.size() / 2) {
      // Fed bytes are erased only once they make up half the buffer, which keeps the moving of the
      // rest cheap. With 100000 pending, a first slice of 32768 just advances the offset; the
      // second reaches 65536, so the remaining 34464 move to the front.
      source.pending.erase(source.pending.begin(),
                           source.pending.begin() + static_cast<std::ptrdiff_t>(source.pendingFrom));
      source.pendingFrom = 0;
    }
    wake = source.readerMayGoOn();
  }
  if (wake) source.changed.notify_all();
  source.inputSent = false;
  if (taking) source.consume(slice);
  {
    std::lock_guard lock(source.mutex);
    const bool wasQueued = source.queued;
    // Checked again under the lock because the reader may have added bytes during consume(); the
    // source then stays queued.
    if (!taking || source.unfed() == 0) source.queued = false;
    if (consumer == Source::Consumer::gone) source.gone = true;
    wake = source.gone || wasQueued != source.queued || (!wake && source.readerMayGoOn());
  }
  if (wake) source.changed.notify_all();
  return slice.size();
}

void TerminalFeedScheduler::runTurn() {
  std::vector<std::shared_ptr<Source>> order;
  {
    std::lock_guard lock(mutex_);
    order = queue_;
  }
  std::stable_partition(order.begin(), order.end(), [](const auto& source) { return source->first(); });
  std::size_t budget = turnBudgetBytes;
  // Four sources get 8192 bytes each; sixteen would get 2048, which is raised to 4096, so the
  // budget covers eight of them in one turn. The inner max avoids dividing by zero on an empty
  // queue.
  const std::size_t share = std::max(smallestShareBytes, turnBudgetBytes / std::max<std::size_t>(1, order.size()));
  std::vector<Source*> served;
  const auto started = Clock::now();
  if (started - frameStart_ >= backgroundFrame) {
    frameStart_ = started;
    backgroundSpent_ = {};
  }
  // Background terminals are paced only while several of them compete: a lone one (a flood in a
  // window without focus) is held back by the turn's budgets alone.
  const bool paced =
      std::count_if(order.begin(), order.end(), [](const auto& source) { return !source->first(); }) > 1;
  for (const auto& source : order) source->crowded = paced;
  for (const auto& source : order) {
    const bool first = source->first();
    const auto sliceStart = Clock::now();
    if (!first && (budget == 0 || sliceStart - started >= turnTimeBudget ||
                   (paced && backgroundSpent_ >= backgroundBudget)))
      break;
    const std::size_t fed = feedSlice(*source, first ? sliceBytes : std::min({sliceBytes, share, budget}));
    // Prioritised sources are fed even with the budget used up, so the subtraction is capped to
    // keep the unsigned value from wrapping.
    budget -= std::min(budget, fed);
    if (!first) backgroundSpent_ += Clock::now() - sliceStart;
    served.push_back(source.get());
  }
  // Sources served this turn go behind the ones still waiting for theirs; drained ones leave.
  bool again = false;
  bool defer = false;
  {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Source>> waiting;
    std::vector<std::shared_ptr<Source>> behind;
    // Walks the live queue, not the copy, since sources may have been added during feeding. With
    // A, B, C and D queued and A and B served, the next order is C, D, A, B.
    for (auto& source : queue_) {
      bool stays = false;
      {
        std::lock_guard sourceLock(source->mutex);
        stays = source->queued;
      }
      if (!stays || std::find(waiting.begin(), waiting.end(), source) != waiting.end() ||
          std::find(behind.begin(), behind.end(), source) != behind.end())
        continue;
      const bool wasServed = std::find(served.begin(), served.end(), source.get()) != served.end();
      (wasServed ? behind : waiting).push_back(std::move(source));
    }
    waiting.insert(waiting.end(), behind.begin(), behind.end());
    queue_ = std::move(waiting);
    again = !queue_.empty();
    turnPosted_ = again;
    defer = again && paced && backgroundSpent_ >= backgroundBudget &&
            std::none_of(queue_.begin(), queue_.end(), [](const auto& source) { return source->first(); });
    deferred_ = defer;
  }
  // The rest waits for the next turn, so that the event loop handles paints and input in between;
  // only background output waits for the next frame once this one's share is spent.
  if (defer) {
    // The turn falls exactly where runTurn() starts a new frame and resets the time spent.
    deferTurn(frameStart_ + backgroundFrame);
  } else if (again) {
    postTurn();
  }
}

}  // namespace cvl
