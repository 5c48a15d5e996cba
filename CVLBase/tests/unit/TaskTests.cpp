/*
 * Checks that a job runs on another thread and that its outcome, a value or an exception, reaches
 * a completion on a chosen executor. The executors here are run by hand: a completion waits in the
 * queue until the test thread takes it, so variables written by completions need no lock. The
 * fixture installs a main executor before each test and removes it afterwards. Other tests cover
 * cancellation, move-only types and jobs without a completion.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Concurrency/Task.h"

namespace {

using cvl::CancellationError;
using cvl::Error;
using cvl::isMainThread;
using cvl::MainExecutor;
using cvl::ManualExecutor;
using cvl::TaskResult;

using namespace std::chrono_literals;

constexpr auto patience = 20s;

class Task : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no completion left by one test can show up
  // in the executor of the next.
  void SetUp() override { MainExecutor::install(main_); }
  void TearDown() override { MainExecutor::install(nullptr); }

  // Waits for the completion to be posted and runs it here.
  void runCompletion() { ASSERT_TRUE(main_->waitAndRunOne(patience)); }

  std::shared_ptr<ManualExecutor> main_ = std::make_shared<ManualExecutor>();
};

TEST_F(Task, DeliversTheValueOnTheMainExecutor) {
  std::optional<int> received;
  std::thread::id workerThread;
  cvl::Task::run(
      [&] {
        workerThread = std::this_thread::get_id();
        return 42;
      },
      [&](TaskResult<int> result) {
        EXPECT_TRUE(isMainThread());
        received = result.value();
      });
  runCompletion();
  EXPECT_EQ(received, 42);
  // The job has written its thread id before its completion could be posted, so the read here does
  // not race with it.
  EXPECT_NE(workerThread, std::this_thread::get_id());
}

TEST_F(Task, DeliversTheExceptionOnTheGivenExecutor) {
  auto other = std::make_shared<ManualExecutor>();
  std::exception_ptr error;
  cvl::Task::run([]() -> std::string { throw std::runtime_error("refused"); },
                 [&](TaskResult<std::string> result) {
                   EXPECT_FALSE(result.hasValue());
                   error = result.error();
                   EXPECT_THROW(result.value(), std::runtime_error);
                 },
                 other);
  ASSERT_TRUE(other->waitAndRunOne(patience));
  EXPECT_TRUE(error);
  // The completion went to the executor passed in and to no other, so the main one stays empty.
  EXPECT_EQ(main_->pendingCount(), 0u);
}

TEST_F(Task, CancelRequestsAStopThatTheJobSees) {
  std::latch started(1);
  bool cancelledSeen = false;
  auto task = cvl::Task::run(
      [&](std::stop_token stop) {
        started.count_down();
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is constantly false, so only the stop request can end this wait. The check
        // after it then turns the stop into the exception that the completion receives.
        wake.wait(lock, stop, [] { return false; });
        cvl::checkCancellation(stop);
      },
      [&](TaskResult<void> result) {
        try {
          result.value();
        } catch (const CancellationError&) {
          cancelledSeen = true;
        }
      });
  // Waiting for the job to start makes the cancel reach a running job, not one still to begin.
  started.wait();
  EXPECT_FALSE(task.isCancelled());
  task.cancel();
  EXPECT_TRUE(task.isCancelled());
  runCompletion();
  EXPECT_TRUE(cancelledSeen);
}

TEST_F(Task, CarriesMoveOnlyJobsAndResults) {
  auto seed = std::make_unique<int>(5);
  int received = 0;
  cvl::Task::run([seed = std::move(seed)] { return std::make_unique<int>(*seed * 2); },
                 [&](TaskResult<std::unique_ptr<int>> result) { received = *result.value(); });
  runCompletion();
  EXPECT_EQ(received, 10);
}

TEST_F(Task, DetachedJobRunsWithoutCompletion) {
  std::latch ran(1);
  cvl::Task::run([&](std::stop_token) {
    ran.count_down();
    throw std::runtime_error("dropped");
  });
  ran.wait();
  EXPECT_EQ(main_->pendingCount(), 0u);
}

TEST_F(Task, RefusesToStartWithoutAMainExecutor) {
  // Undoes the fixture's set-up. The refusal is thrown to the caller of run, not delivered through
  // the completion.
  MainExecutor::install(nullptr);
  EXPECT_THROW(cvl::Task::run([] { return 1; }, [](TaskResult<int>) {}), Error);
}

}  // namespace
