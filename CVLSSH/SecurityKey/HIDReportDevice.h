#pragma once

#include <optional>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A HID device that sends and receives raw reports of one fixed size.
class HIDReportDevice {
 public:
  virtual ~HIDReportDevice() = default;

  // Bytes of every output and input report, without a report identifier.
  virtual int reportSize() const = 0;
  // Sends one output report of exactly reportSize() bytes; throws HardwareKeyError.
  virtual void writeReport(ByteView report) = 0;
  // The oldest input report not yet read, waiting up to `timeoutSeconds`; nothing when none
  // came in time. Throws HardwareKeyError once the device is closed and nothing is left.
  virtual std::optional<Bytes> readReport(double timeoutSeconds) = 0;
  // Closes the device; a second call does nothing.
  virtual void close() = 0;
};

}  // namespace cvl
