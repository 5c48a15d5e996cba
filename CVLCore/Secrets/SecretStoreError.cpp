/*
 * Builds the store's errors, each factory pairing a case with its description text. Equality
 * compares case and status alone, so two errors that differ in detail or soname are still equal.
 */
#include "CVLCore/Secrets/SecretStoreError.h"

namespace cvl {

SecretStoreError SecretStoreError::unexpectedStatus(std::int32_t status, const std::string& detail) {
  std::string description = "unexpectedStatus(" + std::to_string(status) + ")";
  if (!detail.empty()) description += ": " + detail;
  return SecretStoreError(Case::unexpectedStatus, status, std::move(description));
}

SecretStoreError SecretStoreError::invalidReference() {
  return SecretStoreError(Case::invalidReference, 0, "invalidReference");
}

SecretStoreError SecretStoreError::serviceUnavailable(const std::string& detail) {
  std::string description = "serviceUnavailable";
  if (!detail.empty()) description += ": " + detail;
  return SecretStoreError(Case::serviceUnavailable, 0, std::move(description));
}

SecretStoreError SecretStoreError::libraryMissing(const std::string& soname) {
  SecretStoreError error(Case::libraryMissing, 0, "libraryMissing: " + soname);
  error.library_ = soname;
  return error;
}

// There is no separate case for this: it equals every unexpectedStatus(-1), and only the
// description tells them apart.
SecretStoreError SecretStoreError::calledOnMainThread() {
  return unexpectedStatus(-1, "called on the main thread");
}

}  // namespace cvl
