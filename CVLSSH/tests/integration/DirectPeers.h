#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

// Peers of the shells that need no SSH: a loopback listener, a Telnet daemon, a serial line.
namespace cvl::testing {

// A loopback listener the test plays the server on.
class Listener {
 public:
  explicit Listener(int backlog = 4) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    for (int fd : clients_) ::close(fd);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

  // Fills the accept queue with connections nobody accepts, so that the next connect waits.
  void fill() {
    for (int i = 0; i < 8; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port_);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      clients_.push_back(fd);
    }
  }

  int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  std::vector<int> clients_;
};

// A Telnet daemon behind socat, starting a shell without a login.
class TelnetdServer {
 public:
  // `daemon` is the daemon's command line up to the login program it runs.
  TelnetdServer(const std::string& daemon, const std::string& shell) : port_(freeLoopbackPort()) {
    const auto login = folder_.writeFile("login", "#!/bin/sh\nPS1='$ ' exec " + shell + " -i\n",
                                         std::filesystem::perms::owner_all);
    ChildProcess::Options options;
    options.stderrMode = ChildProcess::Stream::null;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"socat",
                                 "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
                                 "EXEC:" + daemon + " " + login.string() + ",nofork"},
        options);
    for (int attempt = 0; attempt < 500 && !listening(); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::uint16_t port() const { return port_; }
  bool listening() const {
    const auto result = runCommand({"ss", "-Hltn", "sport = :" + std::to_string(port_)});
    return result.standardOutput.find(std::to_string(port_)) != std::string::npos;
  }

 private:
  TemporaryDirectory folder_{"cvl-telnetd"};
  std::uint16_t port_;
  std::unique_ptr<ChildProcess> process_;
};

// inetutils' telnetd without a host banner, running the login program it is given at once.
inline const std::string inetutilsTelnetd = "/usr/sbin/telnetd -h -E";

// Whether the daemon of a command line is installed.
inline bool hasDaemon(const std::string& daemon) {
  return std::filesystem::exists(daemon.substr(0, daemon.find(' ')));
}

// A socat pseudo-terminal pair: what is written to one end comes out of the other.
class SocatLine {
 public:
  SocatLine()
      : process_({"socat", "-d", "-d", "pty,raw,echo=0,link=" + (folder_ / "a").string(),
                  "pty,raw,echo=0,link=" + (folder_ / "b").string()},
                 quietOptions()) {
    for (int attempt = 0; attempt < 500 && !(linked("a") && linked("b")); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool ready() { return linked("a") && linked("b"); }
  std::string a() const { return std::filesystem::canonical(folder_ / "a").string(); }
  std::string b() const { return std::filesystem::canonical(folder_ / "b").string(); }
  void stop() { process_.terminate(); }

 private:
  static ChildProcess::Options quietOptions() {
    ChildProcess::Options options;
    options.stderrMode = ChildProcess::Stream::null;
    return options;
  }
  bool linked(const char* name) const { return std::filesystem::is_symlink(folder_ / name); }

  TemporaryDirectory folder_{"cvl-serial"};
  ChildProcess process_;
};

}  // namespace cvl::testing
