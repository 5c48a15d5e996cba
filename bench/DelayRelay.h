/*
 * Two blocking sockets and four threads' work make up the link. The listener hands each accepted
 * socket to a relay, which connects to the target and carries bytes both ways at once. In each
 * direction a reader stamps what it receives with a due time and queues it, and a writer sends it
 * when that time comes. The end of one side's input is passed on as a write shutdown after the
 * queued pieces.
 */
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"

// A link with latency on loopback: carries each connection to `target` and holds every piece
// back `delay` in each direction, with no bandwidth limit of its own. One connection at a time.
class DelayRelay {
 public:
  DelayRelay(std::uint16_t target, std::chrono::milliseconds delay) : target_(target), delay_(delay) {}

  std::int64_t port() const { return listener_.port(); }

 private:
  using Clock = std::chrono::steady_clock;

  // carry() takes any result of recv or send that is not positive as the end, so a non-blocking
  // socket with nothing to read yet would cut the connection short.
  static void blockingWithoutDelay(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  void relay(int client) {
    const int server = cvl::Sockets::connectTCP("127.0.0.1", target_, 5);
    blockingWithoutDelay(client);
    blockingWithoutDelay(server);
    std::thread upstream([&] { carry(client, server); });
    carry(server, client);
    upstream.join();
    ::close(server);
  }

  // Reads `from` to its end; a writer sends each piece to `to` once it is `delay_` old.
  void carry(int from, int to) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<Clock::time_point, std::string>> pieces;
    bool ended = false;
    std::thread writer([&] {
      for (bool open = true; open;) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return ended || !pieces.empty(); });
        if (pieces.empty()) break;
        auto [due, data] = std::move(pieces.front());
        pieces.pop_front();
        // Sleeping with the mutex held would stop the reader from stamping new arrivals. With a 20
        // ms delay, pieces read at 0 and 1 ms leave at 20 and 21 ms, not 20 and 40.
        lock.unlock();
        std::this_thread::sleep_until(due);
        for (std::size_t sent = 0; open && sent < data.size();) {
          const ssize_t n = ::send(to, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
          open = n > 0;
          if (open) sent += static_cast<std::size_t>(n);
        }
      }
      ::shutdown(to, SHUT_WR);
    });
    std::string buffer(262144, '\0');
    for (;;) {
      const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      std::lock_guard lock(mutex);
      pieces.emplace_back(Clock::now() + delay_, buffer.substr(0, static_cast<std::size_t>(n)));
      arrived.notify_one();
    }
    {
      std::lock_guard lock(mutex);
      ended = true;
      arrived.notify_one();
    }
    writer.join();
  }

  std::uint16_t target_;
  std::chrono::milliseconds delay_;
  // Declared last, since its handler uses the two members above and members are initialised in
  // order of declaration.
  cvl::testing::LoopbackTCPServer listener_{[this](int client) { relay(client); }};
};
