#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLCore/Trust/SSHCertificateError.h"

namespace cvl {

// Why a certificate cannot be attached to a stored key. `what()` is the user's sentence in
// English.
class KeyCertificateError : public Error {
 public:
  enum class Case { unreadable, notUserCertificate, keyMismatch, keyNotFound };

  static KeyCertificateError unreadable(SSHCertificateError cause);
  static KeyCertificateError notUserCertificate();
  static KeyCertificateError keyMismatch();
  static KeyCertificateError keyNotFound();

  Case errorCase() const { return case_; }
  // The parser's error of unreadable.
  const std::optional<SSHCertificateError>& cause() const { return cause_; }

  bool operator==(const KeyCertificateError& other) const {
    return case_ == other.case_ && cause_ == other.cause_;
  }

 private:
  KeyCertificateError(Case errorCase, std::optional<SSHCertificateError> cause);
  Case case_;
  std::optional<SSHCertificateError> cause_;
};

}  // namespace cvl
