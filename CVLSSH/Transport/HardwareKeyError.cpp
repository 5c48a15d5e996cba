/*
 * Builds the text of hardware key errors from the case name and whatever details are present,
 * while the object keeps the parts separately for comparison and display.
 */
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

// Three tries left after a wrong PIN give "HardwareKeyError.pinInvalid: 3 retries left"; a count
// of 0 is shown too, as only an absent one is skipped.
std::string describe(HardwareKeyError::Case value, const std::string& message,
                     std::optional<int> retriesLeft) {
  std::string text = std::string("HardwareKeyError.") + HardwareKeyError::caseName(value);
  if (!message.empty()) text += ": " + message;
  if (retriesLeft) text += ": " + std::to_string(*retriesLeft) + " retries left";
  return text;
}

}  // namespace

// The base is initialised before the members, so describe reads the message before it is moved.
HardwareKeyError::HardwareKeyError(Case value, std::string message, std::optional<int> retriesLeft)
    : Error(describe(value, message, retriesLeft)),
      case_(value),
      message_(std::move(message)),
      retriesLeft_(retriesLeft) {}

const char* HardwareKeyError::caseName(Case value) {
  switch (value) {
    case Case::unavailable:
      return "unavailable";
    case Case::pinInvalid:
      return "pinInvalid";
    case Case::deviceError:
      return "deviceError";
    case Case::invalidData:
      return "invalidData";
    case Case::cancelled:
      return "cancelled";
    case Case::noDevice:
      return "noDevice";
    case Case::wrongDevice:
      return "wrongDevice";
    case Case::timeout:
      return "timeout";
    case Case::pinRequired:
      return "pinRequired";
    case Case::pinBlocked:
      return "pinBlocked";
  }
  return "unknown";
}

}  // namespace cvl
