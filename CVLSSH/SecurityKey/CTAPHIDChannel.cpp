/*
 * Carries messages over fixed-size HID reports using CTAPHID framing. The constructor allocates a
 * channel with a nonce, and transact then sends a command on that channel and waits for its reply.
 * Outgoing payloads are cut into one initialization packet and numbered continuation packets;
 * awaitReply and readContinuation do the reverse, skipping reports of other channels. One deadline
 * covers the whole reply, and the short read intervals let the loops check it, and any
 * cancellation, between reports.
 */
#include "CVLSSH/SecurityKey/CTAPHIDChannel.h"

#include <fmt/format.h>

#include <algorithm>

#include "CVLCrypto/Platform/SecureRandom.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

// Four channel bytes, the command and a two-byte length; continuation packets have a single
// sequence byte after the channel, hence 5.
constexpr std::size_t initializationHeader = 7;
constexpr std::size_t continuationHeader = 5;
constexpr double pollInterval = 0.25;
constexpr double continuationInterval = 0.5;
constexpr double initTimeout = 3;

void appendChannel(Bytes& packet, std::uint32_t channelID) {
  for (int shift = 24; shift >= 0; shift -= 8)
    packet.push_back(static_cast<std::uint8_t>(channelID >> shift));
}

CTAPHIDChannel::Clock::time_point deadlineAfter(double seconds) {
  return CTAPHIDChannel::Clock::now() +
         std::chrono::duration_cast<CTAPHIDChannel::Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Big-endian, the reverse of appendChannel: bytes 00 01 02 03 give 0x00010203. The report must
// have at least four bytes.
std::uint32_t CTAPHIDChannel::channelOf(ByteView report) {
  return static_cast<std::uint32_t>(report[0]) << 24 | static_cast<std::uint32_t>(report[1]) << 16 |
         static_cast<std::uint32_t>(report[2]) << 8 | report[3];
}

// The cast accepts any byte; the switch lets through only the listed commands and everything else
// gives nullopt.
std::optional<CTAPHIDChannel::Command> CTAPHIDChannel::commandFromByte(std::uint8_t byte) {
  switch (static_cast<Command>(byte)) {
    case Command::ping:
    case Command::msg:
    case Command::lock:
    case Command::initialize:
    case Command::wink:
    case Command::cbor:
    case Command::cancel:
    case Command::keepalive:
    case Command::error:
      return static_cast<Command>(byte);
  }
  return std::nullopt;
}

CTAPHIDChannel::CTAPHIDChannel(std::shared_ptr<HIDReportDevice> device, std::optional<Nonce> nonce)
    : device_(std::move(device)) {
  Nonce challenge{};
  if (nonce) {
    challenge = *nonce;
  } else {
    fillSecureRandom(challenge);
  }
  sendMessage(Command::initialize, challenge);
  // Set once outside the loop, so replies meant for other clients cannot prolong the wait.
  const auto deadline = deadlineAfter(initTimeout);
  bool cancelSent = false;
  // Other clients allocating at the same time receive their replies on the broadcast
  // channel too; only the reply with our nonce is ours.
  for (;;) {
    const Bytes reply = awaitReply(Command::initialize, {}, {}, deadline, cancelSent);
    // The reply holds the echoed nonce in bytes 0 to 7, the new channel in 8 to 11 and the
    // capabilities at 16, so 17 bytes are the least that can be read.
    if (reply.size() < 17) throw HardwareKeyError::invalidData("CTAPHID_INIT reply");
    if (!std::equal(challenge.begin(), challenge.end(), reply.begin())) continue;
    channelID_ = channelOf(ByteView(reply).subspan(8, 4));
    capabilities_ = reply[16];
    break;
  }
  // Zero is reserved and the broadcast channel is for allocation only, so neither can serve as a
  // channel of our own.
  if (channelID_ == 0 || channelID_ == broadcastChannel)
    throw HardwareKeyError::invalidData("CTAPHID channel");
}

// With 64-byte reports the first packet carries 57 payload bytes and each later one 59: a 100-byte
// payload becomes two packets, with 57 and 43 bytes. The report size must be at least 7, or the
// unsigned subtraction of the header wraps around.
std::vector<Bytes> CTAPHIDChannel::makePackets(std::uint32_t channelID, std::uint8_t command,
                                               ByteView payload, int reportSize) {
  const auto size = static_cast<std::size_t>(reportSize);
  std::vector<Bytes> packets;
  Bytes first;
  first.reserve(size);
  appendChannel(first, channelID);
  first.push_back(command);
  // The total payload length, high byte first: 300 is sent as 0x01 0x2C. The receiver needs it to
  // tell payload from zero padding.
  first.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  first.push_back(static_cast<std::uint8_t>(payload.size()));
  std::size_t taken = std::min(size - initializationHeader, payload.size());
  appendBytes(first, payload.first(taken));
  first.resize(size, 0);
  packets.push_back(std::move(first));
  // An empty or short payload fits the first packet and the loop does not run. Sequence numbers
  // start at 0 for each message.
  for (std::uint8_t sequence = 0; taken < payload.size(); ++sequence) {
    Bytes packet;
    packet.reserve(size);
    appendChannel(packet, channelID);
    packet.push_back(sequence);
    const std::size_t count = std::min(size - continuationHeader, payload.size() - taken);
    appendBytes(packet, payload.subspan(taken, count));
    taken += count;
    packet.resize(size, 0);
    packets.push_back(std::move(packet));
  }
  return packets;
}

void CTAPHIDChannel::sendMessage(Command command, ByteView payload) {
  // Checked before anything is written, so a message that is too long leaves no partial transfer
  // on the device.
  if (payload.size() > maximumPayload) throw HardwareKeyError::invalidData("message too long");
  for (const auto& packet :
       makePackets(channelID_, static_cast<std::uint8_t>(command), payload, device_->reportSize())) {
    device_->writeReport(packet);
  }
}

Bytes CTAPHIDChannel::transact(Command command, ByteView payload,
                               const std::function<void(std::uint8_t)>& keepAlive,
                               const std::function<bool()>& isCancelled, double timeoutSeconds) {
  sendMessage(command, payload);
  bool cancelSent = false;
  // The timeout starts after the last packet is written, so time spent sending does not count.
  return awaitReply(command, keepAlive, isCancelled, deadlineAfter(timeoutSeconds), cancelSent);
}

Bytes CTAPHIDChannel::awaitReply(Command command, const std::function<void(std::uint8_t)>& keepAlive,
                                 const std::function<bool()>& isCancelled, Clock::time_point deadline,
                                 bool& cancelSent) {
  for (;;) {
    // The cancel packet goes out once, and the loop then keeps waiting, because the device still
    // answers the pending command. An empty isCancelled means that the wait cannot be cancelled.
    if (!cancelSent && isCancelled && isCancelled()) {
      device_->writeReport(
          makePackets(channelID_, static_cast<std::uint8_t>(Command::cancel), {}, device_->reportSize())
              .front());
      cancelSent = true;
    }
    if (Clock::now() >= deadline) {
      // If the device stays silent after a cancel, the caller sees a cancellation and not a
      // timeout.
      throw cancelSent ? HardwareKeyError::cancelled() : HardwareKeyError::timeout();
    }
    const auto report = device_->readReport(pollInterval);
    // The high bit of byte 4 marks an initialization packet; without it the report is a stray
    // continuation. The size test comes first because the later reads reach byte 6.
    if (!report || report->size() < initializationHeader || channelOf(*report) != channelID_ ||
        ((*report)[4] & 0x80) == 0) {
      continue;
    }
    const Bytes& packet = *report;
    const std::size_t byteCount = static_cast<std::size_t>(packet[5]) << 8 | packet[6];
    const std::uint8_t received = packet[4];
    if (received == static_cast<std::uint8_t>(Command::keepalive)) {
      // A keepalive passes its status byte to the callback but does not move the deadline.
      if (byteCount != 0 && packet.size() > initializationHeader && keepAlive) keepAlive(packet[7]);
      continue;
    }
    if (received == static_cast<std::uint8_t>(Command::error)) {
      const std::uint8_t code = byteCount != 0 && packet.size() > initializationHeader ? packet[7] : 0;
      throw HardwareKeyError::deviceError(fmt::format("CTAPHID error 0x{:02X}", code));
    }
    if (received == static_cast<std::uint8_t>(command)) return readContinuation(packet, byteCount, deadline);
    throw HardwareKeyError::invalidData("unexpected CTAPHID command");
  }
}

Bytes CTAPHIDChannel::readContinuation(ByteView initialization, std::size_t byteCount,
                                       Clock::time_point deadline) {
  if (byteCount > maximumPayload) throw HardwareKeyError::invalidData("reply too long");
  // Cuts off the padding of a short reply: with 10 payload bytes in a 64-byte report, end is 17
  // and bytes 7 to 16 are copied.
  const std::size_t end = std::min(initializationHeader + byteCount, initialization.size());
  Bytes reply(initialization.begin() + static_cast<std::ptrdiff_t>(std::min(initializationHeader, end)),
              initialization.begin() + static_cast<std::ptrdiff_t>(end));
  std::uint8_t expected = 0;
  while (reply.size() < byteCount) {
    if (Clock::now() >= deadline) throw HardwareKeyError::timeout();
    const auto report = device_->readReport(continuationInterval);
    // Four channel bytes and the sequence byte must be present, which also keeps the subtraction
    // of the 5-byte header from wrapping.
    if (!report || report->size() <= 4 || channelOf(*report) != channelID_) continue;
    // A lost, repeated or reordered packet shows up as a wrong number; the reply cannot be pieced
    // together then, so it is abandoned.
    if ((*report)[4] != expected) {
      throw HardwareKeyError::invalidData("CTAPHID sequence");
    }
    ++expected;
    // The last packet gives only what is still missing: for 100 bytes with 57 already read, 43 of
    // its 59 are taken and the padding is dropped.
    const std::size_t count = std::min(byteCount - reply.size(), report->size() - continuationHeader);
    appendBytes(reply, ByteView(*report).subspan(continuationHeader, count));
  }
  return reply;
}

}  // namespace cvl
