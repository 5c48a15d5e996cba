#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <sstream>
#include <thread>

#include "CVLBase/Concurrency/ThreadPool.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/tests/integration/OffscreenSessionTest.h"
#include "CVLTerminal/tests/integration/PullPtyShell.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

using State = TerminalSession::State;

// Sessions on real shells of this machine, drawn offscreen.
class TerminalSessionShell : public OffscreenSessionTest {
 protected:
  bool screenShows(const std::string& text) {
    return spinUntil([&] { return session_->recentOutputText().find(text) != std::string::npos; });
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream text(session_->recentOutputText());
    for (std::string line; std::getline(text, line);) out.push_back(line);
    return out;
  }
};

TEST_F(TerminalSessionShell, LocalShellOutputInputAndEnd) {
  session_->start(LocalShell::start("/bin/sh", 80, 24, {}));
  ASSERT_EQ(session_->state(), State::connected());
  session_->engine().sendText("seq 1 3000; echo total-$((1000*3))\r");
  ASSERT_TRUE(screenShows("\ntotal-3000"));
  const auto all = lines();
  // The prompt may come after the typed line's echo and share a line with the first number.
  auto second = std::find(all.begin(), all.end(), "2");
  ASSERT_NE(second, all.end());
  ASSERT_NE(second, all.begin());
  EXPECT_TRUE(std::prev(second)->ends_with("1"));
  for (int i = 2; i <= 3000; ++i, ++second) {
    ASSERT_NE(second, all.end());
    ASSERT_EQ(*second, std::to_string(i));
  }

  int ends = 0;
  session_->onEnd = [&](TerminalSession&) { ++ends; };
  session_->engine().sendText("exit\r");
  ASSERT_TRUE(spinUntil([&] { return session_->state().kind == State::Case::ended; }));
  EXPECT_EQ(session_->state(), State::ended());
  EXPECT_EQ(ends, 1);
}

std::size_t threadCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator()));
}

// Starts `count` workers of the shared pool at once, so that the few jobs posted later find one idle
// and start none.
void startPoolWorkers(std::size_t count) {
  auto together = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(count + 1));
  for (std::size_t i = 0; i < count; ++i)
    ThreadPool::shared().post([together] { together->arrive_and_wait(); });
  together->arrive_and_wait();
  ASSERT_TRUE(ThreadPool::shared().waitIdle(std::chrono::seconds(20)));
}

// A local session that has been typed into and gone idle keeps only the thread that watches its
// terminal: none waits for input that does not come, and none for output once the shell is quiet.
// Output that comes after that still arrives, and the end is still told.
TEST_F(TerminalSessionShell, AnIdleSessionKeepsNoThreadForItsInputOrOutput) {
  constexpr std::size_t sessions = 4;
  constexpr std::size_t threadsPerSession = 1;
  startPoolWorkers(sessions);
  session_->start(LocalShell::start("/bin/sh", 80, 24, {}));
  session_->engine().sendText("echo first-$((6*7))\r");
  ASSERT_TRUE(screenShows("first-42"));
  const std::size_t before = threadCount();
  std::vector<std::unique_ptr<TerminalSession>> more;
  for (std::size_t i = 0; i < sessions; ++i) {
    more.push_back(std::make_unique<TerminalSession>("Local", TerminalTheme::clearDark(), false));
    more.back()->start(LocalShell::start("/bin/sh", 80, 24, {}));
    more.back()->engine().sendText("echo typed-$((6*7))\r");
    auto& added = *more.back();
    ASSERT_TRUE(spinUntil([&] { return added.recentOutputText().find("typed-42") != std::string::npos; }));
  }
  // The first session's reader also ends, once its shell has been quiet a while.
  EXPECT_TRUE(spinUntil([&] { return threadCount() + 1 <= before + sessions * threadsPerSession; }))
      << threadCount() + 1 - before << " threads for " << sessions << " idle sessions";
  more.front()->engine().sendText("echo again-$((6*7))\r");
  EXPECT_TRUE(spinUntil([&] { return more.front()->recentOutputText().find("again-42") != std::string::npos; }));
  int ends = 0;
  more.back()->onEnd = [&](TerminalSession&) { ++ends; };
  more.back()->engine().sendText("exit\r");
  EXPECT_TRUE(spinUntil([&] { return ends == 1; }));
}

// This process's threads that hand a terminal's output over.
std::size_t readerThreads() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "terminal-read") ++count;
  }
  return count;
}

// Over SSH the output comes from the connection's thread: a reader that ended while the server was
// quiet is started again by the next output, which arrives whole and in order.
TEST_F(TerminalSessionShell, AQuietSSHSessionEndsItsReaderAndTheNextOutputStartsAnother) {
  if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason;
  SshdServer server;
  auto ssh = LibSSH2Transport().connectWithOptions(
      {server.host(), server.port(), server.username()},
      {SSHAuthMethod::password(SecretBytes(std::string_view(server.password())))}, {},
      [](const HostKey&) { return HostKeyDecision::accept; });
  session_->start(ssh->openShell("xterm-256color", 80, 24), ssh);
  session_->sendText("echo first-$((6*7)); sleep 6; seq -s- 1 20; echo last-$((6*7))\r");
  ASSERT_TRUE(screenShows("first-42"));
  EXPECT_EQ(readerThreads(), 1u);
  // The shell is quiet while `sleep` runs.
  EXPECT_TRUE(spinUntil([] { return readerThreads() == 0; }, std::chrono::seconds(5)));
  ASSERT_TRUE(screenShows("last-42"));
  EXPECT_NE(session_->recentOutputText().find("\n1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16-17-18-19-20"),
            std::string::npos);
  session_->end();
}

TEST_F(TerminalSessionShell, TheShellLearnsTheGrid) {
  session_->start(LocalShell::start("/bin/sh", 200, 100, {}));
  const auto size = session_->terminalSize();
  session_->engine().sendText("stty size\r");
  EXPECT_TRUE(screenShows(std::to_string(size.rows) + " " + std::to_string(size.columns)));
}

TEST_F(TerminalSessionShell, ASlowViewHoldsBackTheProgram) {
  TemporaryDirectory folder;
  const auto marker = folder.path() / "finished";
  auto shell = std::make_shared<PullPtyShell>("seq 1 200000; touch '" + marker.string() + "'", 80, 24);
  ASSERT_TRUE(shell->started());
  session_->start(shell);
  // The main thread takes nothing in for a while: the pump holds its one chunk, the
  // terminal's buffer fills and the program has to wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(shell->reads(), 1);
  EXPECT_FALSE(std::filesystem::exists(marker));

  ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(marker); }, std::chrono::seconds(120)));
  ASSERT_TRUE(spinUntil([&] { return session_->state().kind == State::Case::ended; }));
  const auto all = lines();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2], "199999");
  EXPECT_EQ(all.back(), "200000");
}

}  // namespace
}  // namespace cvl
