#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLSSH/SecurityKey/HIDReportDevice.h"

namespace cvl {

// A FIDO HID interface opened through hidapi (hidraw). Input reports are read on the
// device's ".hid" queue into a list that readReport() hands out oldest first. The device is
// closed by close() or, at the latest, on destruction.
class HidapiHIDDevice final : public HIDReportDevice {
 public:
  static constexpr unsigned short fidoUsagePage = 0xF1D0;
  static constexpr unsigned short ctapHIDUsage = 0x01;
  // hidapi is opened on first use; without it both calls below throw HardwareKeyError::unavailable
  // with this soname.
  static constexpr std::string_view librarySoname = "libhidapi-hidraw.so.0";

  // The first FIDO interface (usage page 0xF1D0, usage 1) that opens, or nothing.
  static std::shared_ptr<HidapiHIDDevice> findSecurityKey();
  // Nothing when the device at `path` cannot be opened.
  static std::shared_ptr<HidapiHIDDevice> open(const std::string& path);

  ~HidapiHIDDevice() override;

  int reportSize() const override { return 64; }
  // Throws HardwareKeyError::noDevice when the report cannot be sent.
  void writeReport(ByteView report) override;
  std::optional<Bytes> readReport(double timeoutSeconds) override;
  void close() override;

  struct State;

 private:
  explicit HidapiHIDDevice(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  SerialQueue queue_;
};

}  // namespace cvl
