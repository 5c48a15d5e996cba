#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "CVLSSH/SecurityKey/CTAPHIDChannel.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

using Command = CTAPHIDChannel::Command;

constexpr std::uint32_t channel = 0x01020304;
const CTAPHIDChannel::Nonce nonce = {1, 2, 3, 4, 5, 6, 7, 8};

// Reports of a message as a device would send them.
std::vector<Bytes> message(std::uint32_t id, std::uint8_t command, const Bytes& payload) {
  return CTAPHIDChannel::makePackets(id, command, payload, 64);
}

Bytes report(std::uint32_t id, std::initializer_list<std::uint8_t> rest) {
  Bytes out{static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
  out.insert(out.end(), rest);
  out.resize(64, 0);
  return out;
}

Bytes initReply(const CTAPHIDChannel::Nonce& echoed, std::uint32_t allocated, std::uint8_t capabilities) {
  Bytes payload(echoed.begin(), echoed.end());
  for (int shift = 24; shift >= 0; shift -= 8)
    payload.push_back(static_cast<std::uint8_t>(allocated >> shift));
  appendBytes(payload, Bytes{2, 5, 2, 1, capabilities});
  return payload;
}

// A device that hands out scripted input reports and records the output reports.
class ScriptedHIDDevice final : public HIDReportDevice {
 public:
  int reportSize() const override { return 64; }
  void writeReport(ByteView report) override {
    std::lock_guard guard(lock_);
    written_.emplace_back(report.begin(), report.end());
  }
  std::optional<Bytes> readReport(double) override {
    std::unique_lock guard(lock_);
    if (input_.empty()) {
      if (closed_) throw HardwareKeyError::noDevice();
      guard.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return std::nullopt;
    }
    Bytes next = std::move(input_.front());
    input_.pop_front();
    return next;
  }
  void close() override {
    std::lock_guard guard(lock_);
    closed_ = true;
  }

  void queue(const std::vector<Bytes>& reports) {
    std::lock_guard guard(lock_);
    input_.insert(input_.end(), reports.begin(), reports.end());
  }
  std::vector<Bytes> written() const {
    std::lock_guard guard(lock_);
    return written_;
  }

 private:
  mutable std::mutex lock_;
  std::deque<Bytes> input_;
  std::vector<Bytes> written_;
  bool closed_ = false;
};

struct Fixture {
  std::shared_ptr<ScriptedHIDDevice> device = std::make_shared<ScriptedHIDDevice>();
  std::unique_ptr<CTAPHIDChannel> channel;

  Fixture() {
    device->queue(message(CTAPHIDChannel::broadcastChannel, 0x86, initReply(nonce, ::cvl::channel, 0x05)));
    channel = std::make_unique<CTAPHIDChannel>(device, nonce);
  }

  Bytes transact(const Bytes& payload = {0x04}, double timeout = 5,
                 std::function<void(std::uint8_t)> keepAlive = {}, std::function<bool()> cancelled = {}) {
    return channel->transact(Command::cbor, payload, keepAlive, cancelled, timeout);
  }
};

TEST(CTAPHIDChannel, MessagesAreCutIntoReports) {
  const auto empty = CTAPHIDChannel::makePackets(channel, 0x90, {}, 64);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(hexEncode(ByteView(empty[0]).first(7)),
            "0102030490"
            "0000");
  EXPECT_EQ(Bytes(empty[0].begin() + 7, empty[0].end()), Bytes(57, 0));

  EXPECT_EQ(CTAPHIDChannel::makePackets(channel, 0x90, Bytes(57, 0xAB), 64).size(), 1u);
  const auto two = CTAPHIDChannel::makePackets(channel, 0x90, Bytes(58, 0xAB), 64);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(hexEncode(ByteView(two[0]).first(7)),
            "010203049000"
            "3a");
  EXPECT_EQ(hexEncode(ByteView(two[1]).first(6)), "0102030400ab");
  EXPECT_EQ(Bytes(two[1].begin() + 6, two[1].end()), Bytes(58, 0));

  const auto largest = CTAPHIDChannel::makePackets(channel, 0x90, Bytes(7609, 1), 64);
  ASSERT_EQ(largest.size(), 129u);
  for (std::size_t i = 1; i < largest.size(); ++i) EXPECT_EQ(largest[i][4], i - 1);
  for (const auto& packet : largest) EXPECT_EQ(packet.size(), 64u);
  EXPECT_EQ(largest.back()[63], 1);
}

TEST(CTAPHIDChannel, InitAllocatesAChannelAndSkipsOtherClientsReplies) {
  auto device = std::make_shared<ScriptedHIDDevice>();
  CTAPHIDChannel::Nonce other = nonce;
  other[7] = 0xFF;
  device->queue(message(CTAPHIDChannel::broadcastChannel, 0x86, initReply(other, 0x0BADCAFE, 0x05)));
  device->queue(message(CTAPHIDChannel::broadcastChannel, 0x86, initReply(nonce, channel, 0x01)));
  const CTAPHIDChannel allocated(device, nonce);
  EXPECT_EQ(allocated.channelID(), channel);
  EXPECT_EQ(allocated.capabilities(), 0x01);
  EXPECT_FALSE(allocated.supportsCBOR());
  const auto written = device->written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(hexEncode(ByteView(written[0]).first(15)),
            "ffffffff860008"
            "0102030405060708");
}

TEST(CTAPHIDChannel, BadInitRepliesFail) {
  struct Case {
    Bytes payload;
    HardwareKeyError error;
  };
  Bytes shortReply = initReply(nonce, channel, 0x05);
  shortReply.pop_back();
  const std::vector<Case> cases = {
      {shortReply, HardwareKeyError::invalidData("CTAPHID_INIT reply")},
      {initReply(nonce, 0, 0x05), HardwareKeyError::invalidData("CTAPHID channel")},
      {initReply(nonce, 0xFFFFFFFF, 0x05), HardwareKeyError::invalidData("CTAPHID channel")},
  };
  for (const auto& c : cases) {
    auto device = std::make_shared<ScriptedHIDDevice>();
    device->queue(message(CTAPHIDChannel::broadcastChannel, 0x86, c.payload));
    EXPECT_EQ(hardwareError([&] { CTAPHIDChannel(device, nonce); }), c.error);
  }
  CTAPHIDChannel::Nonce other = nonce;
  other[0] = 0;
  auto foreignOnly = std::make_shared<ScriptedHIDDevice>();
  foreignOnly->queue(message(CTAPHIDChannel::broadcastChannel, 0x86, initReply(other, channel, 0x05)));
  EXPECT_EQ(hardwareError([&] { CTAPHIDChannel(foreignOnly, nonce); }), HardwareKeyError::timeout());
}

TEST(CTAPHIDChannel, TooLongMessageIsRefusedBeforeAnythingIsSent) {
  Fixture fixture;
  EXPECT_EQ(hardwareError([&] { fixture.transact(Bytes(7610)); }),
            HardwareKeyError::invalidData("message too long"));
  EXPECT_EQ(fixture.device->written().size(), 1u);
}

TEST(CTAPHIDChannel, ReplyIsReassembledPastKeepAlivesAndForeignReports) {
  Fixture fixture;
  Bytes payload(200);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  auto reply = message(channel, 0x90, payload);
  fixture.device->queue({report(channel, {0xBB, 0x00, 0x01, 0x02}), report(channel, {0xBB, 0x00, 0x01, 0x02}),
                         report(channel, {0xBB, 0x00, 0x00, 0x02}),
                         report(0x0A0B0C0D, {0x90, 0x00, 0x01, 0x00}), report(channel, {0x00, 0x01}),
                         Bytes{0x01, 0x02}, reply[0], report(0x0A0B0C0D, {0x00, 0x01}), reply[1], reply[2],
                         reply[3]});
  std::vector<std::uint8_t> statuses;
  EXPECT_EQ(fixture.transact({0x04}, 5, [&](std::uint8_t status) { statuses.push_back(status); }), payload);
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{2, 2}));
}

TEST(CTAPHIDChannel, ErrorAndUnexpectedRepliesFail) {
  struct Case {
    std::vector<Bytes> reports;
    HardwareKeyError error;
  };
  auto twoPacketReply = message(channel, 0x90, Bytes(100, 1));
  const std::vector<Case> cases = {
      {{report(channel, {0xBF, 0x00, 0x01, 0x0B})}, HardwareKeyError::deviceError("CTAPHID error 0x0B")},
      {{report(channel, {0xBF, 0x00, 0x00})}, HardwareKeyError::deviceError("CTAPHID error 0x00")},
      {{report(channel, {0x81, 0x00, 0x00})}, HardwareKeyError::invalidData("unexpected CTAPHID command")},
      {{report(channel, {0x90, 0x1D, 0xBA})}, HardwareKeyError::invalidData("reply too long")},
      {{twoPacketReply[0], report(channel, {0x01})}, HardwareKeyError::invalidData("CTAPHID sequence")},
      {{twoPacketReply[0], report(channel, {0xBB, 0x00, 0x01, 0x02})},
       HardwareKeyError::invalidData("CTAPHID sequence")},
  };
  for (const auto& c : cases) {
    Fixture fixture;
    fixture.device->queue(c.reports);
    EXPECT_EQ(hardwareError([&] { fixture.transact(); }), c.error);
  }
}

TEST(CTAPHIDChannel, SilentDeviceTimesOut) {
  Fixture fixture;
  EXPECT_EQ(hardwareError([&] { fixture.transact({0x04}, 0.3); }), HardwareKeyError::timeout());
  Fixture partial;
  partial.device->queue({message(channel, 0x90, Bytes(100, 1))[0]});
  EXPECT_EQ(hardwareError([&] { partial.transact({0x04}, 0.3); }), HardwareKeyError::timeout());
}

TEST(CTAPHIDChannel, CancellationSendsOneCancelReport) {
  Fixture answered;
  int checks = 0;
  answered.device->queue({report(0x0A0B0C0D, {0x90, 0x00, 0x00})});
  const auto reply = answered.transact({0x02}, 5, {}, [&] {
    if (++checks == 2) answered.device->queue(message(channel, 0x90, Bytes{0x2D}));
    return checks >= 2;
  });
  EXPECT_EQ(reply, Bytes{0x2D});
  EXPECT_EQ(checks, 2);
  const auto written = answered.device->written();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2], message(channel, 0x91, {})[0]);

  Fixture silent;
  EXPECT_EQ(hardwareError([&] { silent.transact({0x02}, 0.5, {}, [] { return true; }); }),
            HardwareKeyError::cancelled());
  EXPECT_EQ(silent.device->written().size(), 3u);
}

TEST(CTAPHIDChannel, ClosedDeviceEndsTheExchange) {
  Fixture fixture;
  fixture.device->close();
  EXPECT_EQ(hardwareError([&] { fixture.transact(); }), HardwareKeyError::noDevice());
}

TEST(CTAPHIDChannel, CommandsAreKnownByTheirByte) {
  EXPECT_EQ(CTAPHIDChannel::commandFromByte(0x90), Command::cbor);
  EXPECT_EQ(CTAPHIDChannel::commandFromByte(0xBB), Command::keepalive);
  EXPECT_EQ(CTAPHIDChannel::commandFromByte(0x10), std::nullopt);
}

}  // namespace
}  // namespace cvl
