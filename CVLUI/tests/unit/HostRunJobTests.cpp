/*
 * Runs BoundedParallel::forEach directly, then drives HostRunJob through its life with a
 * ManualExecutor installed as the main executor. In the job tests, start() hands the job its
 * database, secrets and error-text callback, and pumpUntilEnded() runs the executor's work on the
 * test thread until the job reports its end. States are checked both before and after that
 * pumping, so the order of start, cancel and pump matters.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <mutex>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/HostRunJob.h"

namespace cvl {
namespace {

using testing::LibraryFixture;

TEST(BoundedParallelTest, StartsInOrderWithinTheWidth) {
  // Widths below 1 must act as a single lane, so -1 and 0 still run the seven items, one at a
  // time.
  for (int width : {-1, 0, 1, 3}) {
    std::mutex mutex;
    std::vector<std::size_t> started;
    int inFlight = 0;
    int most = 0;
    BoundedParallel::forEach(7, width, {}, [&](std::size_t item) {
      {
        // The inner block ends before the second lock is taken: std::mutex is not recursive, and
        // the gap lets items of other lanes overlap and raise the count.
        std::lock_guard lock(mutex);
        started.push_back(item);
        most = std::max(most, ++inFlight);
      }
      std::lock_guard lock(mutex);
      --inFlight;
    });
    // Items are taken in order; with several lanes, two may note their start the other way round.
    if (width > 1) std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6})) << "width " << width;
    EXPECT_LE(most, std::max(width, 1));
  }
  std::stop_source stop;
  stop.request_stop();
  int calls = 0;
  BoundedParallel::forEach(3, 2, stop.get_token(), [&](std::size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

class HostRunJobStateTest : public ::testing::Test, protected LibraryFixture {
 protected:
  void SetUp() override { MainExecutor::install(executor); }

  void start(HostRunJob& job) {
    job.start(
        nullptr, database, secrets, std::make_shared<testing::ScriptedPrompter>(), 0,
        [](std::exception_ptr) { return std::string("failed"); }, SecurityKeyClient{});
  }
  // There is no overall limit here, so a job that never ends hangs the test instead of failing it.
  void pumpUntilEnded(const HostRunJob& job) {
    while (job.isRunning()) executor->waitAndRunOne(std::chrono::milliseconds(50));
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
};

TEST_F(HostRunJobStateTest, EntriesAndLifecycle) {
  const UUID a, b;
  // Three hosts give two entries, because the repeated ID is dropped and the first label stays.
  HostRunJob job("uptime", {{a, "first"}, {b, "b"}, {a, "again"}});
  ASSERT_EQ(job.entries().size(), 2u);
  EXPECT_EQ(job.entry(a)->label, "first");
  EXPECT_FALSE(job.isComplete());

  QSignalSpy running(&job, &HostRunJob::isRunningChanged);
  start(job);
  EXPECT_TRUE(job.isRunning());
  job.cancel();
  // cancel() changes the entries at once, before the executor has run anything for the test.
  EXPECT_EQ(job.entry(a)->state, HostRunJob::State::cancelled());
  EXPECT_EQ(job.entry(b)->state, HostRunJob::State::cancelled());
  pumpUntilEnded(job);
  EXPECT_TRUE(job.isComplete());
  // One signal for the start and one for the end; cancel() adds none.
  EXPECT_EQ(running.count(), 2);
  // A job that has completed does not start a second time.
  start(job);
  EXPECT_FALSE(job.isRunning());

  // A state for an ID outside the job is ignored and adds no entry.
  job.setState(UUID(), HostRunJob::State::running());
  EXPECT_EQ(job.entries().size(), 2u);
}

TEST_F(HostRunJobStateTest, JobWithoutHostsCompletes) {
  HostRunJob job("true", {});
  // With no entries the job counts as complete before it starts, but not between start() and the
  // pumped end.
  EXPECT_TRUE(job.isComplete());
  start(job);
  EXPECT_FALSE(job.isComplete());
  pumpUntilEnded(job);
  EXPECT_TRUE(job.isComplete());
}

TEST_F(HostRunJobStateTest, UnknownHostFails) {
  const UUID missing;
  HostRunJob job("true", {{missing, "gone"}});
  start(job);
  pumpUntilEnded(job);
  // The text is what the callback passed in start() returns for the exception.
  EXPECT_EQ(job.entry(missing)->state, HostRunJob::State::failed("failed"));
}

}  // namespace
}  // namespace cvl
