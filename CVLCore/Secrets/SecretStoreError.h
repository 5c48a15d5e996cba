#pragma once

#include <cstdint>
#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Failures of the secret store: a refusal of the store with its status, a reference that
// fails the reference check, no store to ask (no Secret Service on the session bus), or no
// library to ask it with.
class SecretStoreError : public Error {
 public:
  enum class Case { unexpectedStatus, invalidReference, serviceUnavailable, libraryMissing };

  // The detail is the store's own message, kept for logs; it never holds secret bytes.
  static SecretStoreError unexpectedStatus(std::int32_t status, const std::string& detail = {});
  static SecretStoreError invalidReference();
  static SecretStoreError serviceUnavailable(const std::string& detail = {});
  // The Secret Service's client library (its soname) is not installed.
  static SecretStoreError libraryMissing(const std::string& soname);
  // A blocking call made on the main thread, refused where it does not abort.
  static SecretStoreError calledOnMainThread();

  Case errorCase() const { return case_; }
  std::int32_t status() const { return status_; }
  // For `libraryMissing`: the soname.
  const std::string& library() const { return library_; }

  bool operator==(const SecretStoreError& other) const {
    return case_ == other.case_ && status_ == other.status_;
  }

 private:
  SecretStoreError(Case errorCase, std::int32_t status, std::string description)
      : Error(std::move(description)), case_(errorCase), status_(status) {}
  Case case_;
  std::int32_t status_;
  std::string library_;
};

}  // namespace cvl
