#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CorvelSSH/ExitDeadline.h"

namespace cvl {
namespace {

// A process whose worker waits for good on a FIFO nobody opens, and whose way out joins that
// worker, still ends with the status of its quit.
TEST(ExitDeadline, AProcessWhoseWorkerNeverReturnsStillEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TemporaryDirectory folder;
  const auto fifo = folder / "hang";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        std::thread worker([&] { ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC); });
        ExitDeadline::arm(std::chrono::seconds(1), 7);
        worker.join();
        ::_exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace cvl
