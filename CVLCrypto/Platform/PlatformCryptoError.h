#pragma once

#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Failure of a cryptographic primitive. Callers map it to the text of their own area;
// the description names the operation and never carries key material.
class PlatformCryptoError : public Error {
 public:
  enum class Case {
    invalidArgument,    // a length or parameter the primitive does not take
    invalidKey,         // key bytes the library refuses
    operationFailed,    // the library failed while computing
    setupFailed,        // the library could not prepare the operation
    randomUnavailable,  // the system random generator failed
  };

  static PlatformCryptoError invalidArgument(const std::string& operation);
  static PlatformCryptoError invalidKey(const std::string& operation);
  static PlatformCryptoError operationFailed(const std::string& operation);
  static PlatformCryptoError setupFailed(const std::string& operation);
  static PlatformCryptoError randomUnavailable();

  Case errorCase() const { return case_; }

 private:
  PlatformCryptoError(Case errorCase, std::string description);
  Case case_;
};

}  // namespace cvl
