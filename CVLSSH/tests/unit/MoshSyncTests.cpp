/*
 * Tests the state synchronisation without sockets, threads or waiting: the current time is an
 * argument, so each test sets it as it likes. User input is a list of events sent as differences,
 * host output is a screen changed by applying them, and the sender decides when a state goes out
 * and which sent states it keeps. The transport joins these and stores received states by number,
 * so that later differences can build on them. FakeServer seals instructions with any numbers,
 * which lets tests send states late, twice or on an unknown base.
 */
#include <gtest/gtest.h>

#include "CVLSSH/Mosh/MoshSender.h"
#include "CVLSSH/Mosh/MoshStates.h"
#include "CVLSSH/Mosh/MoshTransport.h"
#include "CVLSSH/tests/MoshTestSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Keys = MoshUserStream::Keys;
using Resize = MoshUserStream::Resize;

// Builds the message in three layers: the payload in inner, its kind in wrapped and the repeated
// outer field in out. The buffers are fresh for each instruction, so nothing carries over to the
// next.
Bytes hostMessage(const std::vector<MoshHostInstruction>& instructions) {
  Bytes out;
  for (const auto& instruction : instructions) {
    Bytes inner;
    Bytes wrapped;
    if (auto* output = std::get_if<MoshHostInstruction::HostBytes>(&instruction.value)) {
      ProtoWriter::appendField(inner, 0x22, output->bytes);
      ProtoWriter::appendField(wrapped, 0x12, inner);
    } else if (auto* resize = std::get_if<MoshHostInstruction::Resize>(&instruction.value)) {
      inner.push_back(0x28);
      // The cast keeps the bits of a negative width, which then takes ten bytes as a varint.
      ProtoWriter::appendVarint(inner, static_cast<std::uint64_t>(resize->width));
      inner.push_back(0x30);
      ProtoWriter::appendVarint(inner, static_cast<std::uint64_t>(resize->height));
      ProtoWriter::appendField(wrapped, 0x1A, inner);
    } else {
      inner.push_back(0x40);
      ProtoWriter::appendVarint(inner, std::get<MoshHostInstruction::EchoAck>(instruction.value).num);
      ProtoWriter::appendField(wrapped, 0x3A, inner);
    }
    ProtoWriter::appendField(out, 0x0A, wrapped);
  }
  return out;
}

Bytes output(const std::string& text) {
  return hostMessage({{MoshHostInstruction::HostBytes{bytesFromString(text)}}});
}

TEST(MoshUserStreamTest, DiffJoinsKeysAndKeepsResizes) {
  MoshUserStream stream;
  stream.pushKeys(bytesFromString("a"));
  stream.pushKeys(bytesFromString("b"));
  stream.pushResize(80, 24);
  stream.pushKeys(bytesFromString("c"));
  // Pushing no bytes adds no event, so the count below is 4, not 5.
  stream.pushKeys({});
  EXPECT_EQ(stream.events.size(), 4u);
  const std::vector<MoshUserInstruction> expected{{MoshUserInstruction::Keystroke{bytesFromString("ab")}},
                                                  {MoshUserInstruction::Resize{80, 24}},
                                                  {MoshUserInstruction::Keystroke{bytesFromString("c")}}};
  // Against an empty stream the difference holds everything. Neighbouring keys a and b are joined
  // into one keystroke, but the resize keeps c apart, so the order of typing and resizing
  // survives.
  EXPECT_EQ(MoshUserMessage::decode(stream.diff({})), expected);
  EXPECT_TRUE(stream.diff(stream).empty());
  MoshUserStream longer = stream;
  longer.pushKeys(bytesFromString("d"));
  // A stream that is behind the other has nothing to add, so the difference is empty and not an
  // error.
  EXPECT_TRUE(stream.diff(longer).empty());

  MoshUserStream applied;
  applied.apply(MoshUserMessage::encode({{MoshUserInstruction::Keystroke{bytesFromString("xyz")}}}));
  // The bytes of one keystroke instruction become one event, not one for each byte.
  EXPECT_EQ(applied.events, (std::vector<MoshUserStream::Event>{Keys{bytesFromString("xyz")}}));
}

TEST(MoshUserStreamTest, ResizeSaturatesAndSubtractRemovesAPrefix) {
  MoshUserStream stream;
  // Both values lie outside 32 bits and are held at the nearest limit instead of wrapping. The
  // lower limit is written as a subtraction because 2147483648 does not fit an int.
  stream.pushResize(5000000000, -5000000000);
  EXPECT_EQ(stream.events.back(), MoshUserStream::Event(Resize{2147483647, -2147483647 - 1}));
  stream.pushKeys(bytesFromString("k"));
  MoshUserStream copy = stream;
  copy.subtract({});
  EXPECT_EQ(copy, stream);
  MoshUserStream bigger = stream;
  bigger.pushKeys(bytesFromString("more"));
  // All events of the copy form the beginning of the larger stream, so all are removed, and the
  // surplus in the larger one does no harm.
  copy.subtract(bigger);
  EXPECT_TRUE(copy.events.empty());
}

TEST(MoshHostStateTest, ApplyIsAllOrNothing) {
  MoshHostState state(80, 24);
  state.apply(hostMessage({{MoshHostInstruction::EchoAck{5}}}));
  // The echo acknowledgement only moves forward, so 3 after 5 changes nothing.
  state.apply(hostMessage({{MoshHostInstruction::EchoAck{3}}}));
  EXPECT_EQ(state.echoAck, 5u);
  Bytes broken = output("hi");
  // The tail announces five bytes and supplies one. The good "hi" before it must not be drawn
  // either, so the whole message has to be decoded before the screen is touched.
  appendBytes(broken, hex("0A 05 12"));
  EXPECT_EQ(moshErrorOf([&] { state.apply(broken); }), MoshError::malformed("protobuf length"));
  EXPECT_EQ(state.screen.rowText(0).substr(0, 2), "  ");
  // Instructions take effect in order, and the text runs on across the resize, so c follows ab.
  state.apply(hostMessage({{MoshHostInstruction::HostBytes{bytesFromString("ab")}},
                           {MoshHostInstruction::Resize{100, 30}},
                           {MoshHostInstruction::HostBytes{bytesFromString("c")}}}));
  EXPECT_EQ(state.screen.rowText(0).substr(0, 3), "abc");
  EXPECT_EQ(state.screen.columns(), 100);
  // Resizes are passed over and the output on both sides is joined.
  EXPECT_EQ(MoshHostState::hostBytes(hostMessage({{MoshHostInstruction::HostBytes{bytesFromString("ab")}},
                                                  {MoshHostInstruction::Resize{1, 1}},
                                                  {MoshHostInstruction::HostBytes{bytesFromString("c")}}})),
            bytesFromString("abc"));
  // Here a broken message yields no bytes instead of an exception.
  EXPECT_TRUE(MoshHostState::hostBytes(hex("0A 05")).empty());
}

const MoshKey testKey{Bytes(16, 7)};
// Well above 0, so that tests can set a time to 0 and have it lie far in the past.
constexpr std::uint64_t t0 = 16777216;

// Fixes the round-trip estimate, so the expected timer values can be worked out exactly.
MoshConnection connectionWith(double srtt, double rttvar) {
  MoshConnection connection(testKey, MoshDirection::toServer, 1252, t0);
  connection.srtt = srtt;
  connection.rttvar = rttvar;
  return connection;
}

// The instruction in the datagrams the sender put into the outbox.
MoshTransportInstruction lastInstruction(MoshConnection& connection) {
  // Opens the packets with the key directly and joins their fragments. If several instructions are
  // complete, the last one counts.
  MoshFragmentAssembly assembly;
  std::optional<MoshTransportInstruction> result;
  for (const auto& datagram : connection.outbox) {
    const auto packet = MoshPacket::open(datagram, testKey);
    if (auto complete = assembly.add(MoshFragment::decode(packet.payload))) result = complete;
  }
  // Cleared so that the next call sees only what was sent after this one.
  connection.outbox.clear();
  // Throws if no complete instruction was sent, which fails the calling test.
  return result.value();
}

TEST(MoshSenderTest, FirstTickSendsAnEmptyAcknowledgement) {
  auto connection = connectionWith(1000, 500);
  MoshSender<MoshUserStream> sender({}, t0);
  EXPECT_EQ(sender.nextAckTime, t0);
  EXPECT_EQ(sender.nextSendTime, t0);
  sender.tick(connection, t0);
  const auto instruction = lastInstruction(connection);
  // Even with no input the acknowledgement takes a new state number, 1, following the initial
  // state 0.
  EXPECT_EQ(instruction.newNum, 1u);
  EXPECT_TRUE(instruction.diff.empty());
  EXPECT_LE(instruction.chaff.size(), 16u);
  EXPECT_EQ(sender.nextAckTime, t0 + 3000);
  // With no data waiting only the acknowledgement timer remains, 3000 ms ahead.
  EXPECT_EQ(sender.nextSendTime, MoshNumbers::never);
}

TEST(MoshSenderTest, SendIntervalFollowsTheRoundTrip) {
  // The interval is half the round trip, rounded up and held between 20 and 250: 1000 gives 500
  // and is cut to 250, 30 gives 15 and is raised to 20, 41 gives 20.5 and becomes 21.
  EXPECT_EQ(MoshSender<MoshUserStream>::sendInterval(connectionWith(1000, 0)), 250u);
  EXPECT_EQ(MoshSender<MoshUserStream>::sendInterval(connectionWith(30, 0)), 20u);
  EXPECT_EQ(MoshSender<MoshUserStream>::sendInterval(connectionWith(41, 0)), 21u);
}

TEST(MoshSenderTest, GatheringDelayAndRetransmission) {
  auto connection = connectionWith(100, 50);
  MoshSender<MoshUserStream> sender({}, t0);
  sender.sendMinDelay = 1;
  sender.lastHeard = t0;
  const std::uint64_t t = t0 + 5000;
  sender.currentState.pushKeys(bytesFromString("x"));
  sender.calculateTimers(connection, t);
  // Input is held back by sendMinDelay, here 1 ms, so that keys typed close together can share a
  // datagram.
  EXPECT_EQ(sender.nextSendTime, t + 1);
  // The delay runs from the first change. Were it restarted on each calculation, the send time
  // would keep moving away.
  sender.calculateTimers(connection, t + 1);
  EXPECT_EQ(sender.nextSendTime, t + 1);
  sender.tick(connection, t + 1);
  EXPECT_FALSE(lastInstruction(connection).diff.empty());
  // Unacknowledged: one timeout (300) plus the acknowledgement delay later.
  sender.calculateTimers(connection, t + 100);
  // The timeout is the round trip plus four times its variation, 100 + 4 * 50 = 300. With the
  // delay of 100 the resend is due 400 ms after the send at t + 1.
  EXPECT_EQ(sender.nextSendTime, t + 1 + 400);
  // With the last word from the peer this far back, unacknowledged input is no longer resent.
  sender.lastHeard = 0;
  sender.calculateTimers(connection, t + 11000);
  EXPECT_EQ(sender.nextSendTime, MoshNumbers::never);
  // An overdue timer must give 0, as times are unsigned and a plain subtraction would wrap to a
  // huge wait.
  EXPECT_EQ(sender.waitTime(connection, t + 20000), 0u);
}

TEST(MoshSenderTest, AcknowledgementsAndTheSentStateLimit) {
  auto connection = connectionWith(1000, 500);
  MoshSender<MoshUserStream> sender({}, t0);
  for (std::uint64_t i = 1; i <= 32; ++i) {
    sender.currentState.pushKeys(bytesFromString("k"));
    // Makes an acknowledgement due, so each tick is sure to send and add a state.
    sender.nextAckTime = 0;
    sender.tick(connection, t0 + i * 10000);
  }
  ASSERT_EQ(sender.sentStates.size(), 32u);
  // With the initial state 0 there would be 33 states. State 17 has been dropped, so index 17
  // holds 18.
  EXPECT_EQ(sender.sentStates[17].num, 18u);
  EXPECT_EQ(sender.sentStates.back().num, 32u);
  // State 1000 was never sent, so this acknowledgement must not discard anything.
  sender.processAcknowledgmentThrough(1000);
  EXPECT_EQ(sender.sentStates.size(), 32u);
  sender.processAcknowledgmentThrough(32);
  EXPECT_EQ(sender.sentStates.size(), 1u);
  // All states but the last are gone, so the index of the state assumed to have arrived has to
  // come back into range.
  EXPECT_EQ(sender.assumedIndex, 0);
}

TEST(MoshSenderTest, AddingTheThirtyThirdStateDropsTheSixteenthFromTheEnd) {
  auto connection = connectionWith(1000, 500);
  MoshSender<MoshUserStream> sender({}, t0);
  // With state 0 already there this fills the list to its limit of 32, and the tick below adds
  // state 32.
  for (std::uint64_t i = 1; i <= 31; ++i) sender.sentStates.push_back({t0, i, {}});
  sender.nextAckTime = 0;
  sender.tick(connection, t0 + 100000);
  ASSERT_EQ(sender.sentStates.size(), 32u);
  std::vector<std::uint64_t> numbers;
  for (const auto& sent : sender.sentStates) numbers.push_back(sent.num);
  // The list of 33 loses index 33 - 16 = 17, which holds state 17. Dropping from the middle keeps
  // the older states as well as the newest as possible bases.
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 17u), 0);
  EXPECT_EQ(numbers[16], 16u);
  EXPECT_EQ(numbers[17], 18u);
  EXPECT_EQ(numbers.back(), 32u);
}

TEST(MoshSenderTest, ShutdownUsesTheShutdownNumber) {
  auto connection = connectionWith(1000, 500);
  MoshSender<MoshUserStream> sender({}, t0);
  sender.startShutdown(t0);
  // The handshake runs at the send interval (250 ms with the initial estimate).
  sender.tick(connection, t0 + 250);
  EXPECT_EQ(lastInstruction(connection).newNum, MoshNumbers::shutdownNum);
  EXPECT_EQ(sender.shutdownTries, 1);
  EXPECT_FALSE(sender.shutdownAckTimedOut(t0 + 9999));
  // The limit is inclusive: exactly 10000 ms after the start of the shutdown is already too late.
  EXPECT_TRUE(sender.shutdownAckTimedOut(t0 + 10000));
  // Enough attempts end the wait on their own, even with no time gone by.
  sender.shutdownTries = 16;
  EXPECT_TRUE(sender.shutdownAckTimedOut(t0));
}

// A server end: seals host instructions toward the client.
struct FakeServer {
  // Rises with each datagram, even when the state inside is old or repeated, so the packets
  // themselves are always new.
  std::uint64_t seq = 0;
  Bytes datagram(std::uint64_t oldNum, std::uint64_t newNum, Bytes diff, std::uint64_t throwaway = 0,
                 std::uint64_t ack = 0, std::uint32_t version = 2) {
    MoshTransportInstruction instruction{version, oldNum, newNum, ack, throwaway, std::move(diff), {}};
    MoshFragmenter fragmenter;
    // The size limit is far above what these tests send, so fragment 0 carries the whole
    // instruction.
    const auto fragments = fragmenter.makeFragments(instruction, 100000);
    return MoshPacket::seal(
        {MoshDirection::toClient, seq++, MoshTime::none, MoshTime::none, fragments[0].encode()}, testKey);
  }
};

std::vector<std::uint64_t> numbersOf(const MoshClientTransport& transport) {
  std::vector<std::uint64_t> numbers;
  for (const auto& state : transport.receivedStates()) numbers.push_back(state.num);
  return numbers;
}

TEST(MoshTransportTest, StatesArriveInAndOutOfOrder) {
  MoshClientTransport transport(testKey, 80, 24, 1252, t0);
  FakeServer server;
  // receive() returns true only when the state becomes the newest one held.
  EXPECT_TRUE(transport.receive(server.datagram(0, 1, output("a")), t0 + 1));
  EXPECT_EQ(transport.lastApplied(), (MoshClientTransport::Applied{0, 1, output("a")}));
  EXPECT_EQ(transport.sender.ackNum, 1u);
  EXPECT_TRUE(transport.sender.pendingDataAck);
  EXPECT_TRUE(transport.receive(server.datagram(1, 3, output("c")), t0 + 2));
  // State 2 comes after 3. It is put in its place by number, since later differences may build on
  // it, but it is not the newest and leaves lastApplied() at 3.
  EXPECT_FALSE(transport.receive(server.datagram(1, 2, output("b")), t0 + 3));
  EXPECT_EQ(numbersOf(transport), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(transport.lastApplied()->newNum, 3u);
  // State 3 is already held, so this one is ignored although its text differs.
  EXPECT_FALSE(transport.receive(server.datagram(1, 3, output("again"), 0, 0), t0 + 4));
  // The difference builds on state 9, which is not held, so it cannot be applied and state 10 is
  // not stored.
  EXPECT_FALSE(transport.receive(server.datagram(9, 10, output("x")), t0 + 5));
  EXPECT_EQ(numbersOf(transport), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(moshErrorOf([&] { transport.receive(server.datagram(3, 4, {}, 0, 0, 3), t0 + 6); }),
            MoshError::protocolVersionMismatch(3));
  MoshClientTransport::ReceiveCounts counts;
  // The datagram with the wrong version counts as a datagram and an instruction but falls under no
  // outcome, so the outcomes add up to 5: 2 + 1 + 1 + 1.
  counts.datagrams = 6;
  counts.instructions = 6;
  counts.newest = 2;
  counts.older = 1;
  counts.duplicates = 1;
  counts.unknownReference = 1;
  EXPECT_EQ(transport.receiveCounts(), counts);
}

TEST(MoshTransportTest, ThrowawayKeepsTheReference) {
  MoshClientTransport transport(testKey, 80, 24, 1252, t0);
  FakeServer server;
  for (std::uint64_t n = 1; n <= 4; ++n) transport.receive(server.datagram(n - 1, n, {}), t0 + n);
  // Throwaway 5 allows everything below 5 to go, but state 3 is the base of this very difference
  // and must stay. States 1, 2 and 4 are dropped.
  EXPECT_TRUE(transport.receive(server.datagram(3, 5, {}, 5), t0 + 10));
  EXPECT_EQ(numbersOf(transport), (std::vector<std::uint64_t>{3, 5}));
  // None of these states carried data, so no prompt acknowledgement is owed.
  EXPECT_FALSE(transport.sender.pendingDataAck);
}

TEST(MoshTransportTest, QuenchAdmitsOneStatePerInterval) {
  MoshClientTransport transport(testKey, 4, 2, 1252, t0);
  FakeServer server;
  // Each state builds on 0 and throws nothing away, so all of them pile up. With the initial state
  // that makes 1025.
  for (std::uint64_t n = 1; n <= 1024; ++n) ASSERT_TRUE(transport.receive(server.datagram(0, n, {}), t0));
  ASSERT_EQ(transport.receivedStates().size(), 1025u);
  const std::uint64_t t = t0 + 100;
  // Past the limit one more state is let in, and it starts a pause of 15000 ms.
  EXPECT_TRUE(transport.receive(server.datagram(0, 1025, {}), t));
  EXPECT_EQ(transport.receiverQuenchTimer(), t + 15000);
  // One millisecond before the pause ends the state is refused; at its end the next is accepted
  // and starts a new pause.
  EXPECT_FALSE(transport.receive(server.datagram(0, 1026, {}), t + 14999));
  EXPECT_TRUE(transport.receive(server.datagram(0, 1027, {}), t + 15000));
  EXPECT_EQ(transport.receiverQuenchTimer(), t + 30000);
  EXPECT_EQ(transport.receiveCounts().quenched, 1);
  // 1024 states before the limit and two after it.
  EXPECT_EQ(transport.receiveCounts().newest, 1026);
}

TEST(MoshTransportTest, HeldStatesShareUnchangedRows) {
  MoshClientTransport transport(testKey, 1000, 1000, 1252, t0);
  FakeServer server;
  for (std::uint64_t n = 1; n <= 200; ++n) {
    // Each state builds on the one before and prints a single x on row 0, so it needs its own copy
    // of that row at most. Without sharing, 201 screens of a million cells would be held.
    ASSERT_TRUE(transport.receive(server.datagram(n - 1, n, output("x")), t0 + n));
  }
  for (const auto& state : transport.receivedStates()) EXPECT_LE(state.state.screen.unsharedRows(), 1);
  EXPECT_EQ(transport.latestReceivedState().state.screen.rowText(0).substr(0, 3), std::string(3, 'x'));
  // State 1 must still show a single x, although 199 later states have written to the same row.
  EXPECT_EQ(transport.receivedStates()[1].state.screen.rowText(0).substr(0, 2), "x ");
}

TEST(MoshTransportTest, ShutdownDropsLocalChangesAndFinishes) {
  MoshClientTransport transport(testKey, 80, 24, 1252, t0);
  // The window size is queued on construction, so it is part of the first difference sent to the
  // server.
  EXPECT_EQ(transport.sender.currentState.events, (std::vector<MoshUserStream::Event>{Resize{80, 24}}));
  transport.startShutdown(t0);
  // Once the shutdown has begun, local changes are dropped without an error and the event count
  // stays at 1.
  transport.updateLocalState([](MoshUserStream& stream) { stream.pushKeys(bytesFromString("lost")); });
  EXPECT_EQ(transport.sender.currentState.events.size(), 1u);
  EXPECT_FALSE(transport.closeFinished(t0 + 9999));
  EXPECT_TRUE(transport.closeFinished(t0 + 10000));
}

}  // namespace
}  // namespace cvl
