#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSignalSpy>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/App/SingleInstance.h"

namespace cvl {
namespace {

TEST(SingleInstance, ASecondStartHandsItsURLsToTheFirst) {
  TemporaryDirectory folder;
  const auto path = QString::fromStdString((folder / "instance").string());
  SingleInstance first(path);
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &SingleInstance::urlsReceived);

  // The later start runs in a process of its own; here a thread stands in for it.
  auto handedOver = std::async(std::launch::async, [path] {
    SingleInstance second(path);
    return !second.listen() && second.forward({"com.example.app:/oauth2redirect?code=1", "other:x"});
  });
  while (received.count() == 0) ASSERT_TRUE(received.wait(30000));
  EXPECT_TRUE(handedOver.get());
  EXPECT_EQ(received.at(0).at(0).toStringList(),
            (QStringList{"com.example.app:/oauth2redirect?code=1", "other:x"}));
}

// A handler that writes the URLs and closes its side at once, as a shell pipe into the socket does.
TEST(SingleInstance, URLsFromASenderThatClosesRightAfterAreTaken) {
  TemporaryDirectory folder;
  const auto path = folder / "instance";
  SingleInstance first(QString::fromStdString(path.string()));
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &SingleInstance::urlsReceived);
  auto answer = std::async(std::launch::async, [path] {
    const int sender = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    const std::string message = "other:z\n\n";
    if (::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(sender, message.data(), message.size()) == static_cast<ssize_t>(message.size())) {
      ::shutdown(sender, SHUT_WR);
      // The answer is one line; the instance closes its end only once its loop runs again.
      char buffer[16];
      for (ssize_t count;
           reply.find('\n') == std::string::npos && (count = ::read(sender, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, count);
    }
    ::close(sender);
    return reply;
  });
  while (received.count() == 0) ASSERT_TRUE(received.wait(30000));
  EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"other:z"});
  EXPECT_EQ(answer.get(), "ok\n");
}

TEST(SingleInstance, TakesOverASocketLeftBehind) {
  TemporaryDirectory folder;
  const auto path = QString::fromStdString((folder / "instance").string());
  {
    SingleInstance ended(path);
    ASSERT_TRUE(ended.listen());
  }
  folder.writeFile("instance", "");
  SingleInstance next(path);
  EXPECT_TRUE(next.listen());
  EXPECT_FALSE(SingleInstance(QString::fromStdString((folder / "nobody").string())).forward({}));
}

// An instance that hangs on its way out: its socket takes connections that nobody reads.
TEST(SingleInstance, AnInstanceThatDoesNotAnswerIsTakenOver) {
  TemporaryDirectory folder;
  const auto path = folder / "instance";
  const int mute = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(mute, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(mute, 8), 0);

  const auto socketPath = QString::fromStdString(path.string());
  SingleInstance next(socketPath);
  ASSERT_FALSE(next.listen());
  EXPECT_FALSE(next.forward({"other:x"}));
  ASSERT_TRUE(next.takeOver());
  QSignalSpy received(&next, &SingleInstance::urlsReceived);
  auto handedOver = std::async(std::launch::async,
                               [socketPath] { return SingleInstance(socketPath).forward({"other:y"}); });
  while (received.count() == 0) ASSERT_TRUE(received.wait(30000));
  EXPECT_TRUE(handedOver.get());
  EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"other:y"});
  ::close(mute);
}

// The next line a probe writes, without its line feed; empty when it ends first.
std::string nextLine(int descriptor) {
  std::string line;
  for (char c = 0;;) {
    pollfd entry{descriptor, POLLIN, 0};
    if (::poll(&entry, 1, 60000) <= 0 || ::read(descriptor, &c, 1) != 1 || c == '\n') return line;
    line.push_back(c);
  }
}

// Two processes: the first is stopped past the second's takeover, then runs again. It finds
// the socket taken and ends, and the second stays the instance.
TEST(SingleInstance, AStoppedInstanceThatWasTakenOverEndsWhenItRunsAgain) {
  // Built beside this test program.
  const auto probe =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "CVLSingleInstanceProbe").string();
  TemporaryDirectory folder;
  const auto path = (folder / "instance").string();
  ChildProcess::Options options;
  options.stdoutMode = ChildProcess::Stream::pipe;
  options.dieWithStartingThread = true;
  ChildProcess first({probe, path}, options);
  ASSERT_EQ(nextLine(first.stdoutFd()), "listening");
  first.signalGroup(SIGSTOP);
  ChildProcess second({probe, path}, options);
  ASSERT_EQ(nextLine(second.stdoutFd()), "took over");
  first.signalGroup(SIGCONT);

  EXPECT_EQ(first.wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(nextLine(first.stdoutFd()), "superseded");
  EXPECT_TRUE(second.running());
  // The first one's end left the second one's socket in place.
  EXPECT_TRUE(SingleInstance(QString::fromStdString(path)).forward({"other:x"}));
}

}  // namespace
}  // namespace cvl
