#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/tests/integration/OffscreenSessionTest.h"
#include "CVLTerminal/tests/integration/PullPtyShell.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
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
