#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/SFTPPumping.h"
#include "CVLUI/tests/support/SFTPServingNothing.h"
#include "CVLUIModel/SFTP/SFTPTransferQueue.h"

namespace cvl {
namespace {

using Queue = SFTPTransferQueue;
using State = Queue::State;

// A client whose transfers run until they are stopped or released; nothing else is served.
class HeldClient : public testing::SFTPServingNothing {
 public:
  using SFTPServingNothing::download;
  using SFTPServingNothing::upload;

  // The flag is never reset, so transfers that begin after the release return at once instead of
  // waiting.
  void release() {
    std::lock_guard guard(lock_);
    released_ = true;
    wake_.notify_all();
  }

  SFTPTransferResult upload(const std::filesystem::path&, const std::string&, std::uint64_t offset,
                            std::uint32_t, const ProgressCallback&, std::stop_token stop) override {
    return hold(offset, stop);
  }
  SFTPTransferResult download(const std::string&, const std::filesystem::path&, std::uint64_t offset,
                              const ProgressCallback&, std::stop_token stop) override {
    return hold(offset, stop);
  }

 private:
  SFTPTransferResult hold(std::uint64_t offset, std::stop_token stop) {
    std::unique_lock guard(lock_);
    // The wait ends on a release or on a stop request, and the check after it tells the two apart.
    // condition_variable_any is needed because its wait accepts a stop token.
    wake_.wait(guard, stop, [&] { return released_; });
    checkCancellation(stop);
    // The 64 letters take the place of a checksum, which a test later expects to find on the
    // completed item.
    return {0, offset, std::string(64, 'a'), 0};
  }

  std::mutex lock_;
  std::condition_variable_any wake_;
  bool released_ = false;
};

class SFTPTransferQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(executor); }
  // Releasing first lets held transfers end, so none outlasts the test. The queue goes next, and
  // then the executor is drained until nothing arrives for 50 ms; results posted after the queue
  // is gone therefore still run here and not in a later test.
  void TearDown() override {
    client->release();
    queue.reset();
    while (executor->waitAndRunOne(std::chrono::milliseconds(50))) {
    }
  }

  void pumpUntil(const std::function<bool()>& condition) { testing::pumpUntil(*executor, condition); }

  // The local file need not exist when it is enqueued: tests leave it out to keep an item waiting
  // or to make its upload fail. No size is passed either, so the queue has to learn it from the
  // file.
  UUID upload(const std::string& name) {
    return queue->enqueueUpload(files / name, "/r/" + name, std::nullopt, 0644);
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<HeldClient> client = std::make_shared<HeldClient>();
  std::unique_ptr<Queue> queue = std::make_unique<Queue>();
  TemporaryDirectory files;
};

TEST_F(SFTPTransferQueueTest, NewQueueIsIdleAndPumpWithoutClientNotifiesNobody) {
  EXPECT_FALSE(queue->isBusy());
  EXPECT_FALSE(queue->hasFinished());
  EXPECT_EQ(queue->activeCount(), 0);
  int idle = 0;
  queue->onIdle = [&] { ++idle; };
  bool resumed = false;
  // With nothing to wait for, the callback runs inside the call itself, before it returns.
  queue->waitUntilIdle([&] { resumed = true; });
  EXPECT_TRUE(resumed);
  // Without a client the item stays queued, and the attempt to start it must not be mistaken for
  // the queue having become idle.
  upload("a");
  EXPECT_EQ(queue->item(queue->items()[0].id)->state, State::queued());
  EXPECT_EQ(idle, 0);
  queue->clearFinished();
  queue->client = client;
  // Stopping an item that never ran still counts as the queue becoming idle, and is reported once.
  queue->stopAll();
  EXPECT_EQ(idle, 1);
}

TEST_F(SFTPTransferQueueTest, OneAtATimeAndStopAllCancelsEverything) {
  files.writeFile("a", "a");
  files.writeFile("b", "b");
  queue->client = client;
  // A limit of 0 acts as 1, otherwise nothing would ever start: a runs while b waits.
  queue->setMaxConcurrent(0);
  const UUID a = upload("a");
  const UUID b = upload("b");
  EXPECT_EQ(queue->item(a)->state, State::running());
  EXPECT_EQ(queue->item(b)->state, State::queued());
  EXPECT_EQ(queue->item(a)->attempts, 1);
  // Both states change within the call, without pumping, so the queue does not wait for the
  // stopped transfer to come back.
  queue->stopAll();
  EXPECT_EQ(queue->item(a)->state, State::cancelled());
  EXPECT_EQ(queue->item(b)->state, State::cancelled());
  EXPECT_EQ(queue->runningTaskCount(), 0u);
}

TEST_F(SFTPTransferQueueTest, ConnectionLostFailsTheRunningItemAndKeepsTheQueuedOnes) {
  files.writeFile("a", "a");
  queue->client = client;
  const UUID a = upload("a");
  const UUID b = upload("b");
  const UUID c = upload("c");
  int idle = 0;
  queue->onIdle = [&] { ++idle; };
  bool resumed = false;
  // The callback is kept while a runs. Idle means that nothing is running, not that nothing is
  // queued: losing the connection resumes it although b and c still wait.
  queue->waitUntilIdle([&] { resumed = true; });
  EXPECT_FALSE(resumed);
  queue->connectionLost("Disconnected");
  EXPECT_EQ(queue->item(a)->state, State::failed("Disconnected"));
  EXPECT_EQ(queue->item(b)->state, State::queued());
  EXPECT_EQ(queue->item(c)->state, State::queued());
  EXPECT_TRUE(resumed);
  EXPECT_EQ(idle, 1);
  // A late result of the lost attempt changes nothing.
  pumpUntil([&] {
    return executor->pendingCount() == 0 && queue->item(a)->state == State::failed("Disconnected");
  });
  queue->client = client;
  // The queued items survived the loss; with a client set again, this call starts the next one.
  queue->pump();
  EXPECT_EQ(queue->item(b)->state, State::running());
  // The file b was never written. The held client is not released in this test, so the failure has
  // to arise while the local file is opened, before the client's upload could block.
  const State unreadable =
      State::failed("A file on this device could not be used: cannot open " + (files / "b").string());
  pumpUntil([&] { return queue->item(b)->state == unreadable; });
}

TEST_F(SFTPTransferQueueTest, WrongStatesAndUnknownIdsChangeNothing) {
  files.writeFile("a", "a");
  queue->client = client;
  const UUID a = upload("a");
  const auto before = queue->items();
  // A running item can be neither retried nor removed, and ids the queue does not know are ignored
  // without an error. The whole list is compared, so a change to another item would show as well.
  queue->retry(a);
  queue->remove(a);
  queue->cancel(UUID());
  queue->retry(UUID());
  EXPECT_EQ(queue->items(), before);
  client->release();
  pumpUntil([&] { return queue->item(a)->state == State::completed(); });
  const auto done = queue->items();
  queue->cancel(a);
  queue->retry(a);
  EXPECT_EQ(queue->items(), done);
  EXPECT_EQ(queue->item(a)->checksum, std::string(64, 'a'));
  EXPECT_EQ(queue->item(a)->totalBytes, 1u);
  // The flag is kept per item id and must go when the item is cleared, or entries would pile up
  // for items that no longer exist.
  EXPECT_TRUE(queue->hasDataMovedFlag(a));
  queue->clearFinished();
  EXPECT_TRUE(queue->items().empty());
  EXPECT_FALSE(queue->hasDataMovedFlag(a));
}

TEST_F(SFTPTransferQueueTest, ProgressIsThrottledAndSpeedIsSampledAndSmoothed) {
  Queue::ProgressThrottle throttle;
  const auto t0 = Queue::Clock::time_point() + std::chrono::hours(1);
  // After the first report, one 50 ms later is held back. Passing true gets a report through at 60
  // ms but does not restart the interval: the one at 100 ms is admitted, being 100 ms after the
  // first although 40 ms after the forced one.
  EXPECT_TRUE(throttle.admit(false, t0));
  EXPECT_FALSE(throttle.admit(false, t0 + std::chrono::milliseconds(50)));
  EXPECT_TRUE(throttle.admit(true, t0 + std::chrono::milliseconds(60)));
  EXPECT_TRUE(throttle.admit(false, t0 + std::chrono::milliseconds(100)));

  files.writeFile("a", "a");
  auto now = t0;
  queue->now = [&] { return now; };
  queue->client = client;
  const UUID a = upload("a");
  // Reports are applied directly, so numbers and times are exact. The transfer starts at byte 10
  // of 1000, and the helper below adds that offset because the bytes moved count from the start of
  // this attempt.
  queue->applyReport({Queue::Report::Start{10, 1000}, std::nullopt}, a);
  EXPECT_EQ(queue->item(a)->position, 10u);
  auto progress = [&](std::uint64_t moved, std::chrono::milliseconds at) {
    now = t0 + at;
    queue->applyReport({std::nullopt, SFTPTransferProgress{moved, 10 + moved, std::nullopt}}, a);
  };
  // 200 ms is too short for a sample, so the speed stays 0. At 500 ms, 500 bytes in half a second
  // give 1000 per second, and this first sample is taken as it is.
  progress(100, std::chrono::milliseconds(200));
  EXPECT_EQ(queue->item(a)->bytesPerSecond, 0);
  progress(500, std::chrono::milliseconds(500));
  EXPECT_DOUBLE_EQ(queue->item(a)->bytesPerSecond, 1000);
  progress(700, std::chrono::milliseconds(700));
  EXPECT_DOUBLE_EQ(queue->item(a)->bytesPerSecond, 1000);
  progress(1000, std::chrono::milliseconds(1000));
  EXPECT_DOUBLE_EQ(queue->item(a)->bytesPerSecond, 0.4 * 1000 + 0.6 * 1000);
  // 1000 more bytes in 500 ms make a sample of 2000 per second. It is weighted 0.4 against 0.6 for
  // the old 1000, giving 1400, so a burst moves the shown speed only part of the way.
  progress(2000, std::chrono::milliseconds(1500));
  EXPECT_DOUBLE_EQ(queue->item(a)->bytesPerSecond, 0.4 * 2000 + 0.6 * 1000);
  EXPECT_EQ(queue->item(a)->position, 2010u);
  EXPECT_EQ(queue->item(a)->totalBytes, 1000u);
  // Position 2010 lies beyond the total of 1000; the fraction is capped at 1.
  EXPECT_EQ(queue->item(a)->fraction(), 1.0);
}

TEST_F(SFTPTransferQueueTest, Fraction) {
  Queue::Item item;
  EXPECT_EQ(item.fraction(), std::nullopt);
  // A total of 0 cannot be divided by, so the state decides: 0 until the item completes, then 1.
  // With a real total the state plays no part, and 1 of 4 gives 0.25 even for a completed item.
  item.totalBytes = 0;
  EXPECT_EQ(item.fraction(), 0.0);
  item.state = State::completed();
  EXPECT_EQ(item.fraction(), 1.0);
  item.totalBytes = 4;
  item.position = 1;
  EXPECT_EQ(item.fraction(), 0.25);
}

TEST_F(SFTPTransferQueueTest, RetryWaitsForTheCancelledAttemptAndResultsOfOldAttemptsAreIgnored) {
  files.writeFile("a", "abc");
  queue->client = client;
  const UUID a = upload("a");
  queue->cancel(a);
  // The retry is accepted at once as attempt 2, although the task of the cancelled attempt may
  // still be ending.
  queue->retry(a);
  EXPECT_EQ(queue->item(a)->attempts, 2);
  EXPECT_EQ(queue->item(a)->state, State::running());
  // Pumping until a single task is left lets the cancelled attempt deliver its result. The item
  // must still be running afterwards; taking that result as its own would mark the second attempt
  // cancelled.
  pumpUntil([&] { return executor->pendingCount() == 0 && queue->runningTaskCount() == 1; });
  EXPECT_EQ(queue->item(a)->state, State::running());
  client->release();
  pumpUntil([&] { return queue->item(a)->state == State::completed(); });
}

// A client whose transfers move a few bytes into the file they write and then fail, and which
// notes the remote files it is asked to remove.
class FailingPartWayClient : public testing::SFTPServingNothing {
 public:
  using SFTPServingNothing::download;
  using SFTPServingNothing::upload;

  SFTPTransferResult upload(const std::filesystem::path&, const std::string&, std::uint64_t offset,
                            std::uint32_t, const ProgressCallback& progress, std::stop_token) override {
    progress({4, offset + 4, std::nullopt});
    throw SFTPError::closed();
  }
  SFTPTransferResult download(const std::string&, const std::filesystem::path& local, std::uint64_t offset,
                              const ProgressCallback& progress, std::stop_token) override {
    // Appends to the path the queue hands over, so a real partial file is left on disk for the
    // removal test to look for.
    std::ofstream(local, std::ios::binary | std::ios::app) << "part";
    progress({4, offset + 4, std::nullopt});
    throw SFTPError::closed();
  }
  void removeFile(const std::string& path) override {
    // The lock allows the removal to arrive on another thread while the test reads the list.
    std::lock_guard guard(lock_);
    removed_.push_back(path);
  }
  std::vector<std::string> removed() {
    std::lock_guard guard(lock_);
    return removed_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> removed_;
};

// An item given up after it moved data takes the hidden file its attempts wrote with it, unless
// another item still goes to the same file.
TEST_F(SFTPTransferQueueTest, RemovingAFailedItemRemovesItsTemporaryFile) {
  auto failing = std::make_shared<FailingPartWayClient>();
  queue->client = failing;
  const auto target = files / "f";
  const auto temporary = Queue::downloadTemporary(target);
  // The first download has failed before the second is enqueued, so both attempts append to the
  // same temporary file in turn and the target itself is never created.
  const UUID first = queue->enqueueDownload("/r/f", target, 10);
  pumpUntil([&] { return queue->item(first)->state.failureMessage() != nullptr; });
  const UUID second = queue->enqueueDownload("/r/f", target, 10);
  pumpUntil([&] { return queue->item(second)->state.failureMessage() != nullptr; });
  EXPECT_FALSE(std::filesystem::exists(target));
  queue->remove(first);
  // Running all pending work gives a mistaken removal the chance to happen before the file is
  // checked.
  pumpUntil([&] { return executor->pendingCount() == 0; });
  EXPECT_TRUE(std::filesystem::exists(temporary));
  queue->remove(second);
  pumpUntil([&] { return !std::filesystem::exists(temporary); });
  EXPECT_FALSE(std::filesystem::exists(temporary));

  files.writeFile("a", "abc");
  const UUID sent = upload("a");
  pumpUntil([&] { return queue->item(sent)->state.failureMessage() != nullptr; });
  EXPECT_TRUE(failing->removed().empty());
  // Clearing also drops failed items and must clean up like a removal. For an upload the temporary
  // file is on the server, so it is deleted through the client; until then the client has been
  // asked for nothing.
  queue->clearFinished();
  pumpUntil([&] { return !failing->removed().empty(); });
  EXPECT_EQ(failing->removed(), std::vector<std::string>{Queue::uploadTemporary("/r/a")});
}

}  // namespace
}  // namespace cvl
