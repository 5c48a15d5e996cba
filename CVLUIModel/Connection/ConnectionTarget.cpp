/*
 * Converts stored connection kinds and serial settings into the types used for connecting, and
 * tells which kind a finished target has.
 */
#include "CVLUIModel/Connection/ConnectionTarget.h"

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

std::optional<HostConnectionKind> connectionKind(std::string_view text) {
  return fromRawValue<HostConnectionKind>(text);
}

SerialLineConfig serialLineConfig(const SerialSettings& settings) {
  SerialLineConfig config;
  config.baudRate = settings.baudRate;
  config.dataBits = settings.dataBits;
  // The stored parity and flow control are texts that may not parse, hence the fallbacks; the
  // numeric settings are passed on without a range check.
  config.parity = settings.parityValue().value_or(SerialSettings::Parity::none);
  config.stopBits = settings.stopBits;
  config.flowControl = settings.flowControlValue().value_or(SerialSettings::FlowControl::none);
  return config;
}

// A direct plan covers several kinds and so records its own. For the other two alternatives the
// type held by the variant is the answer, and anything that is not Mosh is SSH.
HostConnectionKind ConnectionTarget::kind() const {
  if (const auto* direct = std::get_if<Direct>(&value)) return direct->plan.kind;
  return std::holds_alternative<Mosh>(value) ? HostConnectionKind::mosh : HostConnectionKind::ssh;
}

const char* ConnectionKindError::caseName(Case value) {
  switch (value) {
    case Case::requiresSSH:
      return "requiresSSH";
    case Case::jumpHostNotSSH:
      return "jumpHostNotSSH";
    case Case::notImplemented:
      return "notImplemented";
    case Case::unavailableOnThisDevice:
      return "unavailableOnThisDevice";
    case Case::unknownKind:
      return "unknownKind";
    case Case::missingSerialDevice:
      return "missingSerialDevice";
  }
  return "unknown";
}

}  // namespace cvl
