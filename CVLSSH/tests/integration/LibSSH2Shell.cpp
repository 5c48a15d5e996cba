#include "CVLSSH/Connection/LibSSH2Shell.h"

#include <gtest/gtest.h>

#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ServerKinds.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class LibSSH2ShellTest : public ServerKindTest {
 protected:
  std::shared_ptr<SSHSession> connect(SSHConnectionOptions options = {}) {
    return LibSSH2Transport().connectWithOptions(endpointOf(*server_), passwordOf(*server_), options,
                                                 acceptAll);
  }

  static void type(SSHShell& shell, const std::string& text) { shell.write(bytesFromString(text)); }
};

TEST_P(LibSSH2ShellTest, EchoRoundTripOnAnXtermPseudoTerminal) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  type(*shell, "echo \"term=$TERM sum=$((40+2))\"\n");
  EXPECT_NE(readUntil(*shell, "term=xterm-256color sum=42").find("term=xterm-256color sum=42"),
            std::string::npos);
}

TEST_P(LibSSH2ShellTest, ResizeReachesThePseudoTerminal) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  shell->resize(0, 24);
  shell->resize(123, 45);
  type(*shell, "echo size=$(stty size)\n");
  EXPECT_NE(readUntil(*shell, "size=45 123").find("size=45 123"), std::string::npos);
}

TEST_P(LibSSH2ShellTest, ExitEndsTheOutputAndLaterWritesFail) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  type(*shell, "exit 0\n");
  readUntil(*shell, "marker that never comes");
  EXPECT_EQ(shell->output().next(), std::nullopt);
  EXPECT_EQ(sshErrorOf([&] { type(*shell, "echo too late\n"); }), SSHError::disconnected());
  EXPECT_EQ(sshErrorOf([&] { shell->resize(80, 24); }), SSHError::disconnected());
  EXPECT_NO_THROW(shell->resize(0, 24));
  shell->close();
  // The session itself still runs commands.
  EXPECT_EQ(session->execute("echo still").exitStatus, 0);
}

TEST_P(LibSSH2ShellTest, CloseEndsTheOutputOnce) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  shell->close();
  shell->close();
  readUntil(*shell, "marker that never comes");
  EXPECT_EQ(shell->output().next(), std::nullopt);
}

TEST_P(LibSSH2ShellTest, SessionCloseEndsTheShell) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  session->close();
  readUntil(*shell, "marker that never comes");
  EXPECT_EQ(shell->output().next(), std::nullopt);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm-256color", 80, 24); }), SSHError::disconnected());
}

TEST_P(LibSSH2ShellTest, InvalidTerminalParametersOpenNothing) {
  auto session = connect();
  const auto invalid = SSHError::channelFailed("invalid terminal parameters");
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm-256color", 0, 24); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm-256color", 80, -1); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("", 80, 24); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell(std::string("xterm\0", 6), 80, 24); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm", 1LL << 31, 24); }), invalid);
}

TEST_P(LibSSH2ShellTest, ASlowConsumerPausesTheChannelAndResumes) {
  SSHConnectionOptions options;
  options.shellOutputBufferLimit = 65536;
  auto session = connect(options);
  auto shell = session->openShell("xterm-256color", 80, 24);
  auto* reader = dynamic_cast<LibSSH2Shell*>(shell.get());
  ASSERT_NE(reader, nullptr);
  type(*shell, "yes | head -c 52428800; echo; echo end-$((6*7))\n");
  // Nobody reads: the buffer fills to its limit and the reader stops.
  EXPECT_TRUE(eventually([&] { return !reader->wantsRead(); }));
  const std::string text = readUntil(*shell, "end-42", std::chrono::seconds(120));
  EXPECT_NE(text.find("end-42"), std::string::npos);
  // The pseudo-terminal turns each "y\n" into "y\r\n".
  EXPECT_GE(text.size(), 52428800u);
}

INSTANTIATE_TEST_SUITE_P(Servers, LibSSH2ShellTest, ::testing::ValuesIn(serverKinds()), serverKindName);

}  // namespace
}  // namespace cvl
