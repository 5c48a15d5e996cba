#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/SecurityKey/HIDReportDevice.h"

namespace cvl {

// The CTAPHID protocol over one HID report device: channel allocation, messages cut into
// reports, the wait for the reply with keep-alives and cancellation, and reassembly. Used
// from one thread at a time; the device stays its creator's to close.
class CTAPHIDChannel {
 public:
  enum class Command : std::uint8_t {
    ping = 0x81,
    msg = 0x83,
    lock = 0x84,
    initialize = 0x86,
    wink = 0x88,
    cbor = 0x90,
    cancel = 0x91,
    keepalive = 0xBB,
    error = 0xBF,
  };
  static std::optional<Command> commandFromByte(std::uint8_t byte);
  // The channel identifier at the start of a report of at least 4 bytes.
  static std::uint32_t channelOf(ByteView report);

  using Clock = std::chrono::steady_clock;
  using Nonce = std::array<std::uint8_t, 8>;
  static constexpr std::uint32_t broadcastChannel = 0xFFFFFFFF;
  static constexpr std::size_t maximumPayload = 7609;

  // Allocates a channel with CTAPHID_INIT (3-second time-out). Replies on the broadcast
  // channel that carry another client's nonce are skipped. Throws HardwareKeyError.
  explicit CTAPHIDChannel(std::shared_ptr<HIDReportDevice> device, std::optional<Nonce> nonce = std::nullopt);

  const std::shared_ptr<HIDReportDevice>& device() const { return device_; }
  std::uint32_t channelID() const { return channelID_; }
  std::uint8_t capabilities() const { return capabilities_; }
  bool supportsCBOR() const { return (capabilities_ & 0x04) != 0; }

  // Sends one message and returns the reply payload of the same command. Blocks for the
  // whole exchange; `keepAlive` gets the status of each keep-alive, `isCancelled` is polled
  // until it first returns true, which sends one CTAPHID_CANCEL.
  Bytes transact(Command command, ByteView payload, const std::function<void(std::uint8_t)>& keepAlive,
                 const std::function<bool()>& isCancelled, double timeoutSeconds);

  static std::vector<Bytes> makePackets(std::uint32_t channelID, std::uint8_t command, ByteView payload,
                                        int reportSize);
  // The whole reply payload, from its initialization packet on.
  Bytes readContinuation(ByteView initialization, std::size_t byteCount, Clock::time_point deadline);

 private:
  void sendMessage(Command command, ByteView payload);
  Bytes awaitReply(Command command, const std::function<void(std::uint8_t)>& keepAlive,
                   const std::function<bool()>& isCancelled, Clock::time_point deadline, bool& cancelSent);

  std::shared_ptr<HIDReportDevice> device_;
  std::uint32_t channelID_ = broadcastChannel;
  std::uint8_t capabilities_ = 0;
};

}  // namespace cvl
