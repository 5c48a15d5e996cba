/*
 * Runs tinyproxy and microsocks as child processes on loopback, so that tests have real HTTP and
 * SOCKS proxies to connect through. Each constructor takes a free port, hands it to the program by
 * configuration file or arguments, starts the program with its output discarded, and polls the
 * port until it accepts a connection or the attempts run out. Tests then read the number from
 * port() and keep the object alive for as long as they need the proxy.
 */
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl::testing {

// Waits until something accepts connections on 127.0.0.1:port.
inline bool acceptsConnections(std::uint16_t port) {
  // The 200 pauses of 25 ms give a starting program at least five seconds before the answer is
  // false.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (acceptsLoopbackConnection(port, 1)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// tinyproxy on 127.0.0.1 in the foreground: CONNECT allowed to every port, or only to
// `connectPort`; with Basic authentication when a user is given.
class TinyproxyServer {
 public:
  struct Options {
    std::optional<std::pair<std::string, std::string>> basicAuth;
    std::optional<std::uint16_t> connectPort;
  };

  explicit TinyproxyServer(const Options& options) : port_(freeLoopbackPort()) {
    std::string config = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n";
    if (options.basicAuth)
      config += "BasicAuth " + options.basicAuth->first + " " + options.basicAuth->second + "\n";
    if (options.connectPort) config += "ConnectPort " + std::to_string(*options.connectPort) + "\n";
    // Owner-only mode, because the file may hold the proxy password in plain text.
    directory_.writeFile("tinyproxy.conf", config, std::filesystem::perms(0600));
    ChildProcess::Options processOptions;
    processOptions.stdoutMode = ChildProcess::Stream::null;
    processOptions.stderrMode = ChildProcess::Stream::null;
    // With -d tinyproxy stays in the foreground, so the child held here is the proxy itself and
    // not a parent that exits after forking.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", (directory_ / "tinyproxy.conf").string()},
        processOptions);
    acceptsConnections(port_);
  }

  std::uint16_t port() const { return port_; }

 private:
  TemporaryDirectory directory_;
  std::uint16_t port_;
  // Declared after directory_, so it is destroyed first and the configuration file outlasts it.
  std::unique_ptr<ChildProcess> process_;
};

// microsocks on 127.0.0.1, without authentication or with RFC 1929 user and password.
class MicrosocksServer {
 public:
  explicit MicrosocksServer(std::optional<std::pair<std::string, std::string>> credentials = std::nullopt)
      : port_(freeLoopbackPort()) {
    std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)};
    if (credentials) argv.insert(argv.end(), {"-u", credentials->first, "-P", credentials->second});
    ChildProcess::Options processOptions;
    processOptions.stdoutMode = ChildProcess::Stream::null;
    processOptions.stderrMode = ChildProcess::Stream::null;
    process_ = std::make_unique<ChildProcess>(argv, processOptions);
    acceptsConnections(port_);
  }

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace cvl::testing
