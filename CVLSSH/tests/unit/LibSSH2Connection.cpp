#include "CVLSSH/Connection/LibSSH2Connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "CVLBase/System/AppIdentifier.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"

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

SSHError handshakeFailure(SSHConnectionOptions options, double operationTimeout) {
  LibSSH2Transport::initializeLibSSH2();
  auto connection = LibSSH2Connection::create(std::move(options), "peer:22", operationTimeout);
  auto [ours, theirs] = Sockets::makeSocketPair();
  try {
    connection->onQueue([fd = ours](LibSSH2Connection& c) { return c.handshake(fd); });
  } catch (const SSHError& error) {
    connection->close();
    ::close(theirs);
    return error;
  }
  ::close(theirs);
  ADD_FAILURE() << "handshake succeeded";
  return SSHError::disconnected();
}

TEST(LibSSH2Connection, PeerWithoutBannerTimesOut) {
  EXPECT_EQ(handshakeFailure({}, 0.3), SSHError::channelFailed("operation timed out"));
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
