/*
 * Makes and checks the texts that name stored secrets, at two levels of strictness. validate
 * throws on what no store operation may take and lets fixed account names through, while
 * isValidSecretReference answers with a bool and accepts just the generated shape or the
 * assistant's fixed reference.
 */
#include "CVLCore/Secrets/SecretReference.h"

#include <algorithm>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Secrets/SecretStoreError.h"

namespace cvl {

namespace {

bool isReferenceByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string SecretReference::newSecretReference() { return std::string(prefix) + UUID().uuidString(); }

void SecretReference::validate(std::string_view reference) {
  if (reference.empty() || reference.size() > maxBytes) throw SecretStoreError::invalidReference();
  // Line breaks and NUL are control characters, so each is a character of its own.
  auto scalars = Text::scalars(reference);
  if (std::any_of(scalars.begin(), scalars.end(),
                  [](char32_t scalar) { return scalar == 0 || Text::isNewline(scalar); })) {
    throw SecretStoreError::invalidReference();
  }
}

bool SecretReference::isValidSecretReference(std::string_view reference) {
  if (reference == AISecretReference::reference) return true;
  // The limit covers prefix and rest together, so the 11 prefix bytes leave at most 245 for the
  // rest.
  if (!reference.starts_with(prefix) || reference.size() > maxBytes) return false;
  auto rest = reference.substr(prefix.size());
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), isReferenceByte);
}

}  // namespace cvl
