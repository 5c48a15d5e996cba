/*
 * Checks ManualExecutor, a queue whose jobs run when the test asks for them, and MainExecutor,
 * which passes jobs to one installed executor. Installing also makes the calling thread the main
 * thread. That state is shared by the process, so the tests that install an executor end by
 * installing nullptr.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Core/Error.h"

namespace cvl {
namespace {

TEST(ManualExecutor, RunsJobsInOrderIncludingThoseTheyPost) {
  ManualExecutor executor;
  std::vector<int> order;
  executor.post([&] {
    order.push_back(1);
    executor.post([&] { order.push_back(3); });
  });
  executor.post([&] { order.push_back(2); });
  EXPECT_TRUE(executor.runOne());
  EXPECT_EQ(order, std::vector<int>{1});
  // Two jobs are left: the one posted from outside, then the one that the first job queued behind
  // it.
  EXPECT_EQ(executor.drain(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(executor.runOne());
}

TEST(ManualExecutor, WaitsForAJobPostedFromAnotherThread) {
  ManualExecutor executor;
  bool ran = false;
  std::thread poster([&] { executor.post([&] { ran = true; }); });
  // The job may be queued already or still to come; the 20 seconds are only used up if it never
  // arrives.
  EXPECT_TRUE(executor.waitAndRunOne(std::chrono::seconds(20)));
  poster.join();
  EXPECT_TRUE(ran);
}

TEST(MainExecutor, TheInstallingThreadIsTheMainThread) {
  auto executor = std::make_shared<ManualExecutor>();
  MainExecutor::install(executor);
  EXPECT_TRUE(isMainThread());
  // Starts as true, so the check below passes only if the thread wrote false.
  bool otherIsMain = true;
  std::thread([&] { otherIsMain = isMainThread(); }).join();
  EXPECT_FALSE(otherIsMain);

  bool ran = false;
  // Posted from a second thread but run by drain on this one, which is why ran becomes true.
  std::thread([&] { MainExecutor::post([&] { ran = isMainThread(); }); }).join();
  executor->drain();
  EXPECT_TRUE(ran);

  MainExecutor::install(nullptr);
  EXPECT_FALSE(isMainThread());
  // With nothing installed no executor can take the job, so the caller gets an error instead of a
  // job that silently never runs.
  EXPECT_THROW(MainExecutor::post([] {}), Error);
}

TEST(MainExecutorDeathTest, AssertingOffTheMainThreadStopsTheProcess) {
  // Other tests may have left pool threads behind; re-executing avoids forking them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MainExecutor::install(std::make_shared<ManualExecutor>());
  EXPECT_DEATH(std::thread([] { assertMainThread(); }).join(), "off the main thread");
  MainExecutor::install(nullptr);
}

}  // namespace
}  // namespace cvl
