/*
 * Builds the three certificate errors, each with a readable description for the Error base and a
 * bare detail that takes part in equality.
 */
#include "CVLCore/Trust/SSHCertificateError.h"

namespace cvl {

SSHCertificateError::SSHCertificateError(Case errorCase, std::string detail, std::string description)
    : Error(std::move(description)), case_(errorCase), detail_(std::move(detail)) {}

SSHCertificateError SSHCertificateError::unsupportedType(std::string type) {
  // Has to be built first, because type is moved from in the call below.
  auto description = "unsupported certificate type " + type;
  return SSHCertificateError(Case::unsupportedType, std::move(type), std::move(description));
}

SSHCertificateError SSHCertificateError::invalidFormat(std::string reason) {
  auto description = "invalid certificate: " + reason;
  return SSHCertificateError(Case::invalidFormat, std::move(reason), std::move(description));
}

SSHCertificateError SSHCertificateError::notACertificate() {
  return SSHCertificateError(Case::notACertificate, {}, "not an OpenSSH certificate");
}

}  // namespace cvl
