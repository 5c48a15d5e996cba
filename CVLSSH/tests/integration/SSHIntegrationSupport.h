#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/SSHErrorCapture.h"
#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl::testing {

#define CVL_REQUIRE_SSHD()                                                      \
  do {                                                                          \
    if (auto reason = ::cvl::SshdServer::skipReason()) GTEST_SKIP() << *reason; \
  } while (false)

inline SshdServer::Options withConfig(std::vector<std::string> lines) {
  SshdServer::Options options;
  options.configLines = std::move(lines);
  return options;
}

inline HostKeyDecision acceptAll(const HostKey&) { return HostKeyDecision::accept; }

inline SecretBytes secret(const std::string& text) { return SecretBytes(std::string_view(text)); }

inline SSHEndpoint endpointOf(const SSHTestServer& server) {
  return {server.host(), server.port(), server.username()};
}

inline std::vector<SSHAuthMethod> passwordOf(const SSHTestServer& server) {
  return {SSHAuthMethod::password(secret(server.password()))};
}

// A key pair made by ssh-keygen: the private-key text and the public line.
struct GeneratedKey {
  std::string privateKey;
  std::string publicLine;
};

inline GeneratedKey generateKey(const TemporaryDirectory& directory, const std::string& name,
                                const std::vector<std::string>& typeArguments,
                                const std::string& passphrase = "") {
  const auto path = directory / name;
  std::vector<std::string> argv{"ssh-keygen", "-q", "-N", passphrase, "-C", name, "-f", path.string()};
  argv.insert(argv.begin() + 1, typeArguments.begin(), typeArguments.end());
  const auto result = runCommand(argv);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  auto read = [](const std::filesystem::path& file) {
    return runCommand({"cat", file.string()}).standardOutput;
  };
  return {read(path), read(path.string() + ".pub")};
}

// Blocks until `stop` is requested: a user who never answers.
inline void waitForStop(std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  wake.wait(guard, stop, [] { return false; });
}

// Polls `condition` every 50 ms until it holds or `limit` passes; the limit only guards
// against a hang.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// Established TCP connections to a local port, as `ss` sees them.
inline int establishedConnectionsTo(std::uint16_t port) {
  const auto result =
      runCommand({"ss", "-Htn", "state", "established", "( dport = :" + std::to_string(port) + " )"});
  int lines = 0;
  for (char c : result.standardOutput) lines += c == '\n';
  return lines;
}

}  // namespace cvl::testing

namespace cvl::testing {

// Reads a shell's output until `marker` has appeared or the output ended; a watchdog
// stops the read after `limit` so a broken shell fails the test instead of hanging it.
inline std::string readUntil(SSHShell& shell, const std::string& marker,
                             std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::stop_source stop;
  std::mutex lock;
  std::condition_variable_any done;
  std::jthread watchdog([&](std::stop_token finished) {
    std::unique_lock guard(lock);
    if (!done.wait_for(guard, finished, limit, [] { return false; })) stop.request_stop();
  });
  std::string text;
  for (;;) {
    auto block = shell.output().next(stop.get_token());
    if (!block) break;
    // Only the new bytes and the marker's length before them can complete it.
    const std::size_t from = text.size() > marker.size() ? text.size() - marker.size() : 0;
    text += stringFromBytes(*block);
    if (text.find(marker, from) != std::string::npos) break;
  }
  return text;
}

}  // namespace cvl::testing
