/*
 * Runs whole MoshShell objects against a network that lives in this process, so no real socket is
 * opened. The shell sends through LoopNetwork, which logs each datagram and wakes waiting tests.
 * The test seals an answer with Server and posts it to the shell's own queue, where the shell
 * turns it into output. Starting a shell blocks until first contact, so tests that need an answer
 * start it on a second thread and reply from the first. One lock guards the log, the socket list
 * and the closed flags.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/Mosh/MoshShell.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/MoshTestSupport.h"
#include "CVLSSH/tests/SSHErrorCapture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Shell and test server must use the same key, or neither could open what the other seals.
const MoshKey testKey{Bytes(16, 3)};

// An in-process network: the test plays the server on the other side of every socket.
class LoopNetwork final : public MoshDatagramNetwork {
 public:
  // Network and queue are plain pointers that own nothing, so both must outlive the use of the
  // socket.
  struct Socket final : MoshDatagramSocket {
    LoopNetwork* network;
    SerialQueue* queue;
    DatagramHandler onDatagram;
    bool closed = false;
    void send(ByteView datagram) override { network->sent(Bytes(datagram.begin(), datagram.end())); }
    void close() override {
      // deliver() reads the flag under the same lock, possibly from another thread.
      std::lock_guard guard(network->lock_);
      closed = true;
    }
  };

  std::shared_ptr<MoshDatagramSocket> openSocket(const std::string& host, std::int64_t port,
                                                 SerialQueue& queue, DatagramHandler onDatagram,
                                                 EventHandler) override {
    // Throws before a socket is recorded, so a failed open does not change socketsOpened().
    if (host.empty() || port < 1 || port > 65535) throw MoshError::socketFailed("invalid address");
    auto socket = std::make_shared<Socket>();
    socket->network = this;
    socket->queue = &queue;
    socket->onDatagram = std::move(onDatagram);
    // The lock is taken only to publish the socket, as no other thread can see it earlier.
    std::lock_guard guard(lock_);
    sockets_.push_back(socket);
    return socket;
  }

  // Delivers a datagram from the server to the newest open socket.
  void deliver(Bytes datagram) {
    std::shared_ptr<Socket> socket;
    {
      std::lock_guard guard(lock_);
      // At least one socket must have been opened. Waiting for the first sent datagram ensures
      // that, since sending needs a socket.
      socket = sockets_.back();
      // If the newest socket is closed the datagram is lost, much as on a real network; it does
      // not go to an older one.
      if (socket->closed) return;
    }
    // The handler runs on the queue given at opening, not on the test's thread. The captured
    // pointer keeps the socket alive until then.
    socket->queue->async([socket, datagram = std::move(datagram)] { socket->onDatagram(datagram); });
  }

  // Blocks until the client has sent at least `count` datagrams in all.
  void waitForSent(std::size_t count) {
    std::unique_lock guard(lock_);
    // The condition covers datagrams that were logged before the wait began as well as spurious
    // wakeups. There is no time limit.
    changed_.wait(guard, [&] { return sent_.size() >= count; });
  }
  std::size_t socketsOpened() {
    std::lock_guard guard(lock_);
    return sockets_.size();
  }
  // Returns a copy, so a test can read it while the shell goes on sending.
  std::vector<Bytes> sentDatagrams() {
    std::lock_guard guard(lock_);
    return sent_;
  }

 private:
  void sent(Bytes datagram) {
    std::lock_guard guard(lock_);
    sent_.push_back(std::move(datagram));
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  // Closed sockets stay in the list, so its size is the number ever opened, not the number now
  // open.
  std::vector<std::shared_ptr<Socket>> sockets_;
  std::vector<Bytes> sent_;
};

// Builds the nesting from the inside out, as each outer field needs the length of the finished
// inner one. For "ab" the result is 0A 06 12 04 22 02 61 62.
Bytes hostBytesDiff(const std::string& text) {
  Bytes inner;
  ProtoWriter::appendField(inner, 0x22, bytesFromString(text));
  Bytes instruction;
  ProtoWriter::appendField(instruction, 0x12, inner);
  Bytes message;
  ProtoWriter::appendField(message, 0x0A, instruction);
  return message;
}

// Keeps one connection and one clock across calls, so successive states come from a single
// continuous peer.
struct Server {
  MoshConnection connection{testKey, MoshDirection::toClient, 1252, 0};
  MoshFragmenter fragmenter;
  std::uint64_t clock = 1000;

  Bytes state(std::uint64_t oldNum, std::uint64_t newNum, const std::string& output, std::uint64_t ack = 0) {
    MoshTransportInstruction instruction{2, oldNum, newNum, ack, 0, hostBytesDiff(output), {}};
    // Only the first fragment is sent, so the output must be short enough to fit into one.
    connection.send(fragmenter.makeFragments(instruction, 1200)[0].encode(), ++clock);
    Bytes datagram = std::move(connection.outbox.back());
    // Emptied so that the next call finds only its own datagram.
    connection.outbox.clear();
    return datagram;
  }
};

MoshShell::Options loopOptions(const std::shared_ptr<LoopNetwork>& network,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  MoshShell::Options options;
  options.network = network;
  // Without path watching, a network change on the machine that runs the tests cannot make the
  // shell roam in the middle of one.
  options.watchPath = false;
  options.firstContactTimeout = timeout;
  return options;
}

// Starts a shell and answers its first datagram with state 1 carrying `output`.
std::shared_ptr<MoshShell> startWithContact(const std::shared_ptr<LoopNetwork>& network, Server& server,
                                            const std::string& output) {
  // start() returns only after contact, so it needs its own thread. The references captured here
  // stay valid because get() below waits for it.
  auto started = std::async(std::launch::async, [&] {
    // The size 0 by -5 is out of range on purpose, as the first contact test checks what becomes
    // of it.
    return MoshShell::start("10.0.0.7", 60001, testKey, 0, -5, loopOptions(network));
  });
  network->waitForSent(1);
  network->deliver(server.state(0, 1, output));
  return started.get();
}

TEST(MoshShellUnitTest, MTUByHostForm) {
  EXPECT_EQ(MoshShell::mtuFor("10.0.0.7"), 1252);
  // A doubled dot still passes as the four-number form, while a fifth number does not. IPv6
  // addresses and names get the smaller 1216.
  EXPECT_EQ(MoshShell::mtuFor("10..0.0.7"), 1252);
  EXPECT_EQ(MoshShell::mtuFor("10.0.0.7.1"), 1216);
  EXPECT_EQ(MoshShell::mtuFor("::1"), 1216);
  EXPECT_EQ(MoshShell::mtuFor("example.com"), 1216);
}

// The timer aims at the instant the protocol clock reaches the due millisecond, not a whole
// wait after the current instant, and stays within the wait bounds.
TEST(MoshShellUnitTest, TimerAimsAtTheDueMillisecond) {
  using namespace std::chrono;
  // The instants are made up and passed in, so no case depends on the real clock or sleeps.
  const steady_clock::time_point start{seconds(100)};
  const std::uint64_t origin = MoshShell::clockOrigin;
  struct Case {
    std::uint64_t time;
    std::uint64_t wait;
    steady_clock::duration elapsed;
    steady_clock::duration expected;
  };
  const Case cases[] = {
      // 5.9 ms in, the clock reads 5: a 1 ms wait is due at 6.0 ms.
      {origin + 5, 1, microseconds(5900), microseconds(100)},
      {origin + 5, 20, microseconds(5000), milliseconds(20)},
      // A wait of 0 still waits for the next millisecond.
      {origin + 5, 0, microseconds(5250), microseconds(750)},
      {origin, 120000, milliseconds(0), milliseconds(60000)},
      // Already due (the queue ran late): fires at once.
      {origin + 5, 1, milliseconds(9), microseconds(1)},
  };
  for (const Case& c : cases) {
    // The delay is clock reading plus wait, less the time elapsed: 5 + 20 - 5 = 20 ms. A wait of 0
    // counts as 1, so 6 - 5.25 = 0.75 ms. Results are held between 1 microsecond and 60 seconds,
    // which the last two cases reach.
    EXPECT_EQ(MoshShell::timerDelay(start, c.time, c.wait, start + c.elapsed), c.expected)
        << c.time - origin << " + " << c.wait;
  }
}

TEST(MoshShellUnitTest, FirstContactForwardsTheServersBytes) {
  auto network = std::make_shared<LoopNetwork>();
  Server server;
  auto shell = startWithContact(network, server, "hello");
  // The shell puts ?1h ahead of the server's first bytes.
  EXPECT_EQ(stringFromBytes(shell->output().next().value()), "\x1b[?1hhello");
  EXPECT_EQ(shell->repaints(), 0);
  // The size 0 by -5 given at the start has become 1 by 1.
  EXPECT_EQ(shell->latestScreen().columns(), 1);
  EXPECT_EQ(shell->latestScreen().rows(), 1);
  // The first datagram carried the clamped window size.
  MoshConnection reader(testKey, MoshDirection::toClient, 1252, 0);
  MoshFragmentAssembly assembly;
  const auto first = assembly.add(MoshFragment::decode(reader.receive(network->sentDatagrams()[0], 0)));
  ASSERT_TRUE(first);
  EXPECT_EQ(MoshUserMessage::decode(first->diff),
            (std::vector<MoshUserInstruction>{{MoshUserInstruction::Resize{1, 1}}}));

  // State 3 from state 1 (on display) is forwarded; state 5 from state 1 after 4 is repainted.
  network->deliver(server.state(1, 3, " world"));
  // State 3 builds on state 1, which is what the display shows, so its bytes can be passed on
  // unchanged.
  EXPECT_EQ(stringFromBytes(shell->output().next().value()), " world");
  // A state already on display leaves the newest shown state's arrival as it was.
  const auto shownAt = shell->lastStateArrival();
  EXPECT_NE(shownAt, std::chrono::steady_clock::time_point{});
  network->deliver(server.state(1, 3, " world"));
  EXPECT_EQ(shell->lastStateArrival(), shownAt);
  network->deliver(server.state(1, 5, "X"));
  // State 5 builds on state 1, but the display already shows state 3. Its bytes would land on the
  // wrong screen, so the shell redraws everything, starting by hiding the cursor.
  EXPECT_EQ(stringFromBytes(shell->output().next().value()).substr(0, 6), "\x1b[?25l");
  EXPECT_EQ(shell->repaints(), 1);
  shell->close(false);
}

TEST(MoshShellUnitTest, NoReplyTimesOutAndCancellationEndsTheWait) {
  auto network = std::make_shared<LoopNetwork>();
  EXPECT_EQ(moshErrorOf([&] {
              MoshShell::start("10.0.0.7", 60001, testKey, 80, 24,
                               loopOptions(network, std::chrono::milliseconds(200)));
            }),
            MoshError::noResponse(60001));
  // The error thrown while opening the socket reaches the caller of start() unchanged.
  EXPECT_EQ(moshErrorOf([&] { MoshShell::start("", 60001, testKey, 80, 24, loopOptions(network)); }),
            MoshError::socketFailed("invalid address"));
  std::stop_source stop;
  auto started = std::async(std::launch::async, [&] {
    return MoshShell::start("10.0.0.7", 60001, testKey, 80, 24, loopOptions(network), stop.get_token());
  });
  // The log already holds datagrams from the first start, so the wait is for one more than it has
  // now. After that the shell is known to have opened its socket and sent.
  network->waitForSent(network->sentDatagrams().size() + 1);
  stop.request_stop();
  // get() rethrows here what start() threw on its own thread.
  EXPECT_THROW(started.get(), CancellationError);
}

TEST(MoshShellUnitTest, RoamingHopsOncePerSecond) {
  auto network = std::make_shared<LoopNetwork>();
  Server server;
  auto shell = startWithContact(network, server, "x");
  shell->roamNow();
  // This second call comes within the same second and opens nothing. With the socket from the
  // start that makes two, and the older one stays open for answers still on their way.
  shell->roamNow();
  EXPECT_EQ(shell->openSockets(), 2u);
  EXPECT_EQ(network->socketsOpened(), 2u);
  shell->close(false);
}

TEST(MoshShellUnitTest, ARequestedRepaintDrawsTheNewestScreenWholeUntilTheShellEnds) {
  auto network = std::make_shared<LoopNetwork>();
  Server server;
  auto shell = startWithContact(network, server, "hello");
  EXPECT_EQ(stringFromBytes(shell->output().next().value()), "\x1b[?1hhello");
  shell->requestRepaint();
  const auto repaint = shell->output().next().value();
  // The bytes are those of a full repaint, not of a difference from what was shown before.
  EXPECT_EQ(repaint, shell->latestScreen().repaint());
  EXPECT_EQ(shell->repaints(), 1);
  shell->close(false);
  // After the close a request is ignored: it neither counts nor adds output.
  shell->requestRepaint();
  EXPECT_EQ(shell->repaints(), 1);
  EXPECT_EQ(shell->output().next(), std::nullopt);
}

TEST(MoshShellUnitTest, WritesResizesAndClose) {
  auto network = std::make_shared<LoopNetwork>();
  Server server;
  auto shell = startWithContact(network, server, "x");
  shell->write(bytesFromString("ls\r"));
  shell->resize(100, 30);
  shell->resize(100, 30);
  shell->write({});
  // A graceful close after contact ends by its deadline even without an answer.
  shell->close();
  EXPECT_TRUE(shell->isFinished());
  // Output queued before the close can still be read, and the stream ends only after it.
  EXPECT_EQ(shell->output().next().value(), bytesFromString("\x1b[?1hx"));
  EXPECT_EQ(shell->output().next(), std::nullopt);
  // Writing after the end is an error, but the resize and the second close below are accepted
  // quietly.
  EXPECT_EQ(sshErrorOf([&] { shell->write(bytesFromString("x")); }), SSHError::disconnected());
  shell->resize(10, 10);
  shell->close();
}

// Once closed, the shell's queue keeps no hold on it: it ends, its thread joined, where its
// owner lets go, not later on its own thread.
TEST(MoshShellUnitTest, AClosedShellIsHeldByItsOwnersOnly) {
  for (const bool graceful : {false, true}) {
    SCOPED_TRACE(graceful ? "graceful" : "at once");
    auto network = std::make_shared<LoopNetwork>();
    Server server;
    auto shell = startWithContact(network, server, "x");
    shell->close(graceful);
    // A count of 1 means that no task left on the queue still owns the shell, whichever way it was
    // closed.
    EXPECT_EQ(shell.use_count(), 1);
    shell->close(graceful);
    EXPECT_EQ(shell.use_count(), 1);
  }
}

TEST(MoshShellUnitTest, ReleasingTheShellEndsItsStreams) {
  auto network = std::make_shared<LoopNetwork>();
  Server server;
  auto shell = startWithContact(network, server, "x");
  auto status = shell->status();
  EXPECT_TRUE(reaches(*status, MoshShell::LinkStatus::connected()));
  // This drops the last owner without a close. The status stream, held separately, must then end
  // instead of leaving its reader waiting.
  shell.reset();
  EXPECT_EQ(status->next(), std::nullopt);
}

TEST(MoshPathWatcherTest, ReportsChangesOfSatisfiedPathsOnly) {
  int changes = 0;
  MoshPathWatcher watcher([&] { ++changes; });
  watcher.pathUpdate({"en0"}, true);
  // The first report is only the baseline for later ones. The counter can be read right away
  // because the callback runs before pathUpdate returns.
  EXPECT_EQ(changes, 0);
  watcher.pathUpdate({"en0", "utun3"}, true);
  EXPECT_EQ(changes, 1);
  // The same interfaces in another order count as a change.
  watcher.pathUpdate({"utun3", "en0"}, true);
  EXPECT_EQ(changes, 2);
  // Neither a lost path nor a satisfied one without interfaces is reported, so the count stays at
  // 2.
  watcher.pathUpdate({}, false);
  watcher.pathUpdate({}, true);
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace cvl
