#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Forwarding/LibSSH2PortForward.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl::testing {

// True when something on 127.0.0.1:port accepts a connection now.
inline bool acceptsLoopbackConnection(std::int64_t port, double timeout = 2) {
  try {
    ::close(Sockets::connectTCP("127.0.0.1", port, timeout));
    return true;
  } catch (const SSHError&) {
    return false;
  }
}

// A TCP server on one loopback address: each accepted connection, one at a time, goes to
// `serve` on the server's thread and is closed after it. Destruction stops accepting.
class LoopbackTCPServer {
 public:
  explicit LoopbackTCPServer(std::function<void(int client)> serve,
                             const std::string& address = "127.0.0.1") {
    const auto [fd, port] = LibSSH2PortForward::makeListenSocket(address, 0, false);
    listener_ = fd;
    port_ = port;
    thread_ = std::jthread([this, serve = std::move(serve)](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        serve(client);
        ::close(client);
      }
    });
  }
  ~LoopbackTCPServer() {
    thread_.request_stop();
    thread_.join();
    ::close(listener_);
  }
  LoopbackTCPServer(const LoopbackTCPServer&) = delete;
  LoopbackTCPServer& operator=(const LoopbackTCPServer&) = delete;

  std::int64_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::int64_t port_ = 0;
  std::jthread thread_;
};

}  // namespace cvl::testing
