/*
 * Builds the text and the case names of the SSH client's error. The constructor passes the
 * combined text to the base class and keeps the case and bare message for callers to inspect.
 */
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

// An operation timeout reads "SSHError.channelFailed: operation timed out"; a case without a
// message gives just "SSHError.disconnected".
std::string describe(SSHError::Case value, const std::optional<std::string>& message) {
  std::string text = std::string("SSHError.") + SSHError::caseName(value);
  if (message) text += ": " + *message;
  return text;
}

}  // namespace

SSHError::SSHError(Case value, std::optional<std::string> message)
    : Error(describe(value, message)), case_(value), message_(message.value_or(std::string())) {}

// Decided by the case, not the text, so a channelFailed with an empty message still counts.
bool SSHError::hasMessage() const {
  return case_ == Case::connectionFailed || case_ == Case::handshakeFailed || case_ == Case::channelFailed ||
         case_ == Case::keyUnreadable;
}

const char* SSHError::caseName(Case value) {
  switch (value) {
    case Case::connectionFailed:
      return "connectionFailed";
    case Case::handshakeFailed:
      return "handshakeFailed";
    case Case::channelFailed:
      return "channelFailed";
    case Case::keyUnreadable:
      return "keyUnreadable";
    case Case::hostKeyRejected:
      return "hostKeyRejected";
    case Case::authenticationFailed:
      return "authenticationFailed";
    case Case::disconnected:
      return "disconnected";
    case Case::keyPassphraseRequired:
      return "keyPassphraseRequired";
    case Case::keyPassphraseIncorrect:
      return "keyPassphraseIncorrect";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

}  // namespace cvl
