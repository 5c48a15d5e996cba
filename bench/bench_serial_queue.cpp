// Job and event throughput of a serial queue: jobs posted from another thread, sync round
// trips, and a ping-pong over a socket pair served by read watches on two queues.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>

#include "CVLBase/Concurrency/SerialQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void postedJobs() {
  constexpr int jobs = 2'000'000;
  cvl::SerialQueue queue("bench.async");
  std::latch done(1);
  // A plain int is enough because only the queue's jobs touch it, one at a time; the latch tells
  // this thread when the last has counted.
  int count = 0;
  const auto start = Clock::now();
  for (int i = 0; i < jobs; ++i) {
    queue.async([&] {
      if (++count == jobs) done.count_down();
    });
  }
  done.wait();
  // The time covers posting as well as running, since the clock starts before the first post.
  std::printf("async from another thread: %.0f jobs/s\n", jobs / secondsSince(start));
}

void syncRoundTrips() {
  constexpr int trips = 200'000;
  cvl::SerialQueue queue("bench.sync");
  const auto start = Clock::now();
  int sum = 0;
  // Half of the 200,000 results are 1, so the sum is 100,000 and the line below prints 1 in
  // brackets.
  for (int i = 0; i < trips; ++i) sum += queue.sync([i] { return i & 1; });
  const double seconds = secondsSince(start);
  std::printf("sync round trip: %.2f us (%d)\n", seconds / trips * 1e6, sum > 0);
}

void socketPingPong() {
  constexpr int exchanges = 100'000;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
  cvl::SerialQueue left("bench.left");
  cvl::SerialQueue right("bench.right");
  std::latch done(1);
  // Atomic because both queues run bounce and count into it.
  std::atomic<int> count = 0;
  const auto bounce = [&](int fd) {
    char byte;
    // The sockets are non-blocking, so the loop ends once the socket is drained instead of holding
    // up the queue.
    while (::read(fd, &byte, 1) == 1) {
      // Each byte received is one hop; the 100,000th is not sent back, which ends the exchange.
      if (++count == exchanges) {
        done.count_down();
        return;
      }
      if (count < exchanges && ::write(fd, &byte, 1) != 1) std::abort();
    }
  };
  auto leftWatch = left.watch(fds[0], cvl::SerialQueue::Interest::read, [&] { bounce(fds[0]); });
  auto rightWatch = right.watch(fds[1], cvl::SerialQueue::Interest::read, [&] { bounce(fds[1]); });
  leftWatch->resume();
  rightWatch->resume();
  const auto start = Clock::now();
  // This byte comes out at fds[1], so the right queue takes the first hop.
  if (::write(fds[0], "x", 1) != 1) std::abort();
  done.wait();
  std::printf("read-watch ping-pong across two queues: %.2f us per hop\n",
              secondsSince(start) / exchanges * 1e6);
  leftWatch.reset();
  rightWatch.reset();
  // The last handler may still be returning after its count_down, so each queue is passed through
  // once before the descriptors close.
  left.sync([] {});
  right.sync([] {});
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

int main() {
  postedJobs();
  syncRoundTrips();
  socketPingPong();
}
