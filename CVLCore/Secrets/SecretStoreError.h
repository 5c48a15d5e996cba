#pragma once

#include <cstdint>
#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Failures of the secret store: a refusal of the store with its status, or a reference that
// fails the reference check.
class SecretStoreError : public Error {
 public:
  enum class Case { unexpectedStatus, invalidReference };

  // The detail is the store's own message, kept for logs; it never holds secret bytes.
  static SecretStoreError unexpectedStatus(std::int32_t status, const std::string& detail = {});
  static SecretStoreError invalidReference();

  Case errorCase() const { return case_; }
  std::int32_t status() const { return status_; }

  bool operator==(const SecretStoreError& other) const {
    return case_ == other.case_ && status_ == other.status_;
  }

 private:
  SecretStoreError(Case errorCase, std::int32_t status, std::string description)
      : Error(std::move(description)), case_(errorCase), status_(status) {}
  Case case_;
  std::int32_t status_;
};

}  // namespace cvl
