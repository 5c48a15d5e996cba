#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "CVLSSH/Transport/SSHError.h"
#include "CVLTerminal/Session/MockShell.h"

namespace cvl {
namespace {

// The block already waiting, without blocking (the shell yields synchronously).
std::optional<Bytes> nextNow(MockShell& shell) {
  std::stop_source stop;
  stop.request_stop();
  return shell.output().next(stop.get_token());
}

TEST(MockShell, InitialTextIsTheFirstBlock) {
  MockShell shell("ab");
  EXPECT_EQ(nextNow(shell), bytesFromString("ab"));
  MockShell empty("");
  EXPECT_EQ(nextNow(empty), Bytes());
}

TEST(MockShell, WithoutTextNothingComesUntilWritten) {
  MockShell shell;
  EXPECT_EQ(nextNow(shell), std::nullopt);
}

TEST(MockShell, EchoesWithALineFeedAfterEachCarriageReturn) {
  const std::pair<std::string, std::string> cases[] = {
      {"ls\r", "ls\r\n"}, {"\r\r", "\r\n\r\n"}, {"a\nb", "a\nb"}};
  for (const auto& [written, echo] : cases) {
    MockShell shell;
    shell.write(bytesFromString(written));
    EXPECT_EQ(shell.output().next(), bytesFromString(echo));
    EXPECT_EQ(shell.writes(), std::vector<Bytes>{bytesFromString(written)});
  }
}

TEST(MockShell, FeedYieldsOutput) {
  MockShell shell;
  shell.feed("hello");
  shell.feed(bytesFromString("\x1b[0m"));
  EXPECT_EQ(shell.output().next(), bytesFromString("hello"));
  EXPECT_EQ(shell.output().next(), bytesFromString("\x1b[0m"));
}

TEST(MockShell, RecordsResizesInOrder) {
  MockShell shell;
  shell.resize(80, 24);
  shell.resize(120, 40);
  EXPECT_EQ(shell.resizes(), (std::vector<MockShellSize>{{80, 24}, {120, 40}}));
  EXPECT_EQ(std::hash<MockShellSize>()({80, 24}), std::hash<MockShellSize>()({80, 24}));
}

TEST(MockShell, AfterCloseWritesAndResizesFailAndOutputEnds) {
  MockShell shell;
  shell.write(bytesFromString("a"));
  EXPECT_EQ(shell.output().next(), bytesFromString("a"));
  shell.close();
  shell.close();
  EXPECT_TRUE(shell.isClosed());
  EXPECT_THROW(shell.write(bytesFromString("b")), SSHError);
  try {
    shell.resize(1, 1);
    FAIL() << "resize after close";
  } catch (const SSHError& error) {
    EXPECT_EQ(error, SSHError::disconnected());
  }
  shell.feed("dropped");
  EXPECT_EQ(shell.output().next(), std::nullopt);
  EXPECT_EQ(shell.writes(), std::vector<Bytes>{bytesFromString("a")});
  EXPECT_TRUE(shell.resizes().empty());
}

TEST(MockShell, ReadsAndWritesFromSeveralThreads) {
  MockShell shell;
  std::jthread writer([&shell] {
    for (int i = 0; i < 200; ++i) shell.write(bytesFromString("x"));
    shell.close();
  });
  std::size_t received = 0;
  while (auto block = shell.output().next()) received += block->size();
  EXPECT_EQ(received, 200u);
  EXPECT_EQ(shell.writes().size(), 200u);
}

}  // namespace
}  // namespace cvl
