#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/SerialLineOptions.h"
#include "CVLCore/Records/RecordCoding.h"

namespace cvl {

// The line settings of a serial host. Parity and flow control are kept as texts so that
// unknown values survive a round trip; the typed views read them.
struct SerialSettings {
  using Parity = SerialLineOptions::Parity;
  using FlowControl = SerialLineOptions::FlowControl;

  struct BaudRateRange {
    std::int64_t lowerBound;
    std::int64_t upperBound;
  };
  static constexpr BaudRateRange baudRateRange{50, 4000000};
  static constexpr std::array<std::int64_t, 12> commonBaudRates{300,   1200,  2400,   4800,   9600,   19200,
                                                                38400, 57600, 115200, 230400, 460800, 921600};
  static constexpr std::size_t maxEnumTextBytes = 32;

  std::int64_t baudRate = 115200;
  std::int64_t dataBits = 8;
  std::string parity = "none";
  std::int64_t stopBits = 1;
  std::string flowControl = "none";

  SerialSettings() = default;
  SerialSettings(std::int64_t baudRate, std::int64_t dataBits, Parity parity, std::int64_t stopBits,
                 FlowControl flowControl);

  bool isValid() const;
  std::optional<Parity> parityValue() const;
  std::optional<FlowControl> flowControlValue() const;
  // "115200 8N1": baud rate, space, data bits, parity letter ("?" when unknown), stop bits.
  std::string summary() const;

  // The coded form: all five keys are optional when reading and always written.
  static SerialSettings decode(const nlohmann::json& document);
  nlohmann::json encode() const;

  bool operator==(const SerialSettings&) const = default;
};

template <class V>
void fields(V& v, SerialSettings& r) {
  v("baudRate", r.baudRate, Defaulted{});
  v("dataBits", r.dataBits, Defaulted{});
  v("parity", r.parity, Defaulted{});
  v("stopBits", r.stopBits, Defaulted{});
  v("flowControl", r.flowControl, Defaulted{});
}

}  // namespace cvl
