/*
 * Stands between a UDP client and a server on loopback and loses datagrams at a rate the test can
 * change while it runs. The client sends to a front socket, and a second socket connected to the
 * server carries the traffic on, with one background thread serving both.
 */
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

namespace cvl::testing {

// A UDP relay on loopback between the client and the server that drops a share of the
// datagrams in each direction, from a fixed seed so runs repeat. A share of 1 cuts the link.
class LossyRelay {
 public:
  LossyRelay(std::uint16_t serverPort, double dropRate) : dropRate_(dropRate) {
    front_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    back_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    EXPECT_EQ(::bind(front_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(front_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    address.sin_port = htons(serverPort);
    // Connecting the socket lets plain send and recv be used and limits what it receives to
    // datagrams from the server.
    EXPECT_EQ(::connect(back_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Started last, when both sockets are ready for use.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~LossyRelay() {
    thread_.request_stop();
    // The thread must have ended before its descriptors are closed.
    thread_.join();
    ::close(front_);
    ::close(back_);
  }
  std::uint16_t port() const { return port_; }
  void setDropRate(double rate) { dropRate_ = rate; }

 private:
  void run(std::stop_token stop) {
    sockaddr_in client{};
    socklen_t clientLength = 0;
    char buffer[65536];
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      // The 50 ms limit bounds how long a stop request goes unnoticed on an idle link.
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const auto n =
            ::recvfrom(front_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Replies go to the latest sender, which is remembered even if its datagram is dropped.
        client = from;
        clientLength = fromLength;
        if (n > 0 && !drop()) ::send(back_, buffer, static_cast<std::size_t>(n), 0);
      }
      if (fds[1].revents & POLLIN) {
        const auto n = ::recv(back_, buffer, sizeof buffer, 0);
        // A length of 0 means no client has sent anything yet, so there is no address to reply to.
        if (n > 0 && clientLength != 0 && !drop()) {
          ::sendto(front_, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&client),
                   clientLength);
        }
      }
    }
  }
  // The draw lies in [0, 1), so a rate of 0 drops nothing and 1 drops everything.
  bool drop() { return std::uniform_real_distribution<double>(0, 1)(random_) < dropRate_.load(); }

  std::atomic<double> dropRate_;
  std::mt19937 random_{31};
  int front_ = -1;
  int back_ = -1;
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

}  // namespace cvl::testing
