#include "CVLTerminal/Session/TerminalFeedScheduler.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace cvl {

// One turn's job. When the executor drops it without running it (closed at exit), the queued
// readers are told that nothing will take their output any more, so that none waits forever.
struct TerminalFeedScheduler::TurnJob {
  explicit TurnJob(std::shared_ptr<TerminalFeedScheduler> scheduler) : scheduler(std::move(scheduler)) {}
  TurnJob(const TurnJob&) = delete;
  TurnJob& operator=(const TurnJob&) = delete;
  ~TurnJob() {
    if (!ran) scheduler->abandon();
  }
  std::shared_ptr<TerminalFeedScheduler> scheduler;
  bool ran = false;
};

std::shared_ptr<TerminalFeedScheduler> TerminalFeedScheduler::forExecutor(const std::shared_ptr<Executor>& executor) {
  static std::mutex mutex;
  static std::map<Executor*, std::weak_ptr<TerminalFeedScheduler>> schedulers;
  std::lock_guard lock(mutex);
  std::erase_if(schedulers, [](const auto& entry) { return entry.second.expired(); });
  auto& entry = schedulers[executor.get()];
  auto scheduler = entry.lock();
  if (!scheduler) {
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
    post = !turnPosted_;
    turnPosted_ = true;
  }
  if (post) postTurn();
}

void TerminalFeedScheduler::postTurn() {
  auto job = std::make_shared<TurnJob>(shared_from_this());
  executor_->post([job = std::move(job)] {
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

std::size_t TerminalFeedScheduler::feedSlice(Source& source, std::size_t most) {
  const auto consumer = source.consumer();
  const bool taking = consumer == Source::Consumer::taking;
  Bytes slice;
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
      source.pending.erase(source.pending.begin(),
                           source.pending.begin() + static_cast<std::ptrdiff_t>(source.pendingFrom));
      source.pendingFrom = 0;
    }
  }
  source.changed.notify_all();
  source.inputSent = false;
  if (taking) source.consume(slice);
  {
    std::lock_guard lock(source.mutex);
    if (!taking || source.unfed() == 0) source.queued = false;
    if (consumer == Source::Consumer::gone) source.gone = true;
  }
  source.changed.notify_all();
  return slice.size();
}

void TerminalFeedScheduler::runTurn() {
  std::vector<std::shared_ptr<Source>> order;
  {
    std::lock_guard lock(mutex_);
    order = queue_;
  }
  std::stable_partition(order.begin(), order.end(),
                        [](const auto& source) { return source->prioritized || source->inputSent; });
  std::size_t budget = turnBudgetBytes;
  const std::size_t share = std::max(smallestShareBytes, turnBudgetBytes / std::max<std::size_t>(1, order.size()));
  std::vector<Source*> served;
  const auto started = std::chrono::steady_clock::now();
  for (const auto& source : order) {
    const bool first = source->prioritized || source->inputSent;
    if (!first && (budget == 0 || std::chrono::steady_clock::now() - started >= turnTimeBudget)) break;
    const std::size_t fed = feedSlice(*source, first ? sliceBytes : std::min({sliceBytes, share, budget}));
    budget -= std::min(budget, fed);
    served.push_back(source.get());
  }
  // Sources served this turn go behind the ones still waiting for theirs; drained ones leave.
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Source>> waiting;
    std::vector<std::shared_ptr<Source>> behind;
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
  }
  // The rest waits for the next turn, so that the event loop handles paints and input in between.
  if (again) postTurn();
}

}  // namespace cvl
