#include "CVLCore/Records/SerialSettings.h"

#include <fmt/format.h>

namespace cvl {

SerialSettings::SerialSettings(std::int64_t baudRate, std::int64_t dataBits, Parity parity,
                               std::int64_t stopBits, FlowControl flowControl)
    : baudRate(baudRate),
      dataBits(dataBits),
      parity(rawValue(parity)),
      stopBits(stopBits),
      flowControl(rawValue(flowControl)) {}

bool SerialSettings::isValid() const {
  return baudRate >= baudRateRange.lowerBound && baudRate <= baudRateRange.upperBound && dataBits >= 5 &&
         dataBits <= 8 && (stopBits == 1 || stopBits == 2) && parity.size() <= maxEnumTextBytes &&
         flowControl.size() <= maxEnumTextBytes;
}

std::optional<SerialSettings::Parity> SerialSettings::parityValue() const {
  return fromRawValue<Parity>(parity);
}

std::optional<SerialSettings::FlowControl> SerialSettings::flowControlValue() const {
  return fromRawValue<FlowControl>(flowControl);
}

std::string SerialSettings::summary() const {
  char letter = '?';
  if (auto value = parityValue()) {
    switch (*value) {
      case Parity::none:
        letter = 'N';
        break;
      case Parity::even:
        letter = 'E';
        break;
      case Parity::odd:
        letter = 'O';
        break;
    }
  }
  return fmt::format("{} {}{}{}", baudRate, dataBits, letter, stopBits);
}

SerialSettings SerialSettings::decode(const nlohmann::json& document) {
  return decodeJSON<SerialSettings>(document);
}

nlohmann::json SerialSettings::encode() const { return encodeJSON(*this); }

}  // namespace cvl
