/*
 * Exercises SerialShell on pseudo-terminal pairs made by socat, and on paths it must refuse. The
 * shell opens one end of the line, and PeerEnd or an outside tool works on the other or inspects
 * the device. The tests cover data in both directions, line settings, exclusive use, and the ways
 * a line can end: closed by the user, peer gone, or hung up. Output passes through the shell's
 * bounded buffer, so the flood tests first watch it fill with no reader and attach a
 * ShellOutputReader afterwards. Tests that need a device opened past its exclusive hold, or opened
 * as another user, are skipped without root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CVLSSH/Serial/SerialExactSpeed.h"
#include "CVLSSH/Serial/SerialPortError.h"
#include "CVLSSH/Serial/SerialShell.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLSSH/tests/integration/DirectPeers.h"
#include "CVLSSH/tests/integration/ShellFlood.h"
#include "CVLSSH/tests/integration/ShellOutputReader.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;
using testing::SocatLine;
using Parity = SerialLineConfig::Parity;
using FlowControl = SerialLineConfig::FlowControl;

// 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control.
const SerialLineConfig eightNoneOne{115200, 8, Parity::none, 1, FlowControl::none};

// Returns nothing when the open succeeds, and the shell it made is released at once. An exception
// of another type passes through and fails the test.
std::optional<SerialPortError> openError(const std::string& path,
                                         const SerialLineConfig& config = eightNoneOne) {
  try {
    SerialShell::open(path, config);
  } catch (const SerialPortError& error) {
    return error;
  }
  return std::nullopt;
}

// The test's own end of a line, raw.
class PeerEnd {
 public:
  // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_CLOEXEC keeps it
  // out of child processes, which would otherwise hold it open. A failed open leaves -1, so
  // callers check isOpen first.
  explicit PeerEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~PeerEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool isOpen() const { return fd_ >= 0; }

  // Makes a single write and counts a partial one as a failure, so it suits short texts; sendAll
  // is for more than the line can hold.
  void send(const std::string& text) const {
    ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size()));
  }

  // Blocks while the line is full; false when the line went away first.
  bool sendAll(const std::string& text) const {
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + sent, text.size() - sent);
      // A signal interrupted the write before any byte was taken, so the same rest is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // What arrives until `count` bytes came or the line stays quiet for a while.
  std::string receive(std::size_t count) const {
    std::string text;
    pollfd entry{fd_, POLLIN, 0};
    while (text.size() < count && ::poll(&entry, 1, 5000) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fd_;
};

class SerialShellTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a line that does not exist.
  void SetUp() override { ASSERT_TRUE(line_.ready()) << "socat did not make its pseudo-terminals"; }
  SocatLine line_;
};

TEST_F(SerialShellTest, BytesBothWays) {
  auto shell = SerialShell::open(line_.a(), eightNoneOne);
  PeerEnd peer(line_.b());
  ASSERT_TRUE(peer.isOpen());
  // A resize must put nothing on the line; the peer's first eight bytes below would show it.
  shell->resize(100, 40);
  // The carriage return, the zero and the 255 are bytes that a terminal in cooked mode or a C
  // string would change or cut off.
  shell->write(Bytes{'h', 'e', 'l', 'l', 'o', '\r', 0, 255});
  // The length is given because the literal holds a zero byte: five letters, "\r", "\0" and "\xff"
  // make 8.
  EXPECT_EQ(peer.receive(8), std::string("hello\r\0\xff", 8));

  peer.send("line\r\nbytes");
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitFor("line\r\nbytes"));
}

TEST_F(SerialShellTest, SettingsReadBackByStty) {
  if (!isRoot()) GTEST_SKIP() << "stty cannot open a device held for exclusive use without root";
  // A pseudo-terminal keeps every flag but its character size and parity enable, which
  // it forces to CS8 without parity; those two are checked on the record alone.
  struct Case {
    SerialLineConfig config;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {{115200, 8, Parity::none, 1, FlowControl::none},
       {"speed 115200 baud", " cs8", " -parodd", " -inpck", " -cstopb", " -crtscts", " -ixon", " -ixoff"}},
      {{9600, 7, Parity::even, 2, FlowControl::rtsCts},
       {"speed 9600 baud", " -parodd", " inpck", " cstopb", " crtscts", " -ixon", " -ixoff"}},
      {{250000, 5, Parity::odd, 1, FlowControl::xonXoff},
       {" parodd", " inpck", " -cstopb", " -crtscts", " ixon", " ixoff", " -ixany"}},
  };
  for (const auto& c : cases) {
    auto shell = SerialShell::open(line_.a(), c.config);
    const auto result = runCommand({"stty", "-a", "-F", line_.a()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // The added space lets a setting at the very start match. The flags begin with a space so that
    // " parodd" is not found inside " -parodd".
    const std::string settings = " " + result.standardOutput;
    for (const auto& flag : c.flags)
      EXPECT_NE(settings.find(flag), std::string::npos) << flag << "\n" << settings;
    // The C library's stty cannot name an exact rate; the driver reports it.
    const int fd = ::open(line_.a().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Checked for each case, including 250000, for which the flags above name no speed.
    EXPECT_EQ(SerialExactSpeed::outputRate(fd), c.config.baudRate);
    ::close(fd);
  }
}

TEST_F(SerialShellTest, SecondOpenIsRefusedAsInUse) {
  auto shell = SerialShell::open(line_.a(), eightNoneOne);
  EXPECT_EQ(openError(line_.a()), SerialPortError::openFailed(line_.a(), EBUSY));
  shell->close();
  // Closing gave the device back.
  shell.reset();
  EXPECT_NO_THROW(SerialShell::open(line_.a(), eightNoneOne));
}

TEST_F(SerialShellTest, EndedShellLeavesTheDeviceFreeForOtherUsers) {
  if (!isRoot()) GTEST_SKIP() << "opening the line as another user needs root";
  using std::filesystem::perms;
  // Opens the file mode to everyone, so that a refusal below can come from the exclusive hold and
  // not from permissions.
  std::filesystem::permissions(line_.a(), perms::owner_read | perms::owner_write | perms::group_read |
                                              perms::group_write | perms::others_read | perms::others_write);
  const auto openAsNobody = [&] {
    // Runs sh with user and group 65534 and no extra groups. The path after the script becomes $0,
    // and the redirection opens it for reading and writing; a failed open gives a nonzero exit
    // code.
    return runCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                       "exec 3<>\"$0\"", line_.a()});
  };
  // Baseline: the checks below mean nothing unless the line can be opened this way before any
  // shell has held it.
  ASSERT_EQ(openAsNobody().exitCode, 0) << "the line cannot be opened as nobody at all";
  // Closed, then released without close.
  SerialShell::open(line_.a(), eightNoneOne)->close();
  EXPECT_EQ(openAsNobody().exitCode, 0) << openAsNobody().standardError;
  // The temporary shell is destroyed at the end of this statement, so here the destructor alone
  // has to give the device back.
  SerialShell::open(line_.a(), eightNoneOne);
  EXPECT_EQ(openAsNobody().exitCode, 0) << openAsNobody().standardError;
  auto shell = SerialShell::open(line_.a(), eightNoneOne);
  // The counter-check: while a shell is alive the same open must fail, or the successes above
  // would prove nothing about releasing.
  EXPECT_NE(openAsNobody().exitCode, 0) << "the line is not held for exclusive use";
}

// An unplugged device: the line ends by itself and says that the device went.
TEST_F(SerialShellTest, PeerGoneEndsOutput) {
  const auto path = line_.a();
  auto shell = SerialShell::open(path, eightNoneOne);
  // Null while the line is alive; it is set only once the line has ended by itself.
  EXPECT_EQ(shell->endError(), nullptr);
  // Ending socat takes the other side of the pseudo-terminal away, which stands for pulling the
  // device out.
  line_.stop();
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitForEnd());
  // Writers get the general disconnected error; the reason that names the device is kept in
  // endError.
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
  ASSERT_NE(shell->endError(), nullptr);
  try {
    // An exception_ptr can be inspected only by throwing it again. Any type other than
    // SerialPortError escapes the catch and fails the test.
    std::rethrow_exception(shell->endError());
  } catch (const SerialPortError& error) {
    EXPECT_EQ(error, SerialPortError::deviceGone(path));
  }
}

// A line hung up under the shell (a USB adapter pulled, carrier lost) ends as an unplugged one.
TEST_F(SerialShellTest, AHungUpLineEndsAsAGoneDevice) {
  if (!isRoot()) GTEST_SKIP() << "hanging up a terminal needs root";
  const auto path = line_.a();
  auto shell = SerialShell::open(path, eightNoneOne);
  const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // The hangup applies to the terminal itself, so it reaches the shell's descriptor although it is
  // requested through another one.
  ASSERT_EQ(::ioctl(other, TIOCVHANGUP), 0);
  ::close(other);
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitForEnd());
  ASSERT_NE(shell->endError(), nullptr);
  try {
    std::rethrow_exception(shell->endError());
  } catch (const SerialPortError& error) {
    EXPECT_EQ(error, SerialPortError::deviceGone(path));
  }
}

TEST_F(SerialShellTest, CloseEndsAWriteThatCannotProceed) {
  auto shell = SerialShell::open(line_.a(), eightNoneOne);
  // Nobody reads the other end, so the line fills up and the write waits.
  const Bytes flood(8 << 20, 'x');
  // Written by the writer thread and read after the join, so it needs no lock. It stays empty if
  // the write returns normally, and the comparison below then fails.
  std::optional<SSHError> failure;
  std::thread writer([&] {
    try {
      shell->write(flood);
    } catch (const SSHError& error) {
      failure = error;
    }
  });
  // Gives the writer time to fill the line and block, so that close meets a write in progress.
  std::this_thread::sleep_for(200ms);
  shell->close();
  writer.join();
  EXPECT_EQ(failure, SSHError::disconnected());
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitForEnd());
  EXPECT_EQ(shell->endError(), nullptr) << "a line the user closed did not go away";
  shell.reset();
  EXPECT_NO_THROW(SerialShell::open(line_.a(), eightNoneOne));
}

// Nobody consumes: the shell stops reading at the bound, and the line holds the peer back.
TEST_F(SerialShellTest, FloodFromThePeerPausesAtTheBoundAndArrivesWhole) {
  auto shell = SerialShell::open(line_.a(), eightNoneOne);
  PeerEnd peer(line_.b());
  ASSERT_TRUE(peer.isOpen());
  ShellOutputBuffer& output = shell->output();
  constexpr int last = 1000000;
  std::string lines;
  // The numbers 1 to 1000000, one per line: 5888896 digits and 1000000 newlines, 6888896 bytes in
  // all. Counting lines make a missing, doubled or swapped piece visible.
  for (int i = 1; i <= last; ++i) lines += std::to_string(i) + "\n";
  // A plain bool is enough, because it is read only after the thread has been joined.
  bool sent = false;
  std::thread flood([&] { sent = peer.sendAll(lines); });

  // Has to come before the reader is made: once something consumes the output, the buffer no
  // longer stays at its bound.
  EXPECT_TRUE(testing::heldAtTheBound(output, SerialShell::readSize));
  testing::ShellOutputReader reader(output);
  // The last number appears nowhere earlier in the text, so finding it means that the end of the
  // flood has arrived.
  EXPECT_TRUE(reader.waitFor(std::to_string(last) + "\n", std::chrono::seconds(120)));
  // Everything has been written by now; stopping the line frees a writer left waiting.
  line_.stop();
  flood.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(reader.text().size(), lines.size());
  EXPECT_EQ(testing::countingProblem(reader.text(), last), "");
}

TEST_F(SerialShellTest, CloseWhilePausedEndsAtOnce) {
  auto shell = SerialShell::open(line_.a(), eightNoneOne);
  PeerEnd peer(line_.b());
  ASSERT_TRUE(peer.isOpen());
  ShellOutputBuffer& output = shell->output();
  // Three times the buffer's limit, so that data is still waiting when the shell pauses. The
  // result of sendAll is ignored, as the line may go away before everything is sent.
  std::thread flood([&] { peer.sendAll(std::string(3 * output.limit(), 'x')); });
  EXPECT_TRUE(testing::heldAtTheBound(output, SerialShell::readSize));
  shell->close();
  // Waits up to 2000 times 10 ms, about 20 seconds. No reader is attached yet, so the shell has to
  // finish although nobody takes the buffered output.
  for (int attempt = 0; attempt < 2000 && !output.finished(); ++attempt) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(output.finished());
  // A reader that comes after the end must still be told of it and not wait for more.
  testing::ShellOutputReader reader(output);
  EXPECT_TRUE(reader.waitForEnd());
  // The peer's write ends once the line is gone.
  line_.stop();
  flood.join();
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
}

TEST(SerialShell, PathsRefusedBeforeOpening) {
  // "/dev/" has 5 characters, and 1019 more make 1024, which the assertion confirms.
  const std::string longPath = "/dev/" + std::string(1019, 'x');
  ASSERT_EQ(longPath.size(), 1024u);
  // In turn: a path that climbs out of /dev, one outside it, two dots inside a name, a relative
  // path and an empty one. All get notADevicePath and not an open error, so the path itself was
  // the reason.
  for (const std::string path :
       {"/dev/../etc/passwd", "/tmp/cu.usbserial", "/dev/cu.a..b", "dev/ttyS0", ""}) {
    EXPECT_EQ(openError(path), SerialPortError::notADevicePath(path)) << path;
  }
  EXPECT_EQ(openError(longPath), SerialPortError::notADevicePath(longPath));
}

TEST(SerialShell, SettingsCheckedBeforeOpening) {
  // The device does not exist either, so getting invalidSettings and not ENOENT shows that the
  // settings are checked before the open.
  EXPECT_EQ(openError("/dev/cvl-missing", {49, 8, Parity::none, 1, FlowControl::none}),
            SerialPortError::invalidSettings(SerialLineConfig::Problem::baudRate(49)));
}

TEST(SerialShell, OnlyTerminalsAreOpened) {
  // These paths pass the path check and fail later: a missing device fails to open with ENOENT,
  // while things that open but are no terminal fail with ENOTTY when they are configured.
  EXPECT_EQ(openError("/dev/cvl-missing"), SerialPortError::openFailed("/dev/cvl-missing", ENOENT));
  EXPECT_EQ(openError("/dev/null"), SerialPortError::configureFailed("/dev/null", ENOTTY));
  EXPECT_EQ(openError("/dev/pts"), SerialPortError::configureFailed("/dev/pts", ENOTTY));
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm for a regular file under /dev";
  // The process id keeps test runs that happen at the same time from sharing the file.
  const std::string file = "/dev/shm/cvl-serial-test-" + std::to_string(::getpid());
  writeTextFile(file, "untouched");
  EXPECT_EQ(openError(file), SerialPortError::configureFailed(file, ENOTTY));
  // The refused open must not have truncated the file or written to it.
  EXPECT_EQ(readTextFile(file), "untouched");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace cvl
