/*
 * Builds the text handed to the base Error and names the error cases.
 */
#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

namespace {

std::string describe(SSHKeyError::Case value, const std::string& message) {
  std::string text = std::string("SSHKeyError.") + SSHKeyError::caseName(value);
  // Without a message the colon is left out: "SSHKeyError.wrongPassphrase", but
  // "SSHKeyError.unsupported: key type".
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace

// The base is initialised first, so describe reads the message before it is moved into the member.
SSHKeyError::SSHKeyError(Case value, std::string message)
    : Error(describe(value, message)), case_(value), message_(std::move(message)) {}

const char* SSHKeyError::caseName(Case value) {
  switch (value) {
    case Case::invalidFormat:
      return "invalidFormat";
    case Case::unsupported:
      return "unsupported";
    case Case::generationFailed:
      return "generationFailed";
    case Case::passphraseRequired:
      return "passphraseRequired";
    case Case::wrongPassphrase:
      return "wrongPassphrase";
  }
  return "unknown";
}

}  // namespace cvl
