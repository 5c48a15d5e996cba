#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ServerKinds.h"
#include "CVLSSH/tests/integration/StoppedAccount.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Clock = std::chrono::steady_clock;

// The parameter's server is the jump host; the target is an sshd behind it.
class JumpLinkTest : public ServerKindTest {
 protected:
  void SetUp() override {
    ServerKindTest::SetUp();
    if (IsSkipped()) return;
    CVL_REQUIRE_SSHD();
    target_ = std::make_unique<SshdServer>();
  }

  std::shared_ptr<SSHSession> connectThroughJump() {
    SSHRoute route;
    route.jumpHosts = {SSHJumpHost{endpointOf(*server_), passwordOf(*server_), {}, acceptAll}};
    return LibSSH2Transport().connectThroughRoute(endpointOf(*target_), passwordOf(*target_), {}, route,
                                                  acceptAll);
  }

  std::unique_ptr<SshdServer> target_;
};

void echo(int client) {
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(client, buffer, sizeof buffer)) > 0) {
    if (Sockets::sendNoSignal(client, buffer, static_cast<std::size_t>(n)) != n) break;
  }
}

Bytes patterned(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  return bytes;
}

// Several times the link's backlog each way, so that both directions fill and wait for room.
TEST_P(JumpLinkTest, BulkThroughAForwardAndSFTPArriveIntact) {
  auto session = connectThroughJump();
  LoopbackTCPServer peer(echo);
  auto forward = session->startLocalForward({"127.0.0.1", 0, "127.0.0.1", peer.port(), false});
  const Bytes sent = patterned(6 * 1048576);
  const int socket = Sockets::connectTCP("127.0.0.1", forward->boundPort(), 5);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // Written on a second thread while the echo comes back.
  std::thread writer([&] { Sockets::writeAll(socket, sent, deadline); });
  const Bytes received = Sockets::readExactly(socket, sent.size(), deadline);
  writer.join();
  ::close(socket);
  EXPECT_TRUE(received == sent);

  TemporaryDirectory local;
  const auto source = local.path() / "source";
  ASSERT_EQ(runCommand({"sh", "-c", "head -c 5000000 /dev/urandom > '" + source.string() + "'"}).exitCode, 0);
  const std::string digest = SFTPChecksum::localSHA256(source);
  auto sftp = session->openSFTP();
  const std::string remotePath = sftp->resolvePath(".") + "/through-jump";
  EXPECT_EQ(sftp->upload(source, remotePath, 0, 0600, nullptr).sha256, digest);
  const auto copy = local.path() / "copy";
  EXPECT_EQ(sftp->download(remotePath, copy, 0, nullptr).sha256, digest);
  EXPECT_EQ(SFTPChecksum::localSHA256(copy), digest);
  sftp->close();
  session->close();
}

// The jump host going away ends the target's session: its shell output ends, calls fail.
TEST_P(JumpLinkTest, KilledJumpHostEndsTheSession) {
  auto session = connectThroughJump();
  auto shell = session->openShell("xterm", 80, 24);
  server_->stop();
  while (shell->output().next()) {
  }
  EXPECT_EQ(sshErrorOf([&] { session->execute("true"); }), SSHError::disconnected());
}

// The command's output ends a second before it exits: the end reaches the target hop on the
// jump hop's thread, whose wait there for the channel's close must still see the close arrive.
TEST_P(JumpLinkTest, CommandClosingItsOutputEarlyReportsItsExitStatus) {
  auto session = connectThroughJump();
  EXPECT_EQ(session->execute("exec >&- 2>&-; sleep 1; exit 3").exitStatus, 3);
  EXPECT_EQ(session->execute("echo again").output, bytesFromString("again\n"));
  session->close();
}

// The server stops answering three times within the first 8 MiB, each time for less than the
// operation timeout but together for far more: a transfer that keeps moving bytes between the
// pauses never times out, however long the server takes to acknowledge its requests.
TEST(JumpLinkUpload, ServerPausesShorterThanTheTimeoutDoNotEndTheUpload) {
  CVL_REQUIRE_SSHD();
  if (auto reason = DropbearServer::skipReason()) GTEST_SKIP() << *reason;
  SshdServer jump;
  DropbearServer target;
  LibSSH2Transport transport;
  transport.operationTimeout = 8;
  SSHRoute route;
  route.jumpHosts = {SSHJumpHost{endpointOf(jump), passwordOf(jump), {}, acceptAll}};
  auto session = transport.connectThroughRoute(endpointOf(target), passwordOf(target), {}, route, acceptAll);
  auto sftp = session->openSFTP();
  TemporaryDirectory local;
  const auto source = local.path() / "source";
  ASSERT_EQ(runCommand({"sh", "-c", "head -c 16777216 /dev/urandom > '" + source.string() + "'"}).exitCode,
            0);
  const auto remote = target.homeDirectory() / "paused";
  std::atomic<bool> uploading = true;
  std::atomic<int> pauses = 0;
  std::thread pauser([&] {
    auto remoteSize = [&] {
      std::error_code error;
      const auto size = std::filesystem::file_size(remote, error);
      return error ? 0 : size;
    };
    for (const std::uintmax_t at : {1048576, 3145728, 5242880}) {
      while (uploading && remoteSize() < at) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!uploading) return;
      StoppedAccount stopped(target.username());
      pauses += stopped.any();
      std::this_thread::sleep_for(std::chrono::seconds(5));
    }
  });
  std::string digest;
  std::string failure;
  try {
    digest = sftp->upload(source, remote.string(), 0, 0600, nullptr).sha256;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  uploading = false;
  pauser.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(digest, SFTPChecksum::localSHA256(source));
  EXPECT_EQ(SFTPChecksum::localSHA256(remote), digest);
  sftp->close();
  session->close();
}

INSTANTIATE_TEST_SUITE_P(JumpKinds, JumpLinkTest, ::testing::ValuesIn(serverKinds()), serverKindName);

}  // namespace
}  // namespace cvl
