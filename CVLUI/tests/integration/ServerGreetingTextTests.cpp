/*
 * Stands up a local TCP peer that is no SSH server and checks the text a user gets when
 * ConnectFlow, over the real libssh2 transport, tries to connect to it. Each case hands a peer
 * function to one helper, which accepts a connection on a background thread, runs the peer on it
 * and closes it. Meanwhile the test thread connects and turns the exception it catches into text.
 * The server thread is joined before that text is returned, so a peer never outlives its case.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/tests/integration/DirectPeers.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// A port that answers as something other than an SSH server: what the user is told.
class ServerGreetingTextTest : public ::testing::Test, protected LibraryFixture {
 protected:
  std::string failureText(const std::function<void(int fd)>& peer) {
    Listener listener;
    std::thread server([&] {
      const int fd = listener.accept();
      // A failed accept ends the thread without running the peer, so the join below still returns.
      if (fd < 0) return;
      peer(fd);
      ::close(fd);
    });
    const auto host = addHost("odd", "127.0.0.1", "me", listener.port());
    std::string text;
    try {
      ConnectFlow flow(std::make_shared<LibSSH2Transport>(), database, secrets, SecurityKeyClient{});
      flow.open(ConnectionPlanner(database, secrets).plan(host.id), std::make_shared<ScriptedPrompter>())
          .session->close();
      ADD_FAILURE() << "connected";
    } catch (...) {
      text = ErrorText::message(std::current_exception());
    }
    // The catch-all above lets a failed connect reach this join; destroying a std::thread that is
    // still joinable would terminate the process.
    server.join();
    return text;
  }
};

// MSG_NOSIGNAL makes a write to a connection the client has already dropped return an error
// instead of raising SIGPIPE, which would end the test process.
void send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Each peer takes the client's greeting first, so that its close is a plain close, not a reset.
void readGreeting(int fd) {
  char c = 0;
  // Stops right after the line feed; a closed or failed connection ends the loop too, as recv then
  // returns 0 or -1.
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
  }
}

TEST_F(ServerGreetingTextTest, PeersThatAreNoSSHServerAreNamedSo) {
  const std::string closed =
      "The secure connection could not be set up: the server closed the connection before identifying itself";
  const struct {
    const char* what;
    std::function<void(int)> peer;
    std::string text;
  } cases[] = {
      {"closes", readGreeting, closed},
      {"answers as a web server",
       [](int fd) {
         readGreeting(fd);
         send(fd, "HTTP/1.1 400 Bad Request\r\n\r\n");
       },
       closed},
      {"sends bytes without a line end",
       [](int fd) {
         readGreeting(fd);
         send(fd, std::string(64, '\x7f'));
       },
       closed},
  };
  for (const auto& c : cases) EXPECT_EQ(failureText(c.peer), c.text) << c.what;

  // A reset meets the connect, the client's greeting or its wait for the server's, as it comes.
  const auto reset = failureText([](int fd) {
    // Lingering switched on with a timeout of zero makes the close in failureText send a reset
    // instead of an orderly shutdown.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  });
  const bool atConnect =
      reset.starts_with("Could not reach the server: ") && reset.ends_with(": Connection reset by peer");
  EXPECT_TRUE(atConnect || reset ==
                               "The secure connection could not be set up: the connection failed before the "
                               "server identified itself")
      << reset;
}

}  // namespace
}  // namespace cvl
