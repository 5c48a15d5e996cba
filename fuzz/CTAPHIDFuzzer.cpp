#include <deque>

#include "CVLSSH/SecurityKey/CTAPHIDChannel.h"
#include "CVLSSH/SecurityKey/HIDReportDevice.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

namespace {

constexpr int reportSize = 64;
constexpr CTAPHIDChannel::Nonce nonce{1, 2, 3, 4, 5, 6, 7, 8};

// A device whose input reports are queued up front; once they are used up it reads as
// unplugged, so no wait runs out its time.
class ScriptedDevice final : public HIDReportDevice {
 public:
  std::deque<Bytes> reports;

  int reportSize() const override { return ::reportSize; }
  void writeReport(ByteView report) override { fuzz::require(report.size() == ::reportSize); }
  std::optional<Bytes> readReport(double) override {
    if (reports.empty()) throw HardwareKeyError::noDevice();
    Bytes report = std::move(reports.front());
    reports.pop_front();
    return report;
  }
  void close() override {}
};

}  // namespace

// The reports a key sends: the reply to channel allocation (with the nonce 01…08), then to
// one CBOR message. Once a channel stands, a message cut into packets must reassemble.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto device = std::make_shared<ScriptedDevice>();
  for (std::size_t offset = 0; offset < size; offset += reportSize) {
    Bytes report(data + offset, data + std::min(size, offset + reportSize));
    report.resize(reportSize, 0);
    device->reports.push_back(std::move(report));
  }
  std::optional<CTAPHIDChannel> channel;
  fuzz::expectingErrors([&] { channel.emplace(device, nonce); });
  if (!channel) return 0;
  int polls = 0;
  fuzz::expectingErrors([&] {
    channel->transact(
        CTAPHIDChannel::Command::cbor, bytesFromString("\x04"), [](std::uint8_t) {},
        [&] { return ++polls > 3; }, 30);
  });
  const ByteView message(data, std::min(size, CTAPHIDChannel::maximumPayload));
  auto packets = CTAPHIDChannel::makePackets(channel->channelID(), 0x90, message, reportSize);
  device->reports.assign(packets.begin() + 1, packets.end());
  const auto deadline = CTAPHIDChannel::Clock::now() + std::chrono::seconds(30);
  fuzz::require(channel->readContinuation(packets.front(), message.size(), deadline) ==
                Bytes(message.begin(), message.end()));
  return 0;
}
