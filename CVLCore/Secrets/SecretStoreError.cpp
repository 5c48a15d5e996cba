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

}  // namespace cvl
