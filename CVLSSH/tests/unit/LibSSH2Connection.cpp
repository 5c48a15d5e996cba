#include "CVLSSH/Connection/LibSSH2Connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/tests/ServerGreetingCases.h"

namespace cvl {
namespace {

// Records what the connection tells it.
class RecordingReader : public ChannelReader {
 public:
  std::vector<SSHError> closings;
  bool wantsRead() override { return true; }
  PumpOutcome pump(LibSSH2Connection&) override { return PumpOutcome::keep(); }
  void connectionClosed(const SSHError& error) override { closings.push_back(error); }
};

// The server's side of a handshake: given its socket and the connection, until the client goes.
using Peer = std::function<void(int fd, LibSSH2Connection& connection)>;

SSHError handshakeFailure(SSHConnectionOptions options, double operationTimeout, Peer peer = {}) {
  LibSSH2Transport::initializeLibSSH2();
  auto connection = LibSSH2Connection::create(std::move(options), "peer:22", operationTimeout);
  auto [ours, theirs] = Sockets::makeSocketPair();
  std::thread server;
  if (peer) {
    // The server's end blocks, as a plain server's socket does.
    ::fcntl(theirs, F_SETFL, ::fcntl(theirs, F_GETFL) & ~O_NONBLOCK);
    server = std::thread([&, fd = theirs] { peer(fd, *connection); });
  }
  const auto finish = [&] {
    connection->close();
    if (server.joinable()) server.join();
    ::close(theirs);
  };
  try {
    connection->onQueue([fd = ours](LibSSH2Connection& c) { return c.handshake(fd); });
  } catch (const SSHError& error) {
    finish();
    return error;
  }
  finish();
  ADD_FAILURE() << "handshake succeeded";
  return SSHError::disconnected();
}

// Sends `text` `times` times (without end when negative), as long as the client reads.
bool sendLines(int fd, const std::string& text, int times = -1) {
  for (int sent = 0; times < 0 || sent < times; ++sent) {
    if (Sockets::sendNoSignal(fd, text.data(), text.size()) != static_cast<long>(text.size())) return false;
  }
  return true;
}

TEST(LibSSH2Connection, PeerWithoutBannerTimesOut) {
  EXPECT_EQ(handshakeFailure({}, 0.3), SSHError::channelFailed("operation timed out"));
}

// Lines before the version line are bounded as OpenSSH bounds them, a server that sends them
// without end meets the connect's cancellation, and a failed greeting says what went wrong.
TEST(LibSSH2Connection, TheServersGreetingIsBoundedAndItsFailuresNamed) {
  const auto notSSH = SSHError::handshakeFailed("the server did not identify itself as an SSH server");
  const std::string line = "Please wait, starting up\r\n";
  struct Case {
    const char* what;
    Peer peer;
    // None: the greeting was taken, and the key exchange failed instead.
    std::optional<SSHError> expected;
  };
  const Case cases[] = {
      {"endless lines", [&](int fd, LibSSH2Connection&) { sendLines(fd, line); }, notSSH},
      {"endless empty lines", [](int fd, LibSSH2Connection&) { sendLines(fd, "\r\n"); }, notSSH},
      {"1024 lines, then the version",
       [&](int fd, LibSSH2Connection&) { sendLines(fd, line, 1024) && sendLines(fd, "SSH-2.0-late\r\n", 1); },
       notSSH},
      {"a line of 9000 bytes",
       [](int fd, LibSSH2Connection&) { sendLines(fd, std::string(9000, 'x') + "\r\nSSH-2.0-late\r\n", 1); },
       notSSH},
      {"closed after the client's greeting",
       [](int fd, LibSSH2Connection&) {
         char c = 0;
         while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
         }
         ::shutdown(fd, SHUT_RDWR);
       },
       SSHError::handshakeFailed("the server closed the connection before identifying itself")},
      {"1023 lines, then the version",
       [&](int fd, LibSSH2Connection&) {
         sendLines(fd, line, 1022) && sendLines(fd, "\r\n", 1) && sendLines(fd, "SSH-2.0-late\r\n", 1);
         ::shutdown(fd, SHUT_RDWR);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto error = handshakeFailure({}, 60, c.peer);
    if (c.expected) {
      EXPECT_EQ(error, *c.expected) << c.what << ": " << error.what();
    } else {
      EXPECT_NE(error, notSSH) << c.what;
      EXPECT_EQ(std::string(error.what()).find("Failed getting banner"), std::string::npos) << c.what;
    }
  }
  // A connect given up while the lines come ends at once.
  EXPECT_EQ(handshakeFailure({}, 60,
                             [&](int fd, LibSSH2Connection& connection) {
                               sendLines(fd, line, 100);
                               connection.abandon();
                               sendLines(fd, line);
                             }),
            SSHError::disconnected());
}

// The greeting is taken or refused as OpenSSH's client takes or refuses it, and a version line
// of another protocol, or a malformed one, is refused at once and named so.
TEST(LibSSH2Connection, TheServersGreetingIsJudgedAsOpenSSHJudgesIt) {
  using testing::GreetingOutcome;
  const std::map<GreetingOutcome, SSHError> refusals{
      {GreetingOutcome::notSSH,
       SSHError::handshakeFailed("the server did not identify itself as an SSH server")},
      {GreetingOutcome::majorVersionsDiffer,
       SSHError::handshakeFailed(
           "protocol major versions differ: the server does not speak SSH protocol version 2")},
      {GreetingOutcome::badVersion,
       SSHError::handshakeFailed(
           "bad remote protocol version identification: the server's version line is malformed")},
  };
  for (const auto& c : testing::serverGreetingCases()) {
    const auto error = handshakeFailure({}, 60, [&](int fd, LibSSH2Connection&) {
      // The client's greeting is taken and all it sends after, so that the end is a plain one.
      char byte = 0;
      while (::recv(fd, &byte, 1, 0) == 1 && byte != '\n') {
      }
      sendLines(fd, c.greeting, 1);
      ::shutdown(fd, SHUT_WR);
      while (::recv(fd, &byte, 1, 0) == 1) {
      }
    });
    if (c.outcome != GreetingOutcome::accepted) {
      EXPECT_EQ(error, refusals.at(c.outcome)) << c.what << ": " << error.what();
      continue;
    }
    // Taken: the key exchange that follows finds the server gone.
    for (const auto& [outcome, refusal] : refusals) EXPECT_NE(error, refusal) << c.what;
    EXPECT_EQ(std::string(error.what()).find("Failed getting banner"), std::string::npos) << c.what;
  }
}

TEST(LibSSH2Connection, PolicyWithoutUsableNamesFailsBeforeTheKeyExchange) {
  struct Case {
    SSHAlgorithmPolicy policy;
    std::string text;
  };
  auto modern = SSHAlgorithmPolicy::modern();
  auto emptyCiphers = modern;
  emptyCiphers.ciphers = {"", ""};
  auto commaName = modern;
  commaName.hostKeys = {"ssh-ed25519,ssh-rsa"};
  auto unknownMac = modern;
  unknownMac.macs = {"hmac-nothing"};
  auto emptyKex = modern;
  emptyKex.keyExchange = {};
  const Case cases[] = {
      {emptyCiphers, "no supported cipher algorithm in policy"},
      {commaName, "no supported host key algorithm in policy"},
      {unknownMac, "no supported MAC algorithm in policy"},
      {emptyKex, "no supported key exchange algorithm in policy"},
  };
  for (const Case& c : cases) {
    SSHConnectionOptions options;
    options.algorithms = c.policy;
    EXPECT_EQ(handshakeFailure(options, 5), SSHError::handshakeFailed(c.text));
  }
}

TEST(LibSSH2Connection, FatalTransportCodes) {
  for (int code : {-5, -7, -9, -12, -13, -14, -30, -43, -45}) {
    EXPECT_TRUE(LibSSH2Connection::isFatalTransportError(code)) << code;
  }
  for (int code : {0, -1, -16, -18, -21, -37, -47})
    EXPECT_FALSE(LibSSH2Connection::isFatalTransportError(code));
}

TEST(LibSSH2Connection, KeepaliveIntervalForTheLibrary) {
  struct Case {
    double interval;
    int expected;
  };
  for (const Case& c : {Case{1, 2}, Case{0.3, 2}, Case{2.5, 2}, Case{15, 15}, Case{100000, 86400}}) {
    EXPECT_EQ(LibSSH2Connection::clampedKeepaliveInterval(c.interval), c.expected) << c.interval;
  }
}

TEST(LibSSH2Connection, WithoutSessionWaitsFailAndErrorsSaySessionClosed) {
  auto connection = LibSSH2Connection::create({}, "10.0.0.5:2222", 1);
  EXPECT_EQ(LibSSH2Connection::queueLabel("10.0.0.5:2222"),
            AppIdentifier::bundleIdentifier() + ".ssh.10.0.0.5:2222");
  connection->onQueue([](LibSSH2Connection& c) {
    EXPECT_EQ(c.lastErrorMessage(), "session closed");
    try {
      c.waitForSocket(LibSSH2Connection::Clock::now() + std::chrono::seconds(1));
      ADD_FAILURE();
    } catch (const SSHError& error) {
      EXPECT_EQ(error, SSHError::disconnected());
    }
    try {
      c.openSessionChannel();
      ADD_FAILURE();
    } catch (const SSHError& error) {
      EXPECT_EQ(error, SSHError::disconnected());
    }
  });
}

TEST(LibSSH2Connection, ShutdownRunsOnceAndTellsEveryReader) {
  auto connection = LibSSH2Connection::create({}, "h:22", 1);
  auto reader = std::make_shared<RecordingReader>();
  int handlerRuns = 0;
  connection->onQueue([&](LibSSH2Connection& c) {
    c.addReader(reader);
    c.addShutdownHandler([&] { ++handlerRuns; });
    c.shutdown(SSHError::channelFailed("boom"));
    c.shutdown(SSHError::disconnected());
  });
  connection->close();
  EXPECT_EQ(reader->closings, std::vector<SSHError>{SSHError::channelFailed("boom")});
  EXPECT_EQ(handlerRuns, 1);

  auto late = std::make_shared<RecordingReader>();
  connection->onQueue([&](LibSSH2Connection& c) { c.addReader(late); });
  EXPECT_EQ(late->closings, std::vector<SSHError>{SSHError::disconnected()});
}

TEST(LibSSH2Connection, ReleasingAnOpenConnectionShutsItDown) {
  auto reader = std::make_shared<RecordingReader>();
  {
    auto connection = LibSSH2Connection::create({}, "h:22", 1);
    connection->onQueue([&](LibSSH2Connection& c) { c.addReader(reader); });
  }
  EXPECT_EQ(reader->closings, std::vector<SSHError>{SSHError::disconnected()});
}

}  // namespace
}  // namespace cvl
