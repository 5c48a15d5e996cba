/*
 * Runs commands over one session per test and checks what execute returns or throws: output, exit
 * status, the size limit and the result of closing. The fixture starts its own server and connects
 * for each test, so a test may close or release the session without affecting the others.
 */
#include "CVLSSH/Connection/LibSSH2ExecReader.h"

#include <gtest/gtest.h>

#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class LibSSH2ExecReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason;
    server_ = std::make_unique<SshdServer>();
    session_ = LibSSH2Transport().connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
  }

  // Declared before the session so that it is destroyed after it.
  std::unique_ptr<SshdServer> server_;
  std::shared_ptr<SSHSession> session_;
};

TEST_F(LibSSH2ExecReaderTest, OutputAndExitStatus) {
  struct Case {
    std::string command;
    std::string output;
    int status;
  };
  // Standard error lands in the same output as standard output, and an empty command succeeds with
  // status 0.
  const Case cases[] = {
      {"exit 3", "", 3},
      {"printf err >&2; exit 4", "err", 4},
      {"printf out", "out", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const auto result = session_->execute(c.command);
    EXPECT_EQ(stringFromBytes(result.output), c.output) << c.command;
    EXPECT_EQ(result.exitStatus, c.status) << c.command;
  }
}

TEST_F(LibSSH2ExecReaderTest, OutputLimitHoldsExactlyItsSize) {
  const auto limit = std::to_string(LibSSH2ExecReader::outputLimit);
  EXPECT_EQ(session_->execute("head -c " + limit + " /dev/zero").output.size(),
            LibSSH2ExecReader::outputLimit);
  // One byte over the limit fails the command instead of returning cut output, and the session
  // must still run the next command.
  EXPECT_EQ(sshErrorOf([&] { session_->execute("head -c $((" + limit + " + 1)) /dev/zero"); }),
            SSHError::channelFailed("output too large"));
  EXPECT_EQ(session_->execute("echo after").exitStatus, 0);
}

TEST_F(LibSSH2ExecReaderTest, CommandsFailAfterClose) {
  // The length of 6 takes in the zero byte after "echo ", which must be refused.
  EXPECT_EQ(sshErrorOf([&] { session_->execute(std::string("echo \0", 6)); }),
            SSHError::channelFailed("invalid command"));
  std::optional<SSHError> running;
  std::thread command([&] { running = sshErrorOf([&] { session_->execute("sleep 60"); }); });
  // Gives the command time to start, so that close interrupts a running command.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  session_->close();
  command.join();
  EXPECT_EQ(running, SSHError::disconnected());
  EXPECT_EQ(sshErrorOf([&] { session_->execute("true"); }), SSHError::disconnected());
}

TEST_F(LibSSH2ExecReaderTest, ReleasingTheSessionEndsItsConnection) {
  EXPECT_EQ(establishedConnectionsTo(server_->port()), 1);
  session_.reset();
  // Polled, since the connection may take a moment to disappear after the release.
  EXPECT_TRUE(eventually([&] { return establishedConnectionsTo(server_->port()) == 0; }));
}

}  // namespace
}  // namespace cvl
