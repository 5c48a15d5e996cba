/*
 * Runs the NFC transport against a scripted tag and checks both the APDUs that reach the tag and
 * the bytes or error the caller gets. A test queues its answers first, because each command takes
 * the next one from the front of the queue and an empty queue throws as if the tag had gone.
 * Status words in those answers steer the transport: 9000 ends an exchange, 61xx asks it to fetch
 * more, 9100 makes it poll, and the other codes scripted here become errors.
 */
#include <gtest/gtest.h>

#include <deque>

#include "CVLSSH/SecurityKey/NFCCTAPTransport.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

// A tag that answers from a script and records every APDU.
class ScriptedTag final : public ISO7816Tag {
 public:
  struct APDU {
    std::uint8_t cla, ins, p1, p2;
    Bytes data;
    int expectedLength;
  };

  Response sendCommand(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteView data,
                       int expectedLength) override {
    // Recorded before the queue is checked, so `sent` also counts a command that ends in "tag
    // lost".
    sent.push_back({cla, ins, p1, p2, Bytes(data.begin(), data.end()), expectedLength});
    if (answers.empty()) throw std::runtime_error("tag lost");
    Response next = answers.front();
    answers.pop_front();
    return next;
  }

  void answer(Bytes data, std::uint8_t sw1, std::uint8_t sw2, int times = 1) {
    for (int i = 0; i < times; ++i) answers.push_back({data, sw1, sw2});
  }

  std::deque<Response> answers;
  std::vector<APDU> sent;
};

struct Fixture {
  // Members initialise in declaration order, so the tag and both captured members exist before the
  // transport is built. The callbacks hold `this`, so a Fixture must stay where it was created.
  std::shared_ptr<ScriptedTag> tag = std::make_shared<ScriptedTag>();
  std::vector<bool> closes;
  bool cancelled = false;
  NFCCTAPTransport transport{tag, [this](bool success) { closes.push_back(success); },
                             [this] { return cancelled; }};
};

TEST(NFCCTAPTransport, SelectsTheFIDO2Applet) {
  Fixture fixture;
  fixture.tag->answer(bytesFromString("FIDO_2_0"), 0x90, 0x00);
  fixture.transport.selectApplet();
  const auto& select = fixture.tag->sent.at(0);
  EXPECT_EQ(hexEncode(Bytes{select.cla, select.ins, select.p1, select.p2}), "00a40400");
  EXPECT_EQ(hexEncode(select.data), "a0000006472f0001");
  EXPECT_EQ(select.expectedLength, 256);

  // The select succeeds with 9000 here, so only the version text in the answer tells a U2F key
  // from a FIDO2 one.
  Fixture u2f;
  u2f.tag->answer(bytesFromString("U2F_V2"), 0x90, 0x00);
  EXPECT_EQ(hardwareError([&] { u2f.transport.selectApplet(); }),
            HardwareKeyError::unavailable("FIDO2 (this key only speaks U2F)"));
  Fixture missing;
  missing.tag->answer({}, 0x6A, 0x82);
  EXPECT_EQ(hardwareError([&] { missing.transport.selectApplet(); }),
            HardwareKeyError::unavailable("FIDO applet"));
}

TEST(NFCCTAPTransport, LongMessagesAreChained) {
  Fixture single;
  single.tag->answer({0x00}, 0x90, 0x00);
  // The command byte travels in front of the payload: 1 + 254 = 255 bytes, the most a one-byte
  // length can describe, so one APDU is enough.
  EXPECT_EQ(single.transport.send(0x04, Bytes(254, 1)), Bytes{0x00});
  ASSERT_EQ(single.tag->sent.size(), 1u);
  EXPECT_EQ(single.tag->sent[0].cla, 0x80);
  EXPECT_EQ(single.tag->sent[0].ins, 0x10);
  EXPECT_EQ(single.tag->sent[0].data.size(), 255u);
  EXPECT_EQ(single.tag->sent[0].expectedLength, 256);

  Fixture chained;
  chained.tag->answer({}, 0x90, 0x00);
  chained.tag->answer({0x00}, 0x90, 0x00);
  // One byte more makes 1 + 255 = 256, which splits into 255 and 1. The first part has the
  // chaining bit set in its class (0x80 | 0x10 = 0x90) and expects no reply data, hence -1; the
  // last part returns to 0x80 and asks for 256.
  chained.transport.send(0x01, Bytes(255, 2));
  ASSERT_EQ(chained.tag->sent.size(), 2u);
  EXPECT_EQ(chained.tag->sent[0].cla, 0x90);
  EXPECT_EQ(chained.tag->sent[0].expectedLength, -1);
  EXPECT_EQ(chained.tag->sent[0].data[0], 0x01);
  EXPECT_EQ(chained.tag->sent[1].cla, 0x80);
  EXPECT_EQ(chained.tag->sent[1].data, Bytes{2});
  EXPECT_EQ(chained.tag->sent[1].expectedLength, 256);

  Fixture refused;
  // 301 bytes need two parts, but only one answer is queued: the refusal of the first part must
  // end the send.
  refused.tag->answer({}, 0x6A, 0x80);
  EXPECT_EQ(hardwareError([&] { refused.transport.send(0x01, Bytes(300)); }),
            HardwareKeyError::deviceError("NFC status 6A80"));
}

TEST(NFCCTAPTransport, ResponseIsCollectedWithGetResponse) {
  Fixture fixture;
  // The low byte of 61xx is the count still waiting: 0x10 asks for 16 bytes next, while 0x00
  // stands for 256. The pieces are joined in order of arrival.
  fixture.tag->answer({0x00, 0x01}, 0x61, 0x10);
  fixture.tag->answer({0x02}, 0x61, 0x00);
  fixture.tag->answer({0x03}, 0x90, 0x00);
  EXPECT_EQ(fixture.transport.send(0x04, {}), (Bytes{0x00, 0x01, 0x02, 0x03}));
  ASSERT_EQ(fixture.tag->sent.size(), 3u);
  EXPECT_EQ(fixture.tag->sent[1].ins, 0xC0);
  EXPECT_EQ(fixture.tag->sent[1].expectedLength, 16);
  EXPECT_EQ(fixture.tag->sent[2].expectedLength, 256);
}

TEST(NFCCTAPTransport, StatusPollingEndsAfterThreeHundredPolls) {
  Fixture patient;
  // The first 9100 answers the message itself and the other 299 answer polls, so the reply arrives
  // on poll 300: 1 + 300 = 301 commands.
  patient.tag->answer({}, 0x91, 0x00, 300);
  patient.tag->answer({0x00}, 0x90, 0x00);
  EXPECT_EQ(patient.transport.send(0x02, {}), Bytes{0x00});
  EXPECT_EQ(patient.tag->sent.size(), 301u);
  EXPECT_EQ(patient.tag->sent.back().cla, 0x80);
  EXPECT_EQ(patient.tag->sent.back().ins, 0x11);

  Fixture endless;
  // With one more 9100 the 300th poll is still pending, and the transport gives up without sending
  // a 302nd command.
  endless.tag->answer({}, 0x91, 0x00, 301);
  EXPECT_EQ(hardwareError([&] { endless.transport.send(0x02, {}); }), HardwareKeyError::timeout());
  EXPECT_EQ(endless.tag->sent.size(), 301u);

  Fixture cancelled;
  cancelled.tag->answer({}, 0x91, 0x00);
  // The callback reads this flag when it is called, so setting it after construction still takes
  // effect.
  cancelled.cancelled = true;
  EXPECT_EQ(hardwareError([&] { cancelled.transport.send(0x02, {}); }), HardwareKeyError::cancelled());
}

TEST(NFCCTAPTransport, OversizedOrRefusedResponsesFail) {
  Fixture large;
  // The two pieces add up to 65537 bytes, so the length limit has to cover the collected reply and
  // not just a single answer.
  large.tag->answer(Bytes(65536), 0x61, 0x00);
  large.tag->answer({0x00}, 0x90, 0x00);
  EXPECT_EQ(hardwareError([&] { large.transport.send(0x02, {}); }),
            HardwareKeyError::invalidData("reply too long"));
  Fixture refused;
  refused.tag->answer({}, 0x69, 0x85);
  EXPECT_EQ(hardwareError([&] { refused.transport.send(0x02, {}); }),
            HardwareKeyError::deviceError("NFC status 6985"));
  // Nothing is queued, so the first command throws. The tag's own exception reaches the caller,
  // and the close callback runs only once the test calls close.
  Fixture lost;
  EXPECT_THROW(lost.transport.send(0x02, {}), std::runtime_error);
  lost.transport.close(false);
  EXPECT_EQ(lost.closes, std::vector<bool>{false});
}

}  // namespace
}  // namespace cvl
