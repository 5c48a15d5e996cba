#pragma once

#include <string>
#include <string_view>

namespace cvl {

// The texts that name secret-store items. Records name theirs with generated references;
// other components keep fixed account names of their own in the same store.
class SecretReference {
 public:
  static constexpr std::string_view prefix = "rqp-waguul-";
  static constexpr std::size_t maxBytes = 256;

  // The prefix and the upper-case text of a fresh random UUID.
  static std::string newSecretReference();
  // The check every store operation runs first: not empty, at most 256 UTF-8 bytes, no line
  // break and no NUL. Throws SecretStoreError::invalidReference.
  static void validate(std::string_view reference);
  // A reference a record may carry: a generated one (the prefix and a non-empty rest of ASCII
  // letters, digits and hyphens, at most 256 bytes in all) or the assistant's fixed reference.
  static bool isValidSecretReference(std::string_view reference);
};

// The item that holds the assistant's API key; the synced settings record stands for it.
struct AISecretReference {
  static constexpr std::string_view reference = "thd-eqbonf-cc-dbdcocaev-icw-whp";
};

}  // namespace cvl
