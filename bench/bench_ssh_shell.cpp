// Shell throughput and time to the first shell byte of our SSH client beside OpenSSH's
// ssh, against the same sshd with the same cipher, in the same run. Throughput is timed on both
// sides from the first byte of output to the last, so connecting, authenticating and opening the
// channel are left out of both; the time to the first shell byte counts them on both.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Transport/LibSSH2Session.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/KeyLogin.h"
#include "bench/OpenSSHClientOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

// 256 MiB, long enough for the steady rate to outweigh the start of the stream.
constexpr std::size_t streamBytes = 268435456;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mebibytesPerSecond(std::size_t bytes, double seconds) { return bytes / 1048576.0 / seconds; }

// One sshd that offers a single cipher, with a key that both clients log in with. The server's
// initializer reads cipher and keyPath reads directory, so those two must stay declared ahead of
// their users.
struct Setup {
  std::string cipher;
  cvl::SshdServer server{[this] {
    cvl::SshdServer::Options options;
    options.configLines = {"Ciphers " + cipher};
    return options;
  }()};
  cvl::TemporaryDirectory directory;
  std::string keyPath = (directory / "id_ed25519").string();
  std::string privateKey;

  explicit Setup(std::string name) : cipher(std::move(name)) {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
    // Read only after ssh-keygen has written it; connectOurs() passes the key's text, while ssh()
    // passes its path.
    privateKey = cvl::runCommand({"cat", keyPath}).standardOutput;
    server.addAuthorizedKey(cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput);
  }

  // The tail follows the host name. ssh still reads options there, so a tail may be "-tt" alone or
  // a mode followed by the remote command.
  std::vector<std::string> ssh(std::vector<std::string> tail) const {
    std::vector<std::string> argv{"ssh"};
    for (auto& option : opensshClientOptions(keyPath, cipher)) argv.push_back(std::move(option));
    argv.insert(argv.end(), {"-p", std::to_string(server.port()), server.username() + "@" + server.host()});
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  }

  std::shared_ptr<cvl::SSHSession> connectOurs() const {
    return connectWithKey({server.host(), server.port(), server.username()}, privateKey, cipher);
  }
};

// The clock starts before the connection is made, so key exchange, login and the opening of the
// shell all count. next() returns with the first block of output, which ends the measurement.
double oursFirstByte(const Setup& setup) {
  const auto start = Clock::now();
  auto session = setup.connectOurs();
  auto shell = session->openShell("xterm-256color", 80, 24);
  shell->output().next();
  const double seconds = secondsSince(start);
  shell->close();
  session->close();
  return seconds;
}

// -tt forces a terminal although stdin is a pipe. poll() only waits for output to become readable,
// at most 30 s, and the bytes are left unread.
double opensshFirstByte(const Setup& setup) {
  cvl::ChildProcess::Options options;
  options.stdinMode = cvl::ChildProcess::Stream::pipe;
  options.stdoutMode = cvl::ChildProcess::Stream::pipe;
  const auto start = Clock::now();
  cvl::ChildProcess ssh(setup.ssh({"-tt"}), options);
  pollfd entry{ssh.stdoutFd(), POLLIN, 0};
  ::poll(&entry, 1, 30000);
  const double seconds = secondsSince(start);
  ssh.terminate();
  return seconds;
}

double oursThroughput(const Setup& setup) {
  auto session = setup.connectOurs();
  auto shell = session->openShell("xterm-256color", 80, 24);
  // raw and -echo keep the terminal from processing the stream. exec puts head in the shell's
  // place, so the channel ends with head's output and the loop below finishes instead of waiting
  // at a prompt.
  const std::string command = "stty raw -echo; exec head -c " + std::to_string(streamBytes) + " /dev/zero\n";
  shell->write(cvl::bytesFromString(command));
  std::size_t received = 0;
  std::optional<Clock::time_point> start;
  while (auto block = shell->output().next()) {
    // The first block may be the shell's prompt rather than head's data, so received can exceed
    // streamBytes; the rate is worked out from streamBytes.
    if (!start) start = Clock::now();
    received += block->size();
  }
  const double seconds = start ? secondsSince(*start) : 0;
  session->close();
  if (received < streamBytes) std::printf("  (ours received only %zu bytes)\n", received);
  return mebibytesPerSecond(streamBytes, seconds);
}

// Drains one channel, counting what it reads, the way a shell's reader would but without
// the output buffer: the channel layer alone.
class CountingReader : public cvl::ChannelReader {
 public:
  // The promise is held by reference, so it must outlive the reader's last pump.
  CountingReader(LIBSSH2_CHANNEL* channel, std::promise<std::size_t>& done)
      : channel_(channel), done_(done) {}
  bool wantsRead() override { return channel_ != nullptr; }
  // Reads until the channel has nothing more to give for now, then keeps its place among the
  // readers or ends. The first byte's time is taken while received_ is still 0, thus once.
  cvl::PumpOutcome pump(cvl::LibSSH2Connection& connection) override {
    char buffer[32768];
    ssize_t n;
    while ((n = libssh2_channel_read(channel_, buffer, sizeof buffer)) > 0) {
      if (received_ == 0) firstByte_ = Clock::now();
      received_ += static_cast<std::size_t>(n);
    }
    // EAGAIN means that no data is waiting yet; any other negative result ends the count.
    if (n != 0 && n != LIBSSH2_ERROR_EAGAIN) return end(connection);
    // A read of 0 bytes does not by itself mean the end of the stream, so libssh2 is asked whether
    // the server has sent EOF.
    return libssh2_channel_eof(channel_) ? end(connection) : cvl::PumpOutcome::keep();
  }
  void connectionClosed(const cvl::SSHError&) override { channel_ = nullptr; }
  Clock::time_point firstByte() const { return firstByte_; }

 private:
  // channel_ is cleared before the channel is closed, so wantsRead() turns false and the pointer
  // is not used again. set_value comes last because it releases the waiting thread, which then
  // reads firstByte_; a second call would throw.
  cvl::PumpOutcome end(cvl::LibSSH2Connection& connection) {
    connection.closeChannel(std::exchange(channel_, nullptr), false);
    done_.set_value(received_);
    return cvl::PumpOutcome::done();
  }
  LIBSSH2_CHANNEL* channel_;
  std::promise<std::size_t>& done_;
  std::size_t received_ = 0;
  Clock::time_point firstByte_;
};

double oursChannelThroughput(const Setup& setup) {
  auto session = setup.connectOurs();
  // The cast is unchecked: it relies on connectOurs() returning a LibSSH2Session.
  auto connection = std::static_pointer_cast<cvl::LibSSH2Session>(session)->connection();
  std::promise<std::size_t> done;
  std::shared_ptr<CountingReader> reader;
  // The lambda captures locals by reference, which holds because the function waits on the promise
  // before it returns. reader is assigned before addReader, so it is set by the time the count
  // arrives.
  connection->onQueue([&](cvl::LibSSH2Connection& c) {
    LIBSSH2_CHANNEL* channel = c.openSessionChannel();
    c.startProcess(channel, "exec", "head -c " + std::to_string(streamBytes) + " /dev/zero");
    reader = std::make_shared<CountingReader>(channel, done);
    c.addReader(reader);
  });
  const std::size_t received = done.get_future().get();
  const double seconds = secondsSince(reader->firstByte());
  session->close();
  if (received < streamBytes) std::printf("  (channel received only %zu bytes)\n", received);
  return mebibytesPerSecond(streamBytes, seconds);
}

// ssh's output read through a pipe, timed from its first byte, as ours is.
double opensshThroughput(const Setup& setup, const std::string& mode) {
  cvl::ChildProcess::Options options;
  options.stdoutMode = cvl::ChildProcess::Stream::pipe;
  // Under -T there is no terminal and stty fails; its message is dropped, and the semicolon lets
  // head run all the same.
  cvl::ChildProcess ssh(
      setup.ssh({mode, "stty raw -echo 2>/dev/null; head -c " + std::to_string(streamBytes) + " /dev/zero"}),
      options);
  std::vector<char> buffer(1 << 17);
  std::size_t received = 0;
  std::optional<Clock::time_point> start;
  for (;;) {
    const ssize_t n = ::read(ssh.stdoutFd(), buffer.data(), buffer.size());
    // A signal may interrupt the read without ending the stream; 0 means that ssh has closed its
    // output.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!start) start = Clock::now();
    received += static_cast<std::size_t>(n);
  }
  // Taken before wait(), so that the exit of ssh is not counted.
  const double seconds = start ? secondsSince(*start) : 0;
  ssh.wait(std::chrono::minutes(5));
  if (received < streamBytes) std::printf("  (ssh %s received only %zu bytes)\n", mode.c_str(), received);
  return mebibytesPerSecond(streamBytes, seconds);
}

}  // namespace

int main() {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  for (const char* cipher : {"chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com"}) {
    // Each cipher gets a server and key of its own, and each measurement below makes a fresh
    // connection to that server.
    Setup setup(cipher);
    std::printf("cipher %s, %zu MiB through one channel\n", cipher, streamBytes / 1048576);
    const double ours = oursThroughput(setup);
    const double plain = opensshThroughput(setup, "-T");
    const double terminal = opensshThroughput(setup, "-tt");
    const double channel = oursChannelThroughput(setup);
    // A pseudo-terminal on the server caps every client alike: compare like with like.
    std::printf("ours, shell channel with pseudo-terminal: %.1f MiB/s\n", ours);
    // These are rates, so ours stands on top: 300 against 200 MiB/s prints 1.50, and above 1 ours
    // is faster.
    std::printf("ssh -tt (pseudo-terminal):                %.1f MiB/s  ratio ours/ssh %.2f\n", terminal,
                ours / terminal);
    std::printf("ours, channel without terminal:           %.1f MiB/s\n", channel);
    std::printf("ssh -T (no terminal):                     %.1f MiB/s  ratio ours/ssh %.2f\n", plain,
                channel / plain);
    // This ratio crosses the two kinds on purpose: it also contains what the server's
    // pseudo-terminal costs.
    std::printf("ours with pseudo-terminal against ssh -T: ratio %.2f\n", ours / plain);
    const double oursStart = oursFirstByte(setup);
    const double opensshStart = opensshFirstByte(setup);
    std::printf("connect to first shell byte: ours %.1f ms, ssh -tt %.1f ms\n", oursStart * 1000,
                opensshStart * 1000);
  }
  return 0;
}
