/*
 * Checks over real SSH connections that libssh2 reports corrupted traffic as an error and that
 * long transfers survive repeated key exchanges. The first test connects through a local TCP
 * relay, which, once armed, alters a single byte of the server's encrypted stream. A reader pumped
 * on the connection's queue drains one channel, counts what arrived and hands its result to the
 * waiting test through a promise. Since the remote command sends only zeros, a damaged byte that
 * got through would show up as non-zero. The second test connects directly, compares SHA-256
 * digests after an upload and a download, and counts the key exchanges in the server's log.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Session.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Carries connections to a server; once armed, flips one byte of what the server sends,
// `offset` bytes after the arming.
class TamperingRelay {
 public:
  TamperingRelay(std::uint16_t target, std::size_t offset) : target_(target), offset_(offset) {}

  std::int64_t port() const { return listener_.port(); }
  void arm() { armed_ = true; }
  bool flipped() const { return flipped_; }

 private:
  // Forwards both ways between the accepted socket and a new connection to the target, until
  // either side ends, a receive fails or a write throws. Entry 0 is the client and entry 1 the
  // server, so 1 - side is the opposite end.
  void relay(int client) {
    const int server = Sockets::connectTCP("127.0.0.1", target_, 5);
    pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    std::uint8_t buffer[65536];
    for (bool open = true; open;) {
      // A timeout or an interrupted poll just starts another round; only a read or a write ends
      // the loop.
      if (::poll(entries, 2, 1000) <= 0) continue;
      for (int side = 0; side < 2 && open; ++side) {
        if (entries[side].revents == 0) continue;
        const ssize_t n = ::recv(entries[side].fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        open = n > 0;
        if (!open) break;
        // Only bytes coming from the server are counted and altered; the client's own traffic
        // passes unchanged.
        if (side == 1 && armed_) tamper(buffer, static_cast<std::size_t>(n));
        try {
          Sockets::writeAll(entries[1 - side].fd, ByteView(buffer, static_cast<std::size_t>(n)),
                            std::chrono::steady_clock::now() + std::chrono::seconds(30));
        } catch (const SSHError&) {
          open = false;
        }
      }
    }
    ::close(server);
  }

  // Finds the chunk that holds the target offset. With offset_ 20000, 16384 bytes seen and a chunk
  // of 8192, the sum 24576 passes 20000, so data[3616] is changed. XOR with a non-zero value is
  // sure to alter the byte, and flipped_ keeps it to one.
  void tamper(std::uint8_t* data, std::size_t length) {
    if (!flipped_ && seen_ + length > offset_) {
      data[offset_ - seen_] ^= 0x5a;
      flipped_ = true;
    }
    seen_ += length;
  }

  std::uint16_t target_;
  std::size_t offset_;
  // Atomic because the test arms the relay and asks for the result while connections are being
  // served.
  std::atomic<bool> armed_ = false;
  std::atomic<bool> flipped_ = false;
  std::size_t seen_ = 0;
  // Declared last so that the members its handler uses are initialized before it and destroyed
  // after it.
  LoopbackTCPServer listener_{[this](int client) { relay(client); }};
};

// How a channel read ended: libssh2's code (0 at the end of the data), what arrived and
// how many of those bytes were not the zeros the server sent.
struct ReadOutcome {
  int code = 0;
  std::size_t received = 0;
  std::size_t altered = 0;
};

// Reads one channel to its end or its first error; an error shuts the connection down.
class RecordingReader : public ChannelReader {
 public:
  RecordingReader(LIBSSH2_CHANNEL* channel, std::promise<ReadOutcome>& done)
      : channel_(channel), done_(done) {}

  bool wantsRead() override { return channel_ != nullptr; }

  // Drains the channel until libssh2 has nothing more to give. EAGAIN without end of file keeps
  // the reader registered for a later call; EAGAIN at end of file counts as a normal end, with
  // code 0.
  PumpOutcome pump(LibSSH2Connection& connection) override {
    char buffer[32768];
    ssize_t n;
    while ((n = libssh2_channel_read(channel_, buffer, sizeof buffer)) > 0) {
      outcome_.received += static_cast<std::size_t>(n);
      outcome_.altered +=
          static_cast<std::size_t>(std::count_if(buffer, buffer + n, [](char c) { return c != 0; }));
    }
    if (n == LIBSSH2_ERROR_EAGAIN && !libssh2_channel_eof(channel_)) return PumpOutcome::keep();
    outcome_.code = n == LIBSSH2_ERROR_EAGAIN ? 0 : static_cast<int>(n);
    // Clearing channel_ before the promise is set keeps a later connectionClosed from setting it
    // again, which would throw std::future_error. It also stops wantsRead from asking for more.
    LIBSSH2_CHANNEL* channel = std::exchange(channel_, nullptr);
    done_.set_value(outcome_);
    if (outcome_.code != 0)
      return PumpOutcome::failed(SSHError::connectionFailed(connection.lastErrorMessage()));
    connection.closeChannel(channel, false);
    return PumpOutcome::done();
  }

  // Releases the waiting test if the connection goes down before the read has ended; the counts
  // gathered so far are reported as 0.
  void connectionClosed(const SSHError&) override {
    if (std::exchange(channel_, nullptr) != nullptr) done_.set_value({LIBSSH2_ERROR_SOCKET_DISCONNECT, 0, 0});
  }

 private:
  LIBSSH2_CHANNEL* channel_;
  std::promise<ReadOutcome>& done_;
  ReadOutcome outcome_;
};

// Runs `command` on a new channel of `session` and reads its output to the end.
ReadOutcome readCommand(SSHSession& session, const std::string& command) {
  auto connection = static_cast<LibSSH2Session&>(session).connection();
  std::promise<ReadOutcome> done;
  // The channel is opened, started and given its reader on the connection's queue. The reader
  // holds a reference to the local promise, which stays alive because the get below waits for the
  // result.
  connection->onQueue([&](LibSSH2Connection& c) {
    LIBSSH2_CHANNEL* channel = c.openSessionChannel();
    c.startProcess(channel, "exec", command);
    c.addReader(std::make_shared<RecordingReader>(channel, done));
  });
  return done.get_future().get();
}

// 8 MiB, or 8388608 bytes, so the flip 20000 bytes after arming falls early in the stream.
constexpr std::size_t streamBytes = 8 * 1048576;
const std::string zeros = "head -c " + std::to_string(streamBytes) + " /dev/zero";

class TransportIntegrityTest : public ::testing::Test {
 protected:
  void SetUp() override { CVL_REQUIRE_SSHD(); }
};

TEST_F(TransportIntegrityTest, AFlippedByteFailsTheConnectionAndIsNeverDelivered) {
  SshdServer server;
  TamperingRelay relay(server.port(), 20000);
  // The server's host and user name are combined with the relay's port, which routes the whole
  // session through the relay.
  auto session = LibSSH2Transport().connect({server.host(), relay.port(), server.username()},
                                            passwordOf(server), acceptAll);
  // The relay itself passes data intact.
  const ReadOutcome clean = readCommand(*session, "head -c 65536 /dev/zero");
  EXPECT_EQ(clean.code, 0);
  EXPECT_EQ(clean.received, 65536u);

  relay.arm();
  const ReadOutcome tampered = readCommand(*session, zeros);
  EXPECT_TRUE(relay.flipped());
  // A flipped length field can also show as an impossible packet length.
  EXPECT_TRUE(tampered.code == LIBSSH2_ERROR_INVALID_MAC || tampered.code == LIBSSH2_ERROR_DECRYPT ||
              tampered.code == LIBSSH2_ERROR_OUT_OF_BOUNDARY)
      << "libssh2 error " << tampered.code;
  // No altered byte may have been delivered before the error, and the stream must have stopped
  // short of its full length.
  EXPECT_EQ(tampered.altered, 0u);
  EXPECT_LT(tampered.received, streamBytes);
  // The failure ends the whole connection and not just the channel, so a new command on the
  // session must throw.
  EXPECT_THROW(session->execute("true"), SSHError);
  session->close();
}

TEST_F(TransportIntegrityTest, TransfersPastTheRekeyLimitCheckOut) {
  // DEBUG1 makes sshd log the key exchange messages that are counted at the end.
  SshdServer server(withConfig({"RekeyLimit 16M", "LogLevel DEBUG1"}));
  auto session = LibSSH2Transport().connect(endpointOf(server), passwordOf(server), acceptAll);
  const ReadOutcome stream = readCommand(*session, zeros);
  EXPECT_EQ(stream.code, 0);
  EXPECT_EQ(stream.received, streamBytes);
  EXPECT_EQ(stream.altered, 0u);

  TemporaryDirectory local;
  const auto source = local / "source";
  // Random data, 41943040 bytes or 40 MiB, makes lost, repeated or swapped blocks change the
  // digest.
  ASSERT_EQ(runCommand({"sh", "-c", "head -c 41943040 /dev/urandom > " + ShellQuote::quote(source.string())})
                .exitCode,
            0);
  const std::string digest = SFTPChecksum::localSHA256(source);
  auto client = session->openSFTP();
  const std::string remotePath = server.homeDirectory().string() + "/rekeyed";
  EXPECT_EQ(client->upload(source, remotePath, nullptr).sha256, digest);
  EXPECT_EQ(client->download(remotePath, local / "copy", nullptr).sha256, digest);
  EXPECT_EQ(SFTPChecksum::localSHA256(local / "copy"), digest);
  client->close();
  session->close();

  // 40 MiB each way against a 16 MiB limit: several key exchanges after the first.
  const std::string log = server.log();
  std::size_t exchanges = 0;
  for (auto at = log.find("SSH2_MSG_NEWKEYS received"); at != std::string::npos;
       at = log.find("SSH2_MSG_NEWKEYS received", at + 1))
    ++exchanges;
  // The count includes the exchange that opened the connection, so 4 means at least three rekeys.
  // On failure the last 4000 characters of the log are printed.
  EXPECT_GE(exchanges, 4u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

}  // namespace
}  // namespace cvl
