#pragma once

#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Why a certificate line or blob could not be read. The detail (a type string or a short
// reason) is for logs; the views give their own sentences.
class SSHCertificateError : public Error {
 public:
  enum class Case { unsupportedType, invalidFormat, notACertificate };

  static SSHCertificateError unsupportedType(std::string type);
  static SSHCertificateError invalidFormat(std::string reason);
  static SSHCertificateError notACertificate();

  Case errorCase() const { return case_; }
  // The type string of unsupportedType, the reason of invalidFormat, else empty.
  const std::string& detail() const { return detail_; }

  bool operator==(const SSHCertificateError& other) const {
    return case_ == other.case_ && detail_ == other.detail_;
  }

 private:
  SSHCertificateError(Case errorCase, std::string detail, std::string description);
  Case case_;
  std::string detail_;
};

}  // namespace cvl
