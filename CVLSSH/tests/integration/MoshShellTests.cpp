/*
 * Runs MoshShell against a real mosh-server started through an SSH login to a local sshd, and
 * tests the UDP socket layer by itself on loopback. In most shell tests bootstrap() signs in and
 * yields a port and key, MoshShell::start then talks UDP to that port, and a Transcript gathers
 * the output. The screen tests replay the gathered bytes through libvterm and compare the rows
 * with the shell's own model, so each checks the other. Tests that signal the server find its
 * process through port_, which has to be set before that.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <random>
#include <thread>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Mosh/MoshBootstrap.h"
#include "CVLSSH/Mosh/MoshShell.h"
#include "CVLSSH/tests/MoshTestSupport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ShellOutputReader.h"
#include "CVLSSH/tests/integration/UDPRelay.h"
#include "CVLTestSupport/Process/MissingPackage.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Output read so far, kept across reads.
struct Transcript {
  explicit Transcript(MoshShell& shell) : shell(shell) {}

  // Held by reference, so the shell has to outlive the transcript.
  MoshShell& shell;
  std::string text;

  // Looks in the text already gathered first, because a marker may have come in with an earlier
  // read and would not be sent again. For the same reason a marker must be new to the transcript,
  // or the wait succeeds at once.
  bool waitFor(const std::string& marker, std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (text.find(marker) != std::string::npos) return true;
    text += readUntil(shell, marker, limit);
    return text.find(marker) != std::string::npos;
  }
};

// The rows a reference terminal shows after `bytes`, trailing blanks dropped.
std::vector<std::string> referenceRows(const std::string& bytes, int columns, int rows) {
  // libvterm takes rows before columns, the reverse of this function's parameters.
  VTerm* terminal = vterm_new(rows, columns);
  vterm_set_utf8(terminal, 1);
  VTermScreen* screen = vterm_obtain_screen(terminal);
  vterm_screen_reset(screen, 1);
  vterm_input_write(terminal, bytes.data(), bytes.size());
  std::vector<std::string> result;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      // An untouched cell holds 0 and becomes a blank, which keeps the columns aligned. The value
      // -1 marks the second column of a double-width character; it adds nothing, so the character
      // appears once.
      if (cell.chars[0] == 0) {
        line += ' ';
      } else if (cell.chars[0] != static_cast<std::uint32_t>(-1)) {
        // A cell can hold a base character and combining marks. The list ends at a 0, or at the
        // array's end when it is full, so both limits are needed.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
          Text::appendScalar(line, cell.chars[i]);
        }
      }
    }
    // For "ab  " the last non-blank is at 1, so 2 characters stay. In an all-blank row the search
    // gives npos, and npos + 1 wraps to 0, which leaves an empty string.
    result.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  vterm_free(terminal);
  return result;
}

// Trims as referenceRows does and keeps empty rows, so two results can be compared whole, row
// count included.
std::vector<std::string> modelRows(const MoshScreen& screen) {
  std::vector<std::string> result;
  for (std::int64_t r = 0; r < screen.rows(); ++r) {
    const std::string line = screen.rowText(r);
    result.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  return result;
}

class MoshShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    // `command -v` is built into the shell, hence the sh. The skip returns from SetUp, so server_
    // stays null and no sshd starts.
    if (runCommand({"sh", "-c", "command -v mosh-server"}).exitCode != 0)
      GTEST_SKIP() << missingPackage("mosh", "mosh-server is not installed");
    server_ = std::make_unique<SshdServer>();
  }

  std::shared_ptr<SSHSession> signIn() {
    return LibSSH2Transport().connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
  }

  // The SSH session is closed as soon as the server has started: the port and key are what the UDP
  // side needs, so the shell tests also show that the server outlives its login.
  MoshBootstrap::Connect bootstrap(const MoshBootstrap::Options& options = {}) {
    auto session = signIn();
    auto connect = MoshBootstrap::start(*session, options);
    session->close();
    return connect;
  }

  // Stores the port for signalServer(); calling bootstrap() directly does not.
  std::shared_ptr<MoshShell> open(std::int64_t columns = 80, std::int64_t rows = 24, bool watchPath = false) {
    const auto connect = bootstrap();
    port_ = connect.port;
    MoshShell::Options options;
    options.watchPath = watchPath;
    return MoshShell::start("127.0.0.1", connect.port, connect.key, columns, rows, options);
  }

  // To the server process answering on the session's UDP port.
  void signalServer(int signal) {
    // ss prints the owner as, for example, pid=4242,fd=4 and sed keeps 4242. Should several lines
    // match, stoi stops at the first line's end. A failed assertion here returns from this method
    // but not from the test that called it.
    const auto found = runCommand(
        {"sh", "-c",
         "ss -Hulpn 'sport = :" + std::to_string(port_) + "' | sed -n 's/.*pid=\\([0-9]*\\).*/\\1/p'"});
    ASSERT_FALSE(found.standardOutput.empty());
    ASSERT_EQ(::kill(std::stoi(found.standardOutput), signal), 0);
  }
  void killServer() { signalServer(SIGKILL); }

  std::unique_ptr<SshdServer> server_;
  // Zero until open() or a test sets it.
  std::int64_t port_ = 0;
};

TEST_F(MoshShellTest, TypedInputEchoesAndResizeReachesTheServer) {
  // With the system's path watcher running, as the connector opens it.
  auto shell = open(80, 24, true);
  Transcript transcript(*shell);
  // The typed text holds the expression and not its result, so the echo of the keystrokes cannot
  // match "hello-42"; the remote shell must have run the command. Other tests here use the same
  // trick.
  shell->write(bytesFromString("echo hello-$((6*7))\r"));
  EXPECT_TRUE(transcript.waitFor("hello-42"));
  shell->resize(100, 30);
  shell->write(bytesFromString("stty size\r"));
  // resize() takes columns first while stty prints rows first, so 100 by 30 reads "30 100".
  EXPECT_TRUE(transcript.waitFor("30 100"));
  EXPECT_TRUE(reaches(*shell->status(), MoshShell::LinkStatus::connected()));
  shell->close();
  EXPECT_TRUE(shell->isFinished());
  // Output that arrived before the close is still read; then the stream ends.
  while (shell->output().next()) {
  }
  EXPECT_EQ(sshErrorOf([&] { shell->write(bytesFromString("x")); }), SSHError::disconnected());
}

TEST_F(MoshShellTest, TheScreenModelFollowsAFullScreenProgram) {
  auto shell = open(60, 15);
  Transcript transcript(*shell);
  shell->write(bytesFromString("clear; seq 1 40 | less\r"));
  EXPECT_TRUE(transcript.waitFor("14"));
  // With 15 rows, less keeps the last one for its prompt, so the number 14 stands in the row with
  // index 13. The trailing blank in the pattern relies on rowText() padding the row, which
  // modelRows() then trims.
  EXPECT_TRUE(eventually([&] { return shell->latestScreen().rowText(13).starts_with("14 "); }));
  // Everything shown so far, as a terminal draws it, matches the model of the newest state.
  transcript.waitFor("never printed", std::chrono::seconds(2));
  EXPECT_EQ(referenceRows(transcript.text, 60, 15), modelRows(shell->latestScreen()));
  shell->write(bytesFromString("q"));
  shell->write(bytesFromString("echo done-$((3+4))\r"));
  EXPECT_TRUE(transcript.waitFor("done-7"));
  // The marker never comes, so this just reads on for two seconds to gather late output; the
  // result is of no interest.
  transcript.waitFor("never printed", std::chrono::seconds(2));
  // The transcript is replayed from its very first byte, since the cursor and the modes depend on
  // all that came before.
  EXPECT_EQ(referenceRows(transcript.text, 60, 15), modelRows(shell->latestScreen()));
  shell->close();
}

TEST_F(MoshShellTest, RoamingToANewSourcePortKeepsTheSession) {
  auto shell = open();
  Transcript transcript(*shell);
  shell->write(bytesFromString("echo before\r"));
  ASSERT_TRUE(transcript.waitFor("before"));
  shell->roamNow();
  // The old socket stays open beside the new one, hence 2 and not 1.
  EXPECT_TRUE(eventually([&] { return shell->openSockets() == 2; }));
  shell->write(bytesFromString("echo after-$((1+1))\r"));
  EXPECT_TRUE(transcript.waitFor("after-2"));
  shell->close();
}

TEST_F(MoshShellTest, TheScreenConvergesOverALossyLink) {
  // Each drop rate gets its own server, so the second round does not inherit screen state from the
  // first.
  for (const double dropRate : {0.1, 0.3}) {
    const auto connect = bootstrap();
    LossyRelay relay(static_cast<std::uint16_t>(connect.port), dropRate);
    MoshShell::Options options;
    options.watchPath = false;
    // The shell is given the relay's port but the server's key, so its traffic passes through the
    // lossy link.
    auto shell = MoshShell::start("127.0.0.1", relay.port(), connect.key, 60, 15, options);
    Transcript transcript(*shell);
    shell->write(bytesFromString("clear; seq 1 3000 | tail -n 4; echo lossy-$((5*5))\r"));
    ASSERT_TRUE(transcript.waitFor("lossy-25", std::chrono::seconds(60))) << dropRate;
    EXPECT_TRUE(eventually(
        [&] {
          // Mosh brings over the newest screen rather than each byte, so the final rows are
          // checked and not the 3000 numbers. tail leaves 2997 to 3000; finding 2999 shows that
          // rows above the last line have arrived too.
          const auto rows = modelRows(shell->latestScreen());
          return std::find(rows.begin(), rows.end(), "2999") != rows.end() &&
                 std::find(rows.begin(), rows.end(), "lossy-25") != rows.end();
        },
        std::chrono::seconds(60)))
        << dropRate;
    transcript.waitFor("never printed", std::chrono::seconds(2));
    EXPECT_EQ(referenceRows(transcript.text, 60, 15), modelRows(shell->latestScreen())) << dropRate;
    shell->close(false);
  }
}

// Reads link states until the first `interrupted`; none when the stream ends first.
std::optional<MoshShell::LinkStatus> firstInterruption(MoshShell& shell) {
  std::optional<MoshShell::LinkStatus> status;
  do {
    // An empty result has to be tested before kind is read, as the loop condition does.
    status = shell.status()->next();
  } while (status && status->kind != MoshShell::LinkStatus::Case::interrupted);
  return status;
}

TEST_F(MoshShellTest, AKilledServerShowsAsInterruptedAndThenEndsTheShellAsLost) {
  auto shell = open();
  EXPECT_TRUE(reaches(*shell->status(), MoshShell::LinkStatus::connected()));
  EXPECT_EQ(shell->endError(), nullptr);
  killServer();
  const auto status = firstInterruption(*shell);
  ASSERT_TRUE(status);
  EXPECT_GE(status->seconds, 6);
  // Its host refuses every datagram since: nothing will answer again.
  ShellOutputReader reader(shell->output());
  ASSERT_TRUE(reader.waitForEnd()) << "the shell still waits for a server that is gone";
  EXPECT_TRUE(shell->isFinished());
  // This has to be an assertion that stops the test: rethrowing a null exception pointer below
  // would be undefined behaviour.
  ASSERT_NE(shell->endError(), nullptr);
  EXPECT_EQ(sshErrorOf([&] { std::rethrow_exception(shell->endError()); }), SSHError::disconnected());
  EXPECT_EQ(sshErrorOf([&] { shell->write(bytesFromString("x")); }), SSHError::disconnected());
}

TEST_F(MoshShellTest, APausedServerIsInterruptedUntilItAnswersAgain) {
  auto shell = open();
  Transcript transcript(*shell);
  EXPECT_TRUE(reaches(*shell->status(), MoshShell::LinkStatus::connected()));
  // A stopped process keeps its UDP port bound, so datagrams wait unanswered instead of being
  // refused as they are after a kill.
  signalServer(SIGSTOP);
  const auto status = firstInterruption(*shell);
  // Resumes the server before the assertion, so that a failure does not leave a stopped process
  // behind.
  signalServer(SIGCONT);
  ASSERT_TRUE(status);
  EXPECT_TRUE(reaches(*shell->status(), MoshShell::LinkStatus::connected()));
  shell->write(bytesFromString("echo back-$((2*21))\r"));
  EXPECT_TRUE(transcript.waitFor("back-42"));
  EXPECT_FALSE(shell->isFinished());
  EXPECT_EQ(shell->endError(), nullptr);
  shell->close();
  EXPECT_EQ(shell->endError(), nullptr) << "a close is no loss";
}

TEST_F(MoshShellTest, NoReplyOnTheServerPort) {
  const auto connect = bootstrap();
  // killServer() looks the process up by this port, and open() is not used here to set it.
  port_ = connect.port;
  killServer();
  MoshShell::Options options;
  options.watchPath = false;
  options.firstContactTimeout = std::chrono::milliseconds(1500);
  EXPECT_EQ(moshErrorOf([&] { MoshShell::start("127.0.0.1", connect.port, connect.key, 80, 24, options); }),
            MoshError::noResponse(connect.port));
}

TEST_F(MoshShellTest, BootstrapFailures) {
  MoshBootstrap::Options absent;
  // A bare name fails in the path search and the absolute path below names a missing file; both
  // have to end in the same error.
  absent.serverPath = "mosh-server-absent";
  EXPECT_EQ(moshErrorOf([&] { bootstrap(absent); }), MoshError::serverNotInstalled());
  MoshBootstrap::Options missingFile;
  missingFile.serverPath = "/nonexistent/mosh-server";
  EXPECT_EQ(moshErrorOf([&] { bootstrap(missingFile); }), MoshError::serverNotInstalled());
  MoshBootstrap::Options ranged;
  ranged.portRange = "60900:60910";
  const auto connect = bootstrap(ranged);
  EXPECT_GE(connect.port, 60900);
  EXPECT_LE(connect.port, 60910);
}

TEST(MoshSocketTest, InvalidAddresses) {
  SerialQueue queue("mosh-test");
  NWMoshNetwork network;
  for (const auto& [host, port] : std::vector<std::pair<std::string, std::int64_t>>{
           {"", 60000}, {"127.0.0.1", 0}, {"127.0.0.1", 65536}}) {
    // 0 and 65536 lie just outside the valid ports 1 to 65535. The highest valid one is tried
    // below, where no listener is needed because opening a UDP socket makes no contact.
    EXPECT_EQ(moshErrorOf([&] { network.openSocket(host, port, queue, {}, {}); }),
              MoshError::socketFailed("invalid address"));
  }
  EXPECT_NO_THROW(network
                      .openSocket(
                          "127.0.0.1", 65535, queue, [](Bytes) {}, [](MoshSocketEvent) {})
                      ->close());
}

// A UDP port on loopback that a test binds and unbinds.
struct LoopbackPeer {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};

  explicit LoopbackPeer(std::uint16_t port = 0) {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With port 0 the kernel picks one, and getsockname then stores the real number for port() to
    // return.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  }
  ~LoopbackPeer() { ::close(fd); }
  std::uint16_t port() const { return ntohs(address.sin_port); }
  void sendTo(std::uint16_t port, const std::string& text) const {
    // Starts from the peer's own address, so just the port differs and the datagram stays on
    // loopback.
    sockaddr_in to = address;
    to.sin_port = htons(port);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
};

// Collects what a socket's handlers receive, from the queue's thread.
struct Received {
  // Guards the fields below: handlers write them on the queue's thread while the test reads them
  // on its own.
  std::mutex lock;
  std::vector<std::string> datagrams;
  int broken = 0;
  int ready = 0;

  bool has(const std::string& text) {
    std::lock_guard guard(lock);
    return std::find(datagrams.begin(), datagrams.end(), text) != datagrams.end();
  }
  int brokenCount() {
    std::lock_guard guard(lock);
    return broken;
  }
};

TEST(MoshSocketTest, RefusedDatagramsBreakThePathButReceivingGoesOn) {
  SerialQueue queue("mosh-test");
  std::uint16_t port = 0;
  {
    // Binding and releasing a port yields a number on which nothing listens.
    LoopbackPeer vanished;
    port = vanished.port();
  }
  Received received;
  // The cast gives access to localPort(), which the peer needs to send datagrams back.
  auto socket = std::dynamic_pointer_cast<NWMoshSocket>(NWMoshNetwork().openSocket(
      "127.0.0.1", port, queue,
      [&](Bytes datagram) {
        std::lock_guard guard(received.lock);
        received.datagrams.push_back(stringFromBytes(datagram));
      },
      [&](MoshSocketEvent event) {
        std::lock_guard guard(received.lock);
        // Nothing listens on the port: the path is broken by a refusal.
        EXPECT_NE(event, MoshSocketEvent::broken);
        // Refusals add to broken and other events to ready, so ready being 1 at the end means
        // exactly one event was not a refusal.
        ++(event == MoshSocketEvent::refused ? received.broken : received.ready);
      }));
  ASSERT_TRUE(socket);
  socket->send(bytesFromString("anyone?"));
  EXPECT_TRUE(eventually([&] { return received.brokenCount() >= 1; }));
  // The server comes back on the same port: its datagrams still arrive.
  LoopbackPeer restarted(port);
  // The empty datagram goes first and must not reach the handler: the list is later expected to
  // hold "back" alone.
  restarted.sendTo(socket->localPort(), "");
  restarted.sendTo(socket->localPort(), "back");
  EXPECT_TRUE(eventually([&] { return received.has("back"); }));
  {
    // The scope ends the lock before has() takes it again further down; std::mutex is not
    // recursive.
    std::lock_guard guard(received.lock);
    EXPECT_EQ(received.ready, 1);
    EXPECT_EQ(received.datagrams, std::vector<std::string>{"back"});
  }
  socket->close();
  restarted.sendTo(socket->localPort(), "late");
  socket->send(bytesFromString("dropped"));
  // Waits for work already on the serial queue, so a handler call still pending there would have
  // run before the check.
  queue.sync([] {});
  EXPECT_FALSE(received.has("late"));
}

}  // namespace
}  // namespace cvl
