#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "CorvelSSH/ExitDeadline.h"

namespace cvl {
namespace {

// A process whose worker waits for good on a pipe that nobody writes to, and whose way out joins
// that worker, still ends with the status of its quit.
TEST(ExitDeadline, AProcessWhoseWorkerNeverReturnsStillEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) ::_exit(1);
        std::thread worker([&] {
          char byte;
          [[maybe_unused]] auto ignored = ::read(ends[0], &byte, 1);
        });
        ExitDeadline::arm(std::chrono::seconds(1), 7);
        worker.join();
        ::_exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace cvl
