/*
 * Builds the errors for attaching a certificate, each with its user sentence fixed at
 * construction. For an unreadable certificate the sentence depends on the parser's error, which is
 * kept as the cause; the other cases carry none.
 */
#include "CVLCore/Trust/KeyCertificateError.h"

namespace cvl {

namespace {

std::string sentence(KeyCertificateError::Case errorCase, const std::optional<SSHCertificateError>& cause) {
  switch (errorCase) {
    case KeyCertificateError::Case::unreadable:
      // The cause is dereferenced untested: the constructor is private, and unreadable, the one
      // factory for this case, always supplies it. A new factory must keep to that.
      switch (cause->errorCase()) {
        case SSHCertificateError::Case::unsupportedType:
          return "Certificates of type " + cause->detail() + " are not supported.";
        case SSHCertificateError::Case::invalidFormat:
          return "The certificate is damaged or incomplete.";
        case SSHCertificateError::Case::notACertificate:
          return "This is not an OpenSSH certificate. Paste the contents of the -cert.pub file.";
      }
      break;
    case KeyCertificateError::Case::notUserCertificate:
      return "This is a host certificate, not a user certificate.";
    case KeyCertificateError::Case::keyMismatch:
      return "The certificate was issued for another key.";
    case KeyCertificateError::Case::keyNotFound:
      return "This key no longer exists.";
  }
  return {};
}

}  // namespace

// The base class is initialised first, so the sentence is built from the cause before the last
// initialiser moves it away.
KeyCertificateError::KeyCertificateError(Case errorCase, std::optional<SSHCertificateError> cause)
    : Error(sentence(errorCase, cause)), case_(errorCase), cause_(std::move(cause)) {}

// Takes the parser's error whole, so that callers can still inspect its case and detail through
// cause().
KeyCertificateError KeyCertificateError::unreadable(SSHCertificateError cause) {
  return KeyCertificateError(Case::unreadable, std::move(cause));
}
KeyCertificateError KeyCertificateError::notUserCertificate() {
  return KeyCertificateError(Case::notUserCertificate, std::nullopt);
}
KeyCertificateError KeyCertificateError::keyMismatch() {
  return KeyCertificateError(Case::keyMismatch, std::nullopt);
}
KeyCertificateError KeyCertificateError::keyNotFound() {
  return KeyCertificateError(Case::keyNotFound, std::nullopt);
}

}  // namespace cvl
