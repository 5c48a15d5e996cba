/*
 * Tells tests about the machine they run on: the effective user, an unused loopback port, the
 * first line a local server sends, and a snapshot of the process table. The functions share no
 * state. The port and banner functions each use one socket and close it before returning, while
 * the process list is parsed from the text of /proc.
 */
#include "CVLTestSupport/Process/TestMachine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

bool isRoot() { return ::geteuid() == 0; }

std::uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // Zeroed, so the port is 0 and the kernel picks one, which getsockname reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int saved = errno;
    ::close(fd);
    throw std::system_error(saved, std::generic_category(), "bind 127.0.0.1:0");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

std::optional<std::string> loopbackBanner(std::uint16_t port, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  // Time left until one fixed deadline, so many small reads cannot stretch the timeout. It stops
  // at 0 because poll takes a negative value as no limit.
  auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::optional<std::string> line;
  // The socket does not block. If the connection fails later, poll wakes and recv returns an
  // error, which ends the loop.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS) {
    std::string received;
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, left()) <= 0) break;
      char buffer[512];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      // The line may come in pieces, so the text is searched after each read. "ready\r\nmore"
      // gives "ready"; a stream that ends before a newline gives nullopt.
      if (std::size_t end = received.find('\n'); end != std::string::npos) {
        received.resize(end);
        if (!received.empty() && received.back() == '\r') received.pop_back();
        line = received;
        break;
      }
    }
  }
  ::close(fd);
  return line;
}

std::vector<ProcessInfo> listProcesses() {
  std::vector<ProcessInfo> result;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Skips entries that are not processes, such as /proc/self.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string status;
    try {
      status = readTextFile(entry.path() / "status");
    } catch (const std::system_error&) {
      continue;  // ended meanwhile
    }
    ProcessInfo info;
    info.pid = static_cast<pid_t>(std::stol(name));
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string key;
      // For "State:\tS (sleeping)" the key is "State:" and the next character read, past the tab,
      // is 'S'.
      fields >> key;
      if (key == "State:") {
        fields >> info.state;
      } else if (key == "PPid:") {
        fields >> info.parent;
      } else if (key == "Uid:") {
        for (uid_t id; fields >> id;) info.uids.push_back(id);
      }
    }
    result.push_back(std::move(info));
  }
  return result;
}

}  // namespace cvl
