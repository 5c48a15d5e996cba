/*
 * Runs LocalShell against real shells on pseudo-terminals and checks start-up, resizing, exit,
 * closing and flow control. One suite repeats its tests for dash, bash and busybox, and a second
 * uses dash alone to see what happens when nobody takes the output. The tests type a command and
 * wait for its output through a ShellOutputReader before going on. Markers are arithmetic, such as
 * READY$((1+1)), so the terminal's echo of the typed line cannot be mistaken for the READY2 that
 * the shell prints. Where a write is expected to block it runs on a second thread, and its result
 * is read only after the join.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLSSH/tests/integration/ShellFlood.h"
#include "CVLSSH/tests/integration/ShellOutputReader.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads until read() returns zero or fails instead of asking for the size first, because files
// under /proc report a size of zero. A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The reaped wait status, once the shell's exit watch has seen the child go.
std::optional<int> waitForExitStatus(const LocalShell& shell) {
  // At most 2000 waits of 10 ms, about 20 seconds; after that the result is empty, so callers
  // assert on it before they dereference it.
  for (int attempt = 0; attempt < 2000 && !shell.state().exitStatus; ++attempt)
    std::this_thread::sleep_for(10ms);
  return shell.state().exitStatus;
}

struct ShellCase {
  std::string name;
  // The executable started; busybox becomes sh through a link of that name.
  std::string path;
  // The $0 that the shell must report. A leading dash is how a Unix shell is told that it is a
  // login shell.
  std::string loginName;
};

// GoogleTest finds this by its name and argument types and uses it to show the parameter in its
// messages.
void PrintTo(const ShellCase& shell, std::ostream* out) { *out << shell.name; }

class LocalShellTest : public ::testing::TestWithParam<ShellCase> {
 protected:
  void SetUp() override {
    path_ = GetParam().path;
    if (GetParam().name == "busybox") {
      path_ = (folder_ / "sh").string();
      std::filesystem::create_symlink("/bin/busybox", path_);
    }
    // exists() follows links, so a link to an absent /bin/busybox counts as missing here although
    // creating it succeeded.
    if (!std::filesystem::exists(path_))
      GTEST_SKIP() << missingPackage(GetParam().name == "busybox" ? "busybox-static" : GetParam().name,
                                     path_ + " is not installed");
  }

  std::unique_ptr<LocalShell> start(std::int64_t columns = 80, std::int64_t rows = 24,
                                    const LocalShell::Variables& environment = {}) {
    return LocalShell::start(path_, columns, rows, environment);
  }

  TemporaryDirectory folder_{"cvl-local-shell"};
  std::string path_;
};

TEST_P(LocalShellTest, LoginFormAndEnvironment) {
  // One variable that must arrive and two that must not: the expected list at the end of the test
  // is built from CVL_HOST_VALUE alone.
  auto shell = start(80, 24, {{"CVL_HOST_VALUE", "from-host"}, {"LD_PRELOAD", "/x.so"}, {"PS1", "$(id)"}});
  testing::ShellOutputReader reader(shell->output());
  // $0 takes a single digit, so the Z after it is literal and dash prints Z-dashZ. DONE42 comes
  // after env has finished, so the text copied below holds the whole listing.
  shell->write(bytesOf("echo Z$0Z; env; echo DONE$((20+22))\r"));
  ASSERT_TRUE(reader.waitFor("Z" + GetParam().loginName + "Z")) << reader.text();
  ASSERT_TRUE(reader.waitFor("DONE42")) << reader.text();
  const std::string printed = reader.text();
  for (const char* line : {"CVL_HOST_VALUE=from-host", "TERM=xterm-256color", "COLORTERM=truecolor",
                           "TERM_PROGRAM=CorvelSSH", "SHELL="}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(printed.find("LD_PRELOAD"), std::string::npos);

  // What the shell was started with, in order.
  std::string environ = readFile("/proc/" + std::to_string(shell->pid()) + "/environ");
  std::vector<std::string> entries;
  // Each entry ends in a NUL. "A=1\0B=2\0" gives A=1 and B=2, and the search after the last NUL
  // finds nothing and ends the loop.
  for (std::size_t start = 0, end; (end = environ.find('\0', start)) != std::string::npos; start = end + 1) {
    entries.push_back(environ.substr(start, end - start));
  }
  EXPECT_EQ(entries, LocalShell::environmentEntries(LocalShell::environment(
                         LocalShell::homeDirectory(), path_, {{"CVL_HOST_VALUE", "from-host"}})));
  shell->close();
}

// coreutils' stty: busybox's own applet reports widths of 1 as 80.
TEST_P(LocalShellTest, WindowSizeWithClamps) {
  auto shell = start(100, 30);
  testing::ShellOutputReader reader(shell->output());
  shell->write(bytesOf("/bin/stty size\r"));
  EXPECT_TRUE(reader.waitFor("30 100")) << reader.text();
  // Window sizes are unsigned 16-bit fields, so 100000 rows would wrap to 34464 if they were
  // merely cast. The expected answer is the nearest limit, 65535 rows and 1 column; stty prints
  // the rows first, while resize() takes the columns first.
  shell->resize(0, 100000);
  shell->write(bytesOf("/bin/stty size\r"));
  EXPECT_TRUE(reader.waitFor("65535 1")) << reader.text();
  shell->resize(132, 43);
  shell->write(bytesOf("/bin/stty size\r"));
  EXPECT_TRUE(reader.waitFor("43 132")) << reader.text();
  shell->close();
}

TEST_P(LocalShellTest, ExitEndsTheOutput) {
  auto shell = start();
  testing::ShellOutputReader reader(shell->output());
  shell->write(bytesOf("exit 3\r"));
  EXPECT_TRUE(reader.waitForEnd()) << reader.text();
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
  const auto status = waitForExitStatus(*shell);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  // The shell's own exit ends the output and makes writes fail, but it does not set closed; that
  // changes with the close() below.
  EXPECT_FALSE(shell->state().closed);
  shell->close();
  EXPECT_TRUE(shell->state().closed);
}

TEST_P(LocalShellTest, CloseHangsUpOnce) {
  auto shell = start();
  testing::ShellOutputReader reader(shell->output());
  shell->write(bytesOf("echo READY$((1+1))\r"));
  ASSERT_TRUE(reader.waitFor("READY2")) << reader.text();
  shell->close();
  // A repeated close must neither throw nor change the outcome checked below.
  shell->close();
  EXPECT_TRUE(reader.waitForEnd());
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
  const auto status = waitForExitStatus(*shell);
  ASSERT_TRUE(status);
  // WTERMSIG has a meaning only when WIFSIGNALED holds, hence the order.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
}

// Collects what the links in /proc/<pid>/fd point to. A pipe reads as "pipe:[inode]", the same
// text in each process that holds it, so a shared descriptor shows up as a common entry. Errors go
// to the error code, and a folder that cannot be opened gives an empty set.
std::set<std::string> descriptorTargets(pid_t pid) {
  std::set<std::string> targets;
  std::error_code error;
  const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    targets.insert(std::filesystem::read_symlink(it->path(), error).string());
  }
  return targets;
}

TEST_P(LocalShellTest, InheritsNoDescriptor) {
  // Left open across exec on purpose: the child must close it anyway.
  int inheritable[2];
  ASSERT_EQ(::pipe(inheritable), 0);
  auto shell = start();
  testing::ShellOutputReader reader(shell->output());
  shell->write(bytesOf("echo READY$((1+1))\r"));
  ASSERT_TRUE(reader.waitFor("READY2")) << reader.text();
  // Both lists are taken while the pipe is still open here. Were it closed first, it would be
  // absent from our list and an inherited copy in the shell would go unnoticed.
  const auto ours = descriptorTargets(::getpid());
  const auto theirs = descriptorTargets(shell->pid());
  ::close(inheritable[0]);
  ::close(inheritable[1]);
  // An empty set would let the loop below pass without checking anything.
  ASSERT_GE(theirs.size(), 1u);
  // The shell holds its terminal and whatever it opened itself, nothing of ours.
  for (const auto& target : theirs) EXPECT_FALSE(ours.contains(target)) << target;
  EXPECT_TRUE(
      std::any_of(theirs.begin(), theirs.end(), [](const auto& t) { return t.starts_with("/dev/pts/"); }));
  shell->close();
}

TEST_P(LocalShellTest, LargeInputToAProgramThatEchoesIt) {
  auto shell = start();
  testing::ShellOutputReader reader(shell->output());
  shell->write(bytesOf("stty -echo; cat\r"));
  std::string lines;
  // About 1 MB in all. The lines are short because the terminal still works line by line, where
  // Linux cuts a line off at 4095 characters; it turns each \r into the newline that ends one.
  for (int i = 0; i < 16384; ++i) lines += "line " + std::to_string(i) + " " + std::string(50, 'x') + "\r";
  lines += "LAST-LINE\r";
  // Writing blocks on a full terminal while cat's output fills the other direction, far
  // beyond the output bound; reading must go on meanwhile.
  std::optional<SSHError> failure;
  std::thread writer([&] { failure = testing::writeError(*shell, bytesOf(lines)); });
  const bool echoed = reader.waitFor("LAST-LINE", std::chrono::seconds(60));
  // If the echo never came, the writer may still be blocked; closing releases it, as otherwise
  // join() would not return.
  if (!echoed) shell->close();
  writer.join();
  EXPECT_TRUE(echoed);
  EXPECT_EQ(failure, std::nullopt);
  // Ctrl+D at the start of a line, which cat takes as the end of its input.
  shell->write(Bytes{4});
  shell->close();
}

TEST_P(LocalShellTest, CloseEndsAWriteTheShellNeverReads) {
  auto shell = start();
  testing::ShellOutputReader reader(shell->output());
  // Raw mode lets the input fill up. Working line by line, the terminal would drop the excess of a
  // flood without line ends, and the write would not wait. READY2 is printed after stty, so the
  // mode is set before the flood begins.
  shell->write(bytesOf("stty raw -echo; echo READY$((1+1)); sleep 600\r"));
  ASSERT_TRUE(reader.waitFor("READY2")) << reader.text();
  // Nothing reads the terminal, so its input fills up and the write waits.
  const Bytes flood(8 << 20, 'x');
  std::optional<SSHError> failure;
  std::thread writer([&] { failure = testing::writeError(*shell, flood); });
  // Gives the writer time to fill the terminal and block, so that close() has a waiting write to
  // end.
  std::this_thread::sleep_for(200ms);
  shell->close();
  writer.join();
  EXPECT_EQ(failure, SSHError::disconnected());
  EXPECT_TRUE(reader.waitForEnd());
  const auto status = waitForExitStatus(*shell);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
}

// The busybox path stays empty because SetUp fills in the link. The names become part of the test
// names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shells, LocalShellTest,
                         ::testing::Values(ShellCase{"dash", "/bin/dash", "-dash"},
                                           ShellCase{"bash", "/bin/bash", "-bash"},
                                           ShellCase{"busybox", "", "-sh"}),
                         [](const auto& info) { return info.param.name; });

// The output bound does not depend on the shell, so dash alone runs these.
class LocalShellOutputBound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/bin/dash"))
      GTEST_SKIP() << missingPackage("dash", "dash is not installed");
    shell_ = LocalShell::start("/bin/dash", 80, 24, {});
  }

  // Runs `command` while nobody consumes its output.
  ::testing::AssertionResult floodHeldAtTheBound(const std::string& command) {
    // The caller must not take output before this returns, whether by next() or by waiting on a
    // reader, or the buffer would not stay full.
    shell_->write(bytesOf(command + "\r"));
    return testing::heldAtTheBound(shell_->output(), LocalShell::readSize);
  }

  std::unique_ptr<LocalShell> shell_;
};

TEST_F(LocalShellOutputBound, YesIsHeldAtTheBoundUntilDrained) {
  ShellOutputBuffer& output = shell_->output();
  testing::ShellOutputReader reader(output);
  EXPECT_EQ(output.limit(), LocalShell::outputLimit);
  ASSERT_TRUE(floodHeldAtTheBound("yes"));

  // Draining starts the reading again: far more than the bound comes through.
  std::int64_t drained = 0;
  // Only about one bound was waiting, so roughly three more must be read from the terminal after
  // draining began.
  while (drained < 4 * output.limit()) {
    auto chunk = output.next();
    ASSERT_TRUE(chunk);
    drained += std::int64_t(chunk->size());
  }
  // Ctrl+C stops yes; AFTER4 then shows that the shell is reading commands again.
  shell_->write(Bytes{3});
  shell_->write(bytesOf("echo AFTER$((2+2))\r"));
  EXPECT_TRUE(reader.waitFor("AFTER4", std::chrono::seconds(60)));
  shell_->close();
}

TEST_F(LocalShellOutputBound, SeqArrivesWholeAndInOrderAfterAPause) {
  ShellOutputBuffer& output = shell_->output();
  testing::ShellOutputReader reader(output);
  // About 8 MB on the terminal: many times the bound.
  ASSERT_TRUE(floodHeldAtTheBound("echo START$((1+1)); seq 1 1000000; echo END$((40+2))"));
  ASSERT_TRUE(reader.waitFor("END42", std::chrono::seconds(120)));
  // The terminal sends each newline as \r\n, hence the ending of the start marker. An empty result
  // means that the count has no problem.
  EXPECT_EQ(testing::countingProblemAfter(reader.text(), "START2\r\n", 1000000), "");
  shell_->close();
}

TEST_F(LocalShellOutputBound, CloseWhileFullEndsAtOnceWithOneHangUp) {
  ShellOutputBuffer& output = shell_->output();
  ASSERT_TRUE(floodHeldAtTheBound("yes"));
  shell_->close();
  shell_->close();
  // The end comes without the consumer taking anything.
  const auto status = waitForExitStatus(*shell_);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
  // Polls finished() rather than taking chunks, since taking one would make room and hide an end
  // that depends on the consumer.
  for (int attempt = 0; attempt < 2000 && !output.finished(); ++attempt) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(output.finished());
  EXPECT_GT(output.buffered(), 0);
  EXPECT_EQ(testing::writeError(*shell_), SSHError::disconnected());
  testing::ShellOutputReader reader(output);
  EXPECT_TRUE(reader.waitForEnd());
  // Closing does not discard what was already buffered: at least a whole bound can still be read.
  EXPECT_GE(std::int64_t(reader.text().size()), output.limit());
}

TEST_F(LocalShellOutputBound, CloseEndsAPasteWhoseEchoFillsTheOutput) {
  ShellOutputBuffer& output = shell_->output();
  testing::ShellOutputReader reader(output);
  // With the terminal's own echo off, what comes back is cat's output alone, and raw mode hands
  // cat the bytes without waiting for a line end.
  shell_->write(bytesOf("stty raw -echo; echo READY$((1+1)); cat\r"));
  ASSERT_TRUE(reader.waitFor("READY2")) << reader.text();
  // Nobody consumes: cat's echo fills the output, cat stops reading, and the write waits.
  const Bytes paste(16 << 20, 'x');
  std::optional<SSHError> failure;
  std::thread writer([&] { failure = testing::writeError(*shell_, paste); });
  EXPECT_TRUE(testing::heldAtTheBound(output, LocalShell::readSize));
  // Must come before join(): nobody drains the output, so the writer has nothing else to release
  // it.
  shell_->close();
  writer.join();
  EXPECT_EQ(failure, SSHError::disconnected());
  EXPECT_TRUE(reader.waitForEnd());
}

}  // namespace
}  // namespace cvl
