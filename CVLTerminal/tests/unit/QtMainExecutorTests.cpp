#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalBridge.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;

// Each test has an application of its own, as a main has.
class QtMainExecutorClose : public ::testing::Test {
 protected:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override {
    QtMainExecutor::closeAll();
    app_.reset();
    MainExecutor::install(nullptr);
  }

  // Waits, within a generous limit, until `done` holds.
  static bool waitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  int argc_ = 1;
  char name_[8] = "tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

TEST_F(QtMainExecutorClose, ABridgeReadingAfterTheApplicationIsGoneDropsTheChunkAndEnds) {
  QtMainExecutor::install();
  auto shell = std::make_shared<MockShell>();
  std::vector<std::string> fed;
  auto bridge = TerminalBridge::create(shell, [&](ByteView chunk) { fed.push_back(stringFromBytes(chunk)); });
  bridge->start();
  // This test, the bridge, its reader and its writer hold the shell.
  const long holders = shell.use_count();

  QtMainExecutor::closeAll();
  app_.reset();
  shell->feed("late");

  // The reader's chunk is dropped, and the reader ends while the bridge still lives.
  EXPECT_TRUE(waitUntil([&] { return shell.use_count() < holders; }));
  EXPECT_TRUE(bridge->isRunning());
  bridge.reset();
  EXPECT_TRUE(fed.empty());
}

TEST_F(QtMainExecutorClose, PendingJobsAreDestroyedByTheCloseAndNeverRun) {
  QtMainExecutor executor;
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = token;
  bool ran = false;
  executor.post([token = std::move(token), &ran] { ran = true; });

  QtMainExecutor::closeAll();
  EXPECT_TRUE(watched.expired());
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST_F(QtMainExecutorClose, ADroppedJobMayPostFromItsDestructorOnAWorker) {
  auto executor = std::make_shared<QtMainExecutor>();
  QtMainExecutor::closeAll();

  struct PostsWhenDestroyed {
    std::shared_ptr<Executor> executor;
    std::atomic<int>* destroyed;
    ~PostsWhenDestroyed() {
      executor->post([] {});
      ++*destroyed;
    }
  };
  std::atomic<int> destroyed = 0;
  bool ran = false;
  std::thread([&] {
    executor->post([job = std::make_shared<PostsWhenDestroyed>(executor, &destroyed), &ran] { ran = true; });
  }).join();
  EXPECT_EQ(destroyed, 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST_F(QtMainExecutorClose, ExecutorsMadeAfterACloseRunTheirJobs) {
  QtMainExecutor::closeAll();
  QtMainExecutor executor;
  bool ran = false;
  executor.post([&ran] { ran = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace cvl
