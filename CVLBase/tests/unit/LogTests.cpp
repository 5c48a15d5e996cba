/*
 * Checks the line that Log sends by taking the place of the system logger. A forked child covers
 * /dev with an empty tmpfs in its own mount namespace, binds a socket at /dev/log, logs once and
 * reads the datagram back. Its verdict reaches the parent as an exit status, because test failures
 * recorded in the child's memory would be lost.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "CVLBase/System/Log.h"

namespace cvl {
namespace {

// Exit codes of the child. The parent skips the test on noNamespace and fails it on the other
// nonzero codes.
enum ChildOutcome { matched = 0, noNamespace = 10, noSocket, nothingReceived, wrongText };

// In a private mount namespace, a datagram socket stands in for the system logger at
// /dev/log; the child logs once and checks the line the logger got.
int logInPrivateNamespace(const std::string& expectedPart) {
  // The mounts are made private first; otherwise the tmpfs over /dev could spread to the namespace
  // the child came from.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
    return noNamespace;
  }
  const int logger = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (logger < 0 || ::bind(logger, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return noSocket;
  timeval patience{20, 0};
  ::setsockopt(logger, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

  // The percent signs must arrive as written, which shows that the message is not used as a format
  // string.
  Log("Transport").error("rekey failed: 100% %s %n");

  char line[1024] = {};
  // Reads one byte less than the zeroed buffer holds, so the text stays terminated.
  const auto received = ::recv(logger, line, sizeof line - 1, 0);
  if (received <= 0) return nothingReceived;
  return std::string(line).find(expectedPart) != std::string::npos ? matched : wrongText;
}

TEST(Log, WritesTheCategoryAndMessageUnderTheBundleIdentifier) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to stand in for the system logger in a mount namespace";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stream flushes inherited from the parent. getpid runs in the
  // child, whose id the line carries.
  if (child == 0) {
    ::_exit(logInPrivateNamespace("com.corvelssh.CorvelSSH[" + std::to_string(::getpid()) +
                                  "]: [Transport] rekey failed: 100% %s %n"));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == noNamespace) GTEST_SKIP() << "mount namespaces are not available here";
  EXPECT_EQ(WEXITSTATUS(status), matched);
}

}  // namespace
}  // namespace cvl
