#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CVLBase/Concurrency/AsyncStream.h"
#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLTerminal/Session/TerminalBridge.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;

// A shell whose output the test supplies; it logs every write and resize, and a write of
// "fail" fails.
class ControlledShell : public SSHShell {
 public:
  class Output : public SSHShellOutput {
   public:
    std::optional<Bytes> next(std::stop_token stop) override {
      ++calls;
      auto chunk = stream.next(std::move(stop));
      if (!chunk) ++ends;
      return chunk;
    }
    ByteStream stream;
    std::atomic<int> calls = 0;
    std::atomic<int> ends = 0;
  };

  SSHShellOutput& output() override {
    ++outputTaken;
    return output_;
  }
  void write(ByteView bytes) override {
    const std::string text = stringFromBytes(bytes);
    if (text == "fail") throw SSHError::channelFailed("write refused");
    log("write " + text);
  }
  void resize(std::int64_t columns, std::int64_t rows) override {
    log("resize " + std::to_string(columns) + "x" + std::to_string(rows));
  }
  void close() override {
    ++closes;
    output_.stream.finish();
  }

  void send(std::string_view text) { output_.stream.yield(bytesFromString(text)); }
  void end() { output_.stream.finish(); }
  int nextCalls() const { return output_.calls; }
  int outputEnds() const { return output_.ends; }
  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
  }

  std::atomic<int> outputTaken = 0;
  std::atomic<int> closes = 0;

 private:
  void log(std::string entry) {
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(entry));
  }

  Output output_;
  mutable std::mutex mutex_;
  std::vector<std::string> operations_;
};

class TerminalBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainExecutor::install(main_);
    bridge_ = TerminalBridge::create(shell_, [this](ByteView chunk) {
      fed_.push_back(stringFromBytes(chunk));
      if (onFeed_) onFeed_();
    });
    bridge_->onClose = [this](std::exception_ptr error) { reports_.push_back(error); };
  }
  void TearDown() override {
    bridge_.reset();
    neighbour_.reset();
    if (main_) main_->drain();
    MainExecutor::install(nullptr);
  }

  // Runs main-thread jobs until `done` holds; false if it does not within a generous limit.
  bool runUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      main_->waitAndRunOne(10ms);
    }
    return true;
  }
  // Waits, without running main-thread jobs, until the reader has asked for output `count` times.
  bool runUntilRead(int count) { return runUntilReadBy(*shell_, count); }
  bool runUntilReadBy(const ControlledShell& shell, int count) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (shell.nextCalls() < count) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The shell's whole output: `count` chunks of `size` bytes, each of one letter; returns it joined.
  std::string sendChunksAndEnd(std::size_t size, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
      const std::string part(size, static_cast<char>('a' + i % 26));
      shell_->send(part);
      all += part;
    }
    shell_->end();
    return all;
  }
  // Starts a second background bridge on the same executor, with more output waiting than a test
  // feeds the first, so that feeding stays paced between the two; true once its reader has read.
  bool startNeighbour() {
    neighbourShell_->send(std::string(TerminalBridge::readAheadBytes * 4, 'n'));
    neighbourShell_->end();
    neighbour_ = TerminalBridge::create(neighbourShell_, [](ByteView) {});
    neighbour_->start();
    return runUntilReadBy(*neighbourShell_, 1);
  }
  bool waitForOperations(std::size_t count) {
    return runUntil([&] { return shell_->operations().size() >= count; });
  }

  std::shared_ptr<ManualExecutor> main_ = std::make_shared<ManualExecutor>();
  std::shared_ptr<ControlledShell> shell_ = std::make_shared<ControlledShell>();
  std::shared_ptr<TerminalBridge> bridge_;
  std::shared_ptr<ControlledShell> neighbourShell_ = std::make_shared<ControlledShell>();
  std::shared_ptr<TerminalBridge> neighbour_;
  std::vector<std::string> fed_;
  std::function<void()> onFeed_;
  std::vector<std::exception_ptr> reports_;
};

TEST_F(TerminalBridgeTest, IgnoresInputBeforeStartAndAfterStop) {
  bridge_->send("early");
  bridge_->resize(80, 24);
  EXPECT_FALSE(bridge_->size());
  bridge_->start();
  EXPECT_TRUE(bridge_->isRunning());
  bridge_->send("during");
  bridge_->stop();
  EXPECT_FALSE(bridge_->isRunning());
  bridge_->send("late");
  bridge_->resize(100, 30);
  ASSERT_TRUE(waitForOperations(1));
  bridge_.reset();
  EXPECT_EQ(shell_->operations(), std::vector<std::string>{"write during"});
}

TEST_F(TerminalBridgeTest, EmptyInputIsNeverWritten) {
  bridge_->start();
  bridge_->send(ByteView());
  bridge_->send(std::string_view());
  bridge_->send(Bytes());
  bridge_->send("x");
  ASSERT_TRUE(waitForOperations(1));
  bridge_->stop();
  bridge_.reset();
  EXPECT_EQ(shell_->operations(), std::vector<std::string>{"write x"});
}

TEST_F(TerminalBridgeTest, ResizesOnlyForANewPositiveGridInQueueOrder) {
  bridge_->start();
  bridge_->send("a");
  bridge_->resize(80, 24);
  bridge_->resize(80, 24);
  bridge_->resize(0, 24);
  bridge_->resize(80, -1);
  bridge_->send("b");
  bridge_->resize(100, 30);
  bridge_->resize(80, 24);
  ASSERT_TRUE(waitForOperations(5));
  EXPECT_EQ(shell_->operations(), (std::vector<std::string>{"write a", "resize 80x24", "write b",
                                                            "resize 100x30", "resize 80x24"}));
  EXPECT_EQ(bridge_->size(), (TerminalBridge::Size{80, 24}));
}

// The bridge prioritised or alone in the background; the read-ahead bound that follows, and the
// size of a feed once output waits.
struct ReadAheadCase {
  const char* name;
  bool prioritized;
  bool crowded;
  std::size_t bound;
  std::size_t feedSize;
};

class ReadAheadTest : public TerminalBridgeTest, public ::testing::WithParamInterface<ReadAheadCase> {};

INSTANTIATE_TEST_SUITE_P(
    Bridges, ReadAheadTest,
    ::testing::Values(ReadAheadCase{"Prioritised", true, true, TerminalBridge::readAheadBytes,
                                    TerminalBridge::feedSliceBytes},
                      ReadAheadCase{"Alone", false, false, TerminalBridge::readAheadBytes,
                                    TerminalBridge::feedSliceBytes}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ReadAheadTest, FeedsOutputInOrderAndReadsAheadOnlyUpToTheBound) {
  constexpr std::size_t chunk = TerminalBridge::feedSliceBytes / 2;
  const std::size_t readAhead = GetParam().bound;
  bridge_->setPrioritized(GetParam().prioritized);
  if (GetParam().crowded) {
    ASSERT_TRUE(startNeighbour());
  }
  const std::string all = sendChunksAndEnd(chunk, 40);
  std::size_t fedBytes = 0;
  onFeed_ = [&] {
    fedBytes += fed_.back().size();
    // Reads that returned output exceed what was fed by less than the bound and one chunk.
    const auto calls = static_cast<std::size_t>(shell_->nextCalls());
    EXPECT_LT(calls * chunk, fedBytes + readAhead + 2 * chunk) << "feed " << fed_.size();
    // While the first chunk is fed the reader goes on up to the bound, so later feeds join chunks.
    if (fed_.size() == 1) {
      EXPECT_TRUE(runUntilRead(static_cast<int>(1 + readAhead / chunk)));
    }
  };
  bridge_->start();
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  std::string joined;
  for (const auto& piece : fed_) {
    EXPECT_LE(piece.size(), TerminalBridge::feedSliceBytes);
    joined += piece;
  }
  EXPECT_EQ(joined, all);
  ASSERT_GE(fed_.size(), 2u);
  EXPECT_EQ(fed_[1].size(), GetParam().feedSize);
  if (GetParam().feedSize > chunk) {
    EXPECT_LT(fed_.size(), 40u);
  }
}

// A background bridge that becomes prioritised while its reader waits at the smaller bound reads
// on up to the larger one without waiting for the next feed.
TEST_F(TerminalBridgeTest, PrioritisingABridgeLetsItsWaitingReaderReadFurtherAhead) {
  constexpr std::size_t chunk = TerminalBridge::feedSliceBytes / 2;
  const std::string all = sendChunksAndEnd(chunk, 40);
  ASSERT_TRUE(startNeighbour());
  onFeed_ = [&] {
    if (fed_.size() != 1) return;
    EXPECT_TRUE(runUntilRead(static_cast<int>(1 + TerminalBridge::backgroundReadAheadBytes / chunk)));
    bridge_->setPrioritized(true);
    EXPECT_TRUE(runUntilRead(static_cast<int>(1 + TerminalBridge::readAheadBytes / chunk)));
  };
  bridge_->start();
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  std::string joined;
  for (const auto& piece : fed_) joined += piece;
  EXPECT_EQ(joined, all);
}

// The ids of this process's threads named as bridge readers.
std::vector<int> readerThreads() {
  std::vector<int> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "terminal-read") ids.push_back(std::stoi(task.path().filename().string()));
  }
  return ids;
}

TEST_F(TerminalBridgeTest, AWaitingReaderRunsAsABatchThreadUnlessItsBridgeIsPrioritised) {
  const auto before = readerThreads();
  bridge_->start();
  ASSERT_TRUE(runUntilRead(1));
  std::vector<int> started;
  for (int id : readerThreads())
    if (std::find(before.begin(), before.end(), id) == before.end()) started.push_back(id);
  ASSERT_EQ(started.size(), 1u);
  const int reader = started.front();
  EXPECT_EQ(sched_getscheduler(reader), SCHED_BATCH);
  bridge_->setPrioritized(true);
  EXPECT_EQ(sched_getscheduler(reader), SCHED_OTHER);
  bridge_->setPrioritized(false);
  EXPECT_EQ(sched_getscheduler(reader), SCHED_BATCH);
  shell_->end();
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
}

// Output that piled up goes to the consumer in slices, one per main-thread job, so that other jobs
// run in between.
TEST_F(TerminalBridgeTest, LargeChunksAreFedInSlicesWithOtherJobsBetween) {
  std::string large(TerminalBridge::feedSliceBytes * 2 + 100, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  shell_->send(large);
  shell_->send("tail");
  shell_->end();
  int otherJobs = 0;
  std::vector<int> otherJobsAtFeed;
  onFeed_ = [&] {
    otherJobsAtFeed.push_back(otherJobs);
    main_->post([&] { ++otherJobs; });
  };
  bridge_->start();
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  ASSERT_GE(fed_.size(), 3u);
  EXPECT_EQ(fed_[0].size(), TerminalBridge::feedSliceBytes);
  EXPECT_EQ(fed_[1].size(), TerminalBridge::feedSliceBytes);
  std::string joined;
  for (const auto& piece : fed_) joined += piece;
  EXPECT_EQ(joined, large + "tail");
  for (std::size_t i = 0; i < otherJobsAtFeed.size(); ++i) EXPECT_EQ(otherJobsAtFeed[i], static_cast<int>(i));
}

// Stopping between two slices feeds nothing more, and the reader still ends.
TEST_F(TerminalBridgeTest, StoppingBetweenSlicesFeedsNoMore) {
  shell_->send(std::string(TerminalBridge::feedSliceBytes * 3, 'x'));
  onFeed_ = [&] { bridge_->stop(); };
  bridge_->start();
  ASSERT_TRUE(runUntil([&] { return !fed_.empty(); }));
  main_->drain();
  EXPECT_EQ(fed_.size(), 1u);
  std::weak_ptr<ControlledShell> weakShell = shell_;
  shell_.reset();
  bridge_.reset();
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!weakShell.expired() && std::chrono::steady_clock::now() < limit) {
    main_->drain();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(weakShell.expired()) << "the reader let go of the shell";
}

// Several bridges on one executor, each with output waiting; every main-thread job is one turn.
class SharedFeedTest : public TerminalBridgeTest {
 protected:
  struct Pane {
    std::shared_ptr<ControlledShell> shell = std::make_shared<ControlledShell>();
    std::shared_ptr<TerminalBridge> bridge;
    std::string sent;
    std::string received;
    std::vector<std::size_t> turnsFed;
    std::vector<std::size_t> sizes;
  };

  // `sizes` are the bytes each bridge's shell holds, in one chunk, before the bridges start.
  void makePanes(const std::vector<std::size_t>& sizes) {
    panes_.resize(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      auto& pane = panes_[i];
      for (std::size_t at = 0; at < sizes[i]; at += 1000)
        pane.sent += std::string(std::min<std::size_t>(1000, sizes[i] - at),
                                 static_cast<char>('a' + (i + at / 1000) % 26));
      pane.shell->send(pane.sent);
      pane.shell->end();
      pane.bridge = TerminalBridge::create(pane.shell, [this, i](ByteView chunk) {
        panes_[i].received += stringFromBytes(chunk);
        panes_[i].turnsFed.push_back(turn_);
        panes_[i].sizes.push_back(chunk.size());
        if (fedInTurn_.size() <= turn_) fedInTurn_.resize(turn_ + 1);
        fedInTurn_[turn_] += chunk.size();
        if (onPaneFeed_) onPaneFeed_(i);
      });
      pane.bridge->onClose = [this](std::exception_ptr) { ++ended_; };
    }
  }
  void TearDown() override {
    panes_.clear();
    TerminalBridgeTest::TearDown();
  }
  // Runs turns until `done` holds; false if it does not within a generous limit.
  bool runTurnsUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (beforeTurn_) beforeTurn_();
      if (main_->waitAndRunOne(10ms)) ++turn_;
    }
    return true;
  }
  // Runs turns until every bridge has reported its end.
  bool runToEnd() {
    return runTurnsUntil([this] { return ended_ >= panes_.size(); });
  }

  std::vector<Pane> panes_;
  std::size_t turn_ = 0;
  std::size_t ended_ = 0;
  std::vector<std::size_t> fedInTurn_;
  std::function<void(std::size_t)> onPaneFeed_;
  std::function<void()> beforeTurn_;
};

TEST_F(SharedFeedTest, BridgesShareEachTurnsBudgetAndEveryByteArrivesInOrder) {
  makePanes({200000, 150000, 90000, 120000, 60000, 180000, 30000, 100000});
  for (auto& pane : panes_) pane.bridge->start();
  ASSERT_TRUE(runToEnd());
  for (const auto& pane : panes_) EXPECT_EQ(pane.received, pane.sent);
  for (std::size_t turn = 0; turn < fedInTurn_.size(); ++turn)
    EXPECT_LE(fedInTurn_[turn], TerminalFeedScheduler::turnBudgetBytes) << "turn " << turn;
  // One bridge's output is fed once per turn at most, and the bridges take turns: while a bridge's
  // output waits, it is fed again before every other bridge has been fed twice.
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    const auto& turns = panes_[i].turnsFed;
    for (std::size_t k = 1; k < turns.size(); ++k) {
      EXPECT_LT(turns[k - 1], turns[k]) << "pane " << i;
      for (std::size_t other = 0; other < panes_.size(); ++other) {
        const auto& theirs = panes_[other].turnsFed;
        const auto between = std::count_if(theirs.begin(), theirs.end(),
                                           [&](std::size_t t) { return t > turns[k - 1] && t < turns[k]; });
        EXPECT_LE(between, 1) << "pane " << other << " between two feeds of pane " << i;
      }
    }
  }
}

// A prioritised bridge, and one just written to, go first in their turns and get whole slices.
TEST_F(SharedFeedTest, PrioritisedAndWrittenToBridgesAreFedFirstInFull) {
  makePanes({300000, 300000, 300000, 300000, 300000});
  panes_[3].bridge->setPrioritized(true);
  EXPECT_TRUE(panes_[3].bridge->isPrioritized());
  std::vector<std::vector<std::size_t>> order;  // the panes fed, by turn
  std::optional<std::size_t> writtenAt;         // pane 1 was written to right before this turn
  onPaneFeed_ = [&](std::size_t pane) {
    if (order.size() <= turn_) order.resize(turn_ + 1);
    order[turn_].push_back(pane);
  };
  beforeTurn_ = [&] {
    if (writtenAt || panes_[3].turnsFed.size() < 3) return;
    panes_[1].bridge->send("typed");
    writtenAt = turn_;
  };
  // The prioritised bridge's output is waiting before the others start: a reader thread that starts
  // late would otherwise leave the others' output fed without it, down to the tail written to.
  panes_[3].bridge->start();
  ASSERT_TRUE(runTurnsUntil([&] { return !panes_[3].turnsFed.empty(); }));
  for (auto& pane : panes_) pane.bridge->start();
  ASSERT_TRUE(runToEnd());
  for (const auto& pane : panes_) EXPECT_EQ(pane.received, pane.sent);
  ASSERT_TRUE(writtenAt);
  const auto& three = panes_[3];
  for (std::size_t k = 0; k < three.turnsFed.size(); ++k) {
    const auto& fed = order[three.turnsFed[k]];
    for (auto at = fed.begin(); *at != 3u; ++at) {
      EXPECT_TRUE(*at == 1u && three.turnsFed[k] >= *writtenAt) << "pane " << *at << " before pane 3";
    }
    if (k + 1 < three.sizes.size()) {
      EXPECT_EQ(three.sizes[k], TerminalBridge::feedSliceBytes);
    }
  }
  // The next turn that has output of pane 1 feeds it a whole slice, with nothing but pane 3
  // before it (its reader may still be refilling in the turns right after the write).
  std::size_t next = *writtenAt;
  while (next < order.size() && std::find(order[next].begin(), order[next].end(), 1u) == order[next].end())
    ++next;
  ASSERT_LT(next, order.size());
  const auto& fed = order[next];
  const auto one = std::find(fed.begin(), fed.end(), 1u);
  ASSERT_NE(one, fed.end());
  for (auto at = fed.begin(); at != one; ++at) EXPECT_EQ(*at, 3u);
  const auto& turns = panes_[1].turnsFed;
  const auto index = std::find(turns.begin(), turns.end(), next) - turns.begin();
  EXPECT_EQ(panes_[1].sizes[static_cast<std::size_t>(index)], TerminalBridge::feedSliceBytes);
}

// Background bridges whose terminal is slow to take output spend each frame's share quickly, so
// their later turns wait for the pacer; nothing is lost or reordered, and the prioritised bridge
// still goes first in full in every turn it has output.
TEST_F(SharedFeedTest, SlowBackgroundOutputWaitsForLaterFramesWithoutLossAndNeverHoldsThePrioritisedBack) {
  makePanes({200000, 120000, 120000, 120000, 120000});
  panes_[0].bridge->setPrioritized(true);
  std::vector<std::vector<std::size_t>> order;
  onPaneFeed_ = [&](std::size_t pane) {
    if (order.size() <= turn_) order.resize(turn_ + 1);
    order[turn_].push_back(pane);
    // A background terminal that takes longer than a third of the share per slice.
    if (pane != 0) std::this_thread::sleep_for(TerminalFeedScheduler::backgroundBudget / 3 + 1ms);
  };
  for (auto& pane : panes_) pane.bridge->start();
  ASSERT_TRUE(runToEnd());
  for (const auto& pane : panes_) EXPECT_EQ(pane.received, pane.sent);
  const auto& first = panes_[0];
  for (std::size_t k = 0; k < first.turnsFed.size(); ++k) {
    EXPECT_EQ(order[first.turnsFed[k]].front(), 0u) << "turn " << first.turnsFed[k];
    if (k + 1 < first.sizes.size()) {
      EXPECT_EQ(first.sizes[k], TerminalBridge::feedSliceBytes);
    }
  }
}

TEST_F(TerminalBridgeTest, EndOfOutputIsReportedOnceWithoutError) {
  bridge_->start();
  shell_->send("bye");
  shell_->end();
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  EXPECT_EQ(fed_, std::vector<std::string>{"bye"});
  EXPECT_FALSE(bridge_->isRunning());
  bridge_->send("fail");
  main_->drain();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], nullptr);
}

TEST_F(TerminalBridgeTest, FailedWriteIsReportedOnceAndDropsWhatFollows) {
  bridge_->start();
  // The read pump is waiting for output before the write fails, so that its end can be seen.
  ASSERT_TRUE(runUntil([&] { return shell_->nextCalls() >= 1; }));
  bridge_->send("one");
  bridge_->send("fail");
  bridge_->send("two");
  ASSERT_TRUE(runUntil([&] { return !reports_.empty(); }));
  EXPECT_FALSE(bridge_->isRunning());
  // The read pump stops too, and its end is not reported again.
  ASSERT_TRUE(runUntil([&] { return shell_->outputEnds() >= 1; }));
  // Both pumps have ended (only this test and the bridge hold the shell), so the read
  // pump's last job is queued.
  ASSERT_TRUE(runUntil([&] { return shell_.use_count() <= 2; }));
  main_->drain();
  ASSERT_EQ(reports_.size(), 1u);
  ASSERT_NE(reports_[0], nullptr);
  try {
    std::rethrow_exception(reports_[0]);
  } catch (const SSHError& error) {
    EXPECT_EQ(error, SSHError::channelFailed("write refused"));
  }
  EXPECT_EQ(shell_->operations(), std::vector<std::string>{"write one"});
}

TEST_F(TerminalBridgeTest, StartsOnceAndNeverAgainAfterStop) {
  bridge_->start();
  bridge_->start();
  bridge_->stop();
  bridge_->start();
  EXPECT_FALSE(bridge_->isRunning());
  EXPECT_EQ(shell_->outputTaken, 1);
}

TEST_F(TerminalBridgeTest, ClosingARunningBridgeClosesTheShellOnce) {
  bridge_->close();
  bridge_->start();
  bridge_->close();
  bridge_->close();
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (shell_->closes == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  main_->drain();
  EXPECT_EQ(shell_->closes, 1);
  EXPECT_FALSE(bridge_->isRunning());
}

TEST_F(TerminalBridgeTest, AFreedBridgeReleasesTheShell) {
  bridge_->start();
  bridge_->send("queued");
  std::weak_ptr<ControlledShell> weakShell = shell_;
  shell_.reset();
  bridge_.reset();
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!weakShell.expired() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(weakShell.expired());
  main_->drain();
  EXPECT_TRUE(reports_.empty());
}

// Output read after the main loop's last turn leaves a turn queued that never runs; the
// executor that holds it must still be freed with everything the turn refers to.
TEST_F(TerminalBridgeTest, AnExecutorDroppedWithAnUnrunTurnIsFreed) {
  bridge_->start();
  shell_->send("late");
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (main_->pendingCount() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  ASSERT_GT(main_->pendingCount(), 0u);
  shell_->end();
  bridge_.reset();
  std::weak_ptr<ManualExecutor> executor = main_;
  MainExecutor::install(nullptr);
  main_.reset();
  while (!executor.expired() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(executor.expired());
}

}  // namespace
}  // namespace cvl
