/*
 * Runs swtpm as a child process on a pair of loopback ports and gives out the TCTI string that
 * reaches it. The constructor draws a port, launches the program and probes the command port with
 * short connections until one is accepted; port_ is set at that moment, so tcti() names a usable
 * port once construction has succeeded. Selected works apart from the server: it swaps one
 * environment variable and restores the earlier state when destroyed.
 */
#include "CVLTestSupport/Peers/SwtpmServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {

namespace {

constexpr const char* kSwtpm = "/usr/bin/swtpm";
constexpr const char* kVariable = "CVL_TPM_TCTI";

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

std::optional<std::string> SwtpmServer::skipReason() {
  if (::access(kSwtpm, X_OK) != 0) return missingPackage("swtpm", std::string(kSwtpm) + " is not installed");
  return std::nullopt;
}

SwtpmServer::SwtpmServer() {
  if (auto reason = skipReason()) throw std::runtime_error(*reason);
  const auto state = directory_ / "state";
  std::filesystem::create_directories(state);
  // The control port is the command port plus one, as the TCTI expects; either may be taken by
  // the time swtpm binds it, and then the next pair is tried.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::uint16_t port = freeLoopbackPort();
    // The control port would be 65536 here, more than a port number can hold, so this attempt is
    // spent and another port is drawn.
    if (port == 65535) continue;
    ChildProcess::Options options;
    options.stdoutMode = ChildProcess::Stream::file;
    options.stderrMode = ChildProcess::Stream::file;
    // Both streams share one file that ChildProcess opens for appending, so neither overwrites the
    // other and the output of failed attempts stays for the final error.
    options.stdoutFile = directory_ / "swtpm.log";
    options.stderrFile = directory_ / "swtpm.log";
    options.dieWithStartingThread = true;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kSwtpm, "socket", "--tpm2", "--tpmstate", "dir=" + state.string(),
                                 "--server", "type=tcp,port=" + std::to_string(port) + ",bindaddr=127.0.0.1",
                                 "--ctrl",
                                 "type=tcp,port=" + std::to_string(port + 1) + ",bindaddr=127.0.0.1",
                                 "--flags", "not-need-init,startup-clear"},
        options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (process_->running() && std::chrono::steady_clock::now() < deadline) {
      if (accepts(port)) {
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends and reaps this swtpm before the next one starts on the same state folder.
    process_.reset();
  }
  throw std::runtime_error("swtpm did not start:\n" + log());
}

SwtpmServer::~SwtpmServer() = default;

std::string SwtpmServer::tcti() const { return "swtpm:host=127.0.0.1,port=" + std::to_string(port_); }

std::string SwtpmServer::log() const {
  try {
    return readTextFile(directory_ / "swtpm.log");
  } catch (const std::exception&) {
    return {};
  }
}

SwtpmServer::Selected::Selected(const std::string& tcti) {
  // The value is copied because setenv() may invalidate the pointer. A variable set to an empty
  // string comes back empty; an unset one is unset again.
  if (const char* value = std::getenv(kVariable)) previous_ = value;
  ::setenv(kVariable, tcti.c_str(), 1);
}

SwtpmServer::Selected::~Selected() {
  if (previous_) {
    ::setenv(kVariable, previous_->c_str(), 1);
  } else {
    ::unsetenv(kVariable);
  }
}

}  // namespace cvl
