#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Feeds the output that every terminal bridge of one main executor has read, one job per turn
// of the event loop. A turn feeds at most `turnBudgetBytes` in all, split between the sources
// that wait, and at most `sliceBytes` from one source: so sixteen flooding terminals cost the
// main thread no more per turn than one. Turns stay short because while flooding shells keep every
// CPU busy, the main thread waits for a CPU about in proportion to the time it has just run. Once
// a turn has spent `turnTimeBudget`, the sources not yet served wait for the next one (the first
// source of a turn is always served). Prioritised
// sources (the focused terminal, one that was just typed into) are fed first and in full; the
// others take turns, starting after the last one served. Each source's output keeps its order;
// what waits stays with its source, never dropped. The others' feeding takes at most
// `backgroundBudget` of every `backgroundFrame` while several of them wait: once a frame's share is
// spent and only they wait, the next turn waits for the next frame, so that the main thread goes
// idle in between instead of being busy for as long as background terminals flood (which the
// kernel answers by making it wait for a CPU whenever it is preempted). A prioritised source that
// queues meanwhile is fed at once.
class TerminalFeedScheduler : public std::enable_shared_from_this<TerminalFeedScheduler> {
 public:
  static constexpr std::size_t sliceBytes = 32768;
  static constexpr std::size_t turnBudgetBytes = sliceBytes;
  // A source never gets less than this in a turn it is served, so that feeds stay worth their cost.
  static constexpr std::size_t smallestShareBytes = 4096;
  static constexpr std::chrono::microseconds turnTimeBudget{2000};
  static constexpr std::chrono::microseconds backgroundFrame{16000};
  static constexpr std::chrono::microseconds backgroundBudget{4000};

  // One source's output read but not yet fed, shared between its reader thread and the main thread.
  // The reader adds to `pending` under `mutex` and then calls enqueue().
  struct Source {
    virtual ~Source() = default;
    enum class Consumer { taking, stopped, gone };
    // On the main thread, before each slice: whether output is still taken, and whether the consumer
    // is gone for good.
    virtual Consumer consumer() = 0;
    virtual void consume(ByteView bytes) = 0;
    // Under `mutex`: whether the reader waiting on `changed` could go on now. The main thread wakes
    // it only then, so that a reader held at its read-ahead bound is not woken by every slice.
    virtual bool readerMayGoOn() const { return true; }

    std::mutex mutex;
    std::condition_variable_any changed;
    Bytes pending;
    std::size_t pendingFrom = 0;  // the bytes before it were fed
    // Queued with the scheduler; served once at least since it was queued.
    bool queued = false;
    bool served = false;
    // Nothing will take the output any more (the consumer is gone or the executor closed).
    bool gone = false;
    // Fed first and in full: the focused terminal, and one typed into since its last feed.
    std::atomic<bool> prioritized = false;
    std::atomic<bool> inputSent = false;
    // Set by the scheduler each turn: several background sources wait, so feeding is paced.
    std::atomic<bool> crowded = false;

    std::size_t unfed() const { return pending.size() - pendingFrom; }
    bool first() const { return prioritized || inputSent; }
  };

  // The scheduler of `executor`, shared by every bridge that posts to it.
  static std::shared_ptr<TerminalFeedScheduler> forExecutor(const std::shared_ptr<Executor>& executor);

  // From the reader thread, after it added output to `source`: queues it for the next turn.
  void enqueue(const std::shared_ptr<Source>& source);

  ~TerminalFeedScheduler();
  TerminalFeedScheduler(const TerminalFeedScheduler&) = delete;
  TerminalFeedScheduler& operator=(const TerminalFeedScheduler&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  struct TurnJob;
  struct Pacer;
  explicit TerminalFeedScheduler(std::shared_ptr<Executor> executor);
  void postTurn();
  // Main thread: the pacer posts the next turn at `when`, unless a prioritised source came first.
  void deferTurn(Clock::time_point when);
  // From the pacer: posts the deferred turn, if it is still deferred.
  void resumeDeferred();
  void runTurn();
  // The job was dropped unrun: nothing will feed the queued sources.
  void abandon();
  // Feeds at most `most` bytes of `source`; returns how many.
  static std::size_t feedSlice(Source& source, std::size_t most);

  // Weak: a turn queued on the executor holds this scheduler, which must not keep the executor alive.
  std::weak_ptr<Executor> executor_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Source>> queue_;  // in the order they take turns
  bool turnPosted_ = false;
  // The next turn waits for the next background frame.
  bool deferred_ = false;
  std::shared_ptr<Pacer> pacer_;
  bool pacerStarted_ = false;  // main thread only
  // Main thread only: the current background frame and the feeding time spent on others in it.
  Clock::time_point frameStart_{};
  Clock::duration backgroundSpent_{};
};

}  // namespace cvl
