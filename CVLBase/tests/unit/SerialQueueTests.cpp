#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLBase/Core/Error.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;

// Generous bound for waits that should end almost at once; tests assert on outcomes only.
constexpr auto patience = 20s;

// A counter that tests can wait on.
class Counter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++value_;
    changed_.notify_all();
  }
  int value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  bool waitFor(int target) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return value_ >= target; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error("socketpair");
  }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void send(int side = 1) const { ASSERT_EQ(::write(fds[side], "x", 1), 1); }
  void drain(int side = 0) const {
    char buffer[4096];
    while (::read(fds[side], buffer, sizeof buffer) > 0) {
    }
  }
};

// Proves that the queue has polled since the call: a second, resumed watch is made
// readable and the test waits for its handler.
class PollSentinel {
 public:
  explicit PollSentinel(SerialQueue& queue)
      : watch_(queue.watch(pair_.fds[0], SerialQueue::Interest::read, [this] {
          pair_.drain();
          fired_.add();
        })) {
    watch_->resume();
  }
  bool waitForPoll() {
    const int before = fired_.value();
    pair_.send();
    return fired_.waitFor(before + 1);
  }

 private:
  SocketPair pair_;
  Counter fired_;
  std::unique_ptr<FdWatch> watch_;
};

std::string threadName(SerialQueue& queue) {
  return queue.sync([] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    return std::string(buffer);
  });
}

TEST(SerialQueue, RunsJobsInOrderPerSubmitterAcrossThreads) {
  SerialQueue queue("test.order");
  constexpr int threads = 4;
  constexpr int perThread = 500;
  std::vector<std::vector<int>> seen(threads);
  std::vector<std::thread> submitters;
  for (int t = 0; t < threads; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) queue.async([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& submitter : submitters) submitter.join();
  queue.sync([] {});
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(perThread));
    for (int i = 0; i < perThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(SerialQueue, SyncReturnsTheValueAndRethrows) {
  SerialQueue queue("test.sync");
  EXPECT_EQ(queue.sync([] { return 42; }), 42);
  EXPECT_THROW(queue.sync([]() -> int { throw std::logic_error("boom"); }), std::logic_error);
  EXPECT_EQ(queue.sync([] { return std::make_unique<int>(7); }).operator*(), 7);
}

TEST(SerialQueue, SyncFromTheQueueRunsInline) {
  SerialQueue queue("test.inline");
  std::vector<std::string> steps;
  std::latch done(1);
  queue.async([&] {
    steps.push_back("async");
    EXPECT_EQ(queue.sync([&] {
      steps.push_back("sync");
      return queue.sync([&] { return queue.isCurrent(); });
    }),
              true);
    steps.push_back("after");
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(steps, (std::vector<std::string>{"async", "sync", "after"}));
}

TEST(SerialQueue, KnowsItsThreadAndNamesIt) {
  SerialQueue queue("com.corvelssh.CorvelSSH.ssh.example.org:22");
  SerialQueue other("test.other");
  EXPECT_EQ(queue.label(), "com.corvelssh.CorvelSSH.ssh.example.org:22");
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_TRUE(queue.sync([&] { return queue.isCurrent() && !other.isCurrent(); }));
  EXPECT_EQ(threadName(queue), "com.corvelssh.C");
}

TEST(SerialQueue, ThreadNameNeverSplitsACharacter) {
  SerialQueue queue("abcdefghijklmn\xC3\xA9z");  // the 2-byte é straddles the limit
  EXPECT_EQ(threadName(queue), "abcdefghijklmn");
}

TEST(SerialQueue, ReadWatchFiresOnlyWhenDataArrivesAndWhileResumed) {
  SerialQueue queue("test.read");
  PollSentinel sentinel(queue);
  SocketPair pair;
  Counter fired;
  auto watch = queue.watch(pair.fds[0], SerialQueue::Interest::read, [&] {
    EXPECT_TRUE(queue.isCurrent());
    pair.drain();
    fired.add();
  });
  EXPECT_FALSE(watch->isResumed());

  watch->resume();
  ASSERT_TRUE(sentinel.waitForPoll());
  EXPECT_EQ(fired.value(), 0);

  pair.send();
  ASSERT_TRUE(fired.waitFor(1));

  watch->suspend();
  pair.send();
  ASSERT_TRUE(sentinel.waitForPoll());
  EXPECT_EQ(fired.value(), 1);

  watch->resume();
  ASSERT_TRUE(fired.waitFor(2));
  ASSERT_TRUE(sentinel.waitForPoll());
  EXPECT_EQ(fired.value(), 2);
}

TEST(SerialQueue, WriteWatchIsSeparateFromReadInterest) {
  SerialQueue queue("test.write");
  PollSentinel sentinel(queue);
  SocketPair pair;
  Counter reads;
  Counter writes;
  std::unique_ptr<FdWatch> writeWatch;
  auto readWatch = queue.watch(pair.fds[0], SerialQueue::Interest::read, [&] {
    pair.drain();
    reads.add();
  });
  // Disarms itself on each event, as a writer waiting for room does.
  writeWatch = queue.watch(pair.fds[0], SerialQueue::Interest::write, [&] {
    writeWatch->suspend();
    writes.add();
  });
  readWatch->resume();
  writeWatch->resume();
  ASSERT_TRUE(writes.waitFor(1));
  ASSERT_TRUE(sentinel.waitForPoll());
  EXPECT_EQ(writes.value(), 1);
  EXPECT_EQ(reads.value(), 0);

  // Fill the socket so that it is no longer writable.
  queue.sync([&] {
    const std::string block(65536, 'y');
    while (::write(pair.fds[0], block.data(), block.size()) > 0) {
    }
    writeWatch->resume();
  });
  ASSERT_TRUE(sentinel.waitForPoll());
  EXPECT_EQ(writes.value(), 1);

  pair.drain(1);
  ASSERT_TRUE(writes.waitFor(2));
  EXPECT_EQ(reads.value(), 0);
}

TEST(SerialQueue, CancelRunsTheCancelHandlerOnceAndStopsEvents) {
  SerialQueue queue("test.cancel");
  PollSentinel sentinel(queue);
  SocketPair pair;
  Counter fired;
  Counter cancelled;
  auto watch = queue.watch(
      pair.fds[0], SerialQueue::Interest::read, [&] { fired.add(); },
      [&] {
        EXPECT_TRUE(queue.isCurrent());
        cancelled.add();
      });
  watch->resume();
  queue.sync([&] { watch->cancel(); });
  EXPECT_TRUE(watch->isCancelled());
  watch->resume();
  pair.send();
  ASSERT_TRUE(sentinel.waitForPoll());
  watch->cancel();
  watch.reset();
  queue.sync([] {});
  EXPECT_EQ(fired.value(), 0);
  EXPECT_EQ(cancelled.value(), 1);
}

TEST(SerialQueue, DestroyingAWatchCancelsIt) {
  SerialQueue queue("test.destroy");
  SocketPair pair;
  Counter cancelled;
  auto watch = queue.watch(
      pair.fds[0], SerialQueue::Interest::write, [] {}, [&] { cancelled.add(); });
  watch.reset();
  ASSERT_TRUE(cancelled.waitFor(1));
}

TEST(SerialQueue, TimerRepeatsUntilCancelled) {
  SerialQueue queue("test.timer");
  Counter ticks;
  Counter sentinelTicks;
  std::unique_ptr<QueueTimer> timer;
  queue.sync([&] {
    timer = queue.startTimer(1ms, 100us, [&] {
      EXPECT_TRUE(queue.isCurrent());
      ticks.add();
      if (ticks.value() == 3) timer->cancel();
    });
  });
  ASSERT_TRUE(ticks.waitFor(3));
  // A second timer keeps ticking, so the loop has had every chance to fire the first.
  auto sentinel = queue.startTimer(1ms, 0ms, [&] { sentinelTicks.add(); });
  ASSERT_TRUE(sentinelTicks.waitFor(5));
  EXPECT_EQ(ticks.value(), 3);
  EXPECT_TRUE(timer->isCancelled());
}

TEST(SerialQueue, TimersAndJobsInterleave) {
  SerialQueue queue("test.interleave");
  Counter ticks;
  auto timer = queue.startTimer(1ms, 1ms, [&] { ticks.add(); });
  // A queue kept busy with jobs still serves its timers.
  std::atomic<bool> stop = false;
  std::function<void()> busy = [&] {
    if (!stop) queue.async(busy);
  };
  queue.async(busy);
  EXPECT_TRUE(ticks.waitFor(3));
  stop = true;
  timer.reset();
  queue.sync([] {});
}

TEST(SerialQueue, RejectsANonPositiveInterval) {
  SerialQueue queue("test.interval");
  EXPECT_THROW(queue.startTimer(0ms, 0ms, [] {}), Error);
}

TEST(SerialQueue, StaysConsistentUnderConcurrentCallsAndToggles) {
  SerialQueue queue("test.stress");
  SocketPair pair;
  pair.send();  // stays readable: the watch fires whenever it is resumed
  int jobs = 0;
  auto watch = queue.watch(pair.fds[0], SerialQueue::Interest::read, [] {});
  auto timer = queue.startTimer(std::chrono::microseconds(200), {}, [&] { ++jobs; });
  std::atomic<bool> done = false;
  std::thread toggler([&] {
    while (!done) {
      watch->resume();
      watch->suspend();
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) queue.sync([&] { ++jobs; });
    });
  }
  for (auto& caller : callers) caller.join();
  done = true;
  toggler.join();
  timer->cancel();
  const int settled = queue.sync([&] {
    watch->suspend();
    return jobs;
  });
  EXPECT_GE(settled, 4 * 300);
  EXPECT_EQ(queue.sync([&] { return jobs; }), settled);
}

TEST(SerialQueue, DestructionDrainsJobsThenCancelsWatches) {
  std::vector<std::string> steps;
  SocketPair pair;
  std::unique_ptr<FdWatch> watch;
  std::unique_ptr<QueueTimer> timer;
  {
    SerialQueue queue("test.drain");
    watch = queue.watch(
        pair.fds[0], SerialQueue::Interest::read, [&] { steps.push_back("event"); },
        [&] { steps.push_back("cancelled"); });
    timer = queue.startTimer(1h, 0ms, [&] { steps.push_back("tick"); });
    std::latch hold(1);
    queue.async([&] { hold.wait(); });
    for (int i = 0; i < 3; ++i) {
      queue.async([&, i] {
        steps.push_back("job" + std::to_string(i));
        if (i == 2) queue.async([&] { steps.push_back("queued by a job"); });
      });
    }
    watch->resume();
    hold.count_down();
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"job0", "job1", "job2", "queued by a job", "cancelled"}));
  EXPECT_TRUE(watch->isCancelled());
  EXPECT_TRUE(timer->isCancelled());
}

TEST(SerialQueue, CanBeDestroyedByItsOwnJob) {
  auto queue = std::make_unique<SerialQueue>("test.self");
  std::latch finished(1);
  std::atomic<bool> laterJobRan = false;
  std::atomic<int> events = 0;
  SocketPair pair;
  auto watch = queue->watch(
      pair.fds[0], SerialQueue::Interest::read, [&] { ++events; }, [&] { finished.count_down(); });
  watch->resume();
  queue->async([&] {
    queue->async([&] { laterJobRan = true; });
    queue.reset();
    // Destruction has begun: the watch must not fire, though it is resumed and readable.
    pair.send();
  });
  finished.wait();
  EXPECT_TRUE(laterJobRan);
  EXPECT_EQ(events, 0);
}

std::atomic<bool> selfDestroyedQueueEnded = false;

// As a library's per-thread clean-up does (OpenSSL's frees the thread's random generator), a key
// destructor runs when the queue's thread ends; that must be before the earlier exit handlers.
TEST(SerialQueueDeathTest, AQueueDestroyedByItsOwnJobEndsBeforeEarlierExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          if (!selfDestroyedQueueEnded) std::_Exit(3);
        });
        pthread_key_t key;
        pthread_key_create(&key, [](void*) { selfDestroyedQueueEnded = true; });
        auto queue = std::make_unique<SerialQueue>("test.exit");
        std::latch destroyed(1);
        queue->async([key] { pthread_setspecific(key, &selfDestroyedQueueEnded); });
        queue->async([&] {
          // The thread still has work when the process exits.
          queue->async([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
          queue.reset();
          destroyed.count_down();
        });
        destroyed.wait();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Calls syncInPlace until the queue, once idle, lends itself to the caller; true when `body`
// then ran on the calling thread.
template <class F>
bool syncInPlaceOnCaller(SerialQueue& queue, F body) {
  const auto caller = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (queue.syncInPlace([&] {
          if (std::this_thread::get_id() != caller) return false;
          body();
          return true;
        })) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(SerialQueue, SyncInPlaceRunsOnTheIdleQueueOrOnItsThreadAndRethrows) {
  SerialQueue queue("test.inplace");
  EXPECT_EQ(queue.syncInPlace([] { return 42; }), 42);
  EXPECT_THROW(queue.syncInPlace([]() -> int { throw std::logic_error("boom"); }), std::logic_error);
  bool current = false;
  ASSERT_TRUE(syncInPlaceOnCaller(queue, [&] { current = queue.isCurrent(); }));
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
  // Busy with a job, the queue runs the call itself, after that job. The job is let go from
  // another thread, so the call may come once the queue is idle again and run in place; it is
  // tried again until the queue was busy when it came.
  const auto caller = std::this_thread::get_id();
  bool onQueueThread = false;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!onQueueThread && std::chrono::steady_clock::now() < deadline) {
    std::latch release(1);
    std::vector<std::string> steps;
    queue.async([&] {
      release.wait();
      steps.push_back("job");
    });
    std::thread unblock([&] {
      std::this_thread::sleep_for(1ms);
      release.count_down();
    });
    onQueueThread = queue.syncInPlace([&] {
      steps.push_back("in place");
      return std::this_thread::get_id() != caller && queue.isCurrent();
    });
    unblock.join();
    EXPECT_EQ(steps, (std::vector<std::string>{"job", "in place"}));
  }
  EXPECT_TRUE(onQueueThread);
}

TEST(SerialQueue, SyncInPlaceHoldsOffJobsAndWatchesUntilItReturns) {
  SerialQueue queue("test.inplace.exclusive");
  SocketPair pair;
  std::atomic<bool> inside = false;
  std::atomic<bool> overlapped = false;
  Counter events;
  std::vector<int> order;
  auto watch = queue.watch(pair.fds[0], SerialQueue::Interest::read, [&] {
    overlapped = overlapped || inside;
    pair.drain();
    events.add();
  });
  watch->resume();
  ASSERT_TRUE(syncInPlaceOnCaller(queue, [&] {
    inside = true;
    pair.send();
    for (int i = 0; i < 3; ++i) {
      queue.async([&, i] {
        overlapped = overlapped || inside;
        order.push_back(i);
        events.add();
      });
    }
    std::this_thread::sleep_for(20ms);  // room for a wrongly served event to show
    inside = false;
  }));
  ASSERT_TRUE(events.waitFor(4));
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A call that finds the queue lent waits for the loan to end, then runs on the caller's thread
// rather than waking the queue's.
TEST(SerialQueue, SyncInPlaceAfterLoanRunsOnTheCallerOnceTheQueueIsGivenBack) {
  SerialQueue queue("test.inplace.loan");
  EXPECT_EQ(queue.syncInPlaceAfterLoan([] { return 7; }), 7);
  EXPECT_THROW(queue.syncInPlaceAfterLoan([]() -> int { throw std::logic_error("boom"); }), std::logic_error);
  std::atomic<bool> lent = false;
  bool ranDuringLoan = true, ranOnCaller = false, wasCurrent = false;
  std::thread other;
  ASSERT_TRUE(syncInPlaceOnCaller(queue, [&] {
    lent = true;
    other = std::thread([&] {
      const auto caller = std::this_thread::get_id();
      queue.syncInPlaceAfterLoan([&] {
        ranDuringLoan = lent;
        ranOnCaller = std::this_thread::get_id() == caller;
        wasCurrent = queue.isCurrent();
      });
    });
    std::this_thread::sleep_for(20ms);  // room for the other thread to find the queue lent
    lent = false;
  }));
  other.join();
  EXPECT_FALSE(ranDuringLoan);
  EXPECT_TRUE(ranOnCaller);
  EXPECT_TRUE(wasCurrent);
}

// Never blocks: busy, lent or its own, the queue is not tried; two queues may try each other.
TEST(SerialQueue, TryInPlaceRunsOnlyOnAnIdleQueue) {
  SerialQueue first("test.try.first"), second("test.try.second");
  const auto caller = std::this_thread::get_id();
  bool ranHere = false;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ranHere && std::chrono::steady_clock::now() < deadline) {
    if (!first.tryInPlace([&] { ranHere = std::this_thread::get_id() == caller && first.isCurrent(); })) {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_TRUE(ranHere);
  EXPECT_FALSE(first.isCurrent());

  bool ownRan = true, lentRan = true, busyRan = true;
  first.sync([&] { ownRan = first.tryInPlace([] {}); });
  ASSERT_TRUE(syncInPlaceOnCaller(first, [&] {
    std::thread other([&] { lentRan = first.tryInPlace([] {}); });
    other.join();
  }));
  std::latch release(1);
  first.async([&] { release.wait(); });
  busyRan = first.tryInPlace([] {});
  release.count_down();
  EXPECT_FALSE(ownRan);
  EXPECT_FALSE(lentRan);
  EXPECT_FALSE(busyRan);

  // Each queue's thread tries the other at once: neither waits for the other.
  std::latch both(2);
  std::atomic<int> finished = 0;
  for (const auto& [self, peer] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
    self->async([&both, &finished, other = peer] {
      both.arrive_and_wait();
      other->tryInPlace([] {});
      ++finished;
    });
  }
  first.sync([] {});
  second.sync([] {});
  EXPECT_EQ(finished, 2);
}

TEST(SerialQueue, CanBeDestroyedByAJobRunInPlace) {
  auto queue = std::make_unique<SerialQueue>("test.inplace.self");
  std::atomic<bool> laterJobRan = false;
  std::latch finished(1);
  ASSERT_TRUE(syncInPlaceOnCaller(*queue, [&] {
    queue->async([&] {
      laterJobRan = true;
      finished.count_down();
    });
    queue.reset();
  }));
  finished.wait();
  EXPECT_TRUE(laterJobRan);
}

// A pause leaves ready descriptors unserved until it runs out, a job is posted, a watch is
// resumed or the queue is destroyed, and ends in a poll; the long pauses here would hang the
// test if any of those failed to end them.
TEST(SerialQueue, APauseHoldsOffWatchesUntilItEndsOrIsCutShort) {
  SocketPair pair;
  std::mutex mutex;
  std::vector<std::string> order;
  Counter events;
  std::latch nextJobPosted(1);
  const auto record = [&](const std::string& what) {
    {
      std::lock_guard lock(mutex);
      order.push_back(what);
    }
    events.add();
  };
  const auto recorded = [&] {
    std::lock_guard lock(mutex);
    return order;
  };
  {
    SerialQueue queue("test.pause");
    auto watch = queue.watch(pair.fds[0], SerialQueue::Interest::read, [&] {
      pair.drain();
      record("watch");
      if (recorded().size() == 2) nextJobPosted.wait();
    });
    watch->resume();
    // Resumed since the last poll, the watch would end the pause at once.
    queue.sync([] {});

    queue.sync([&] {
      pair.send();
      queue.pauseBeforeNextPoll(1h);
    });
    std::this_thread::sleep_for(20ms);  // room for a wrongly served event to show
    // A job that asks for a pause again still lets the loop poll first.
    queue.async([&] {
      record("job");
      queue.pauseBeforeNextPoll(1h);
    });
    ASSERT_TRUE(events.waitFor(2));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"job", "watch"}));

    // That job's pause ends with the poll that served the watch: a short one asked after it
    // runs out, even by a job the loop takes before it could pause again, as it does a job
    // posted while the watch's handler still runs.
    queue.async([&] {
      pair.send();
      queue.pauseBeforeNextPoll(1ms);
    });
    nextJobPosted.count_down();
    ASSERT_TRUE(events.waitFor(3));

    watch->suspend();
    queue.sync([&] {
      pair.send();
      queue.pauseBeforeNextPoll(1h);
    });
    watch->resume();
    ASSERT_TRUE(events.waitFor(4));
    EXPECT_EQ(recorded().back(), "watch");

    queue.sync([&] { queue.pauseBeforeNextPoll(1h); });
  }
  EXPECT_EQ(events.value(), 4);
}

}  // namespace
}  // namespace cvl
