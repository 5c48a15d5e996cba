/*
 * Turns a password and salt into secret bytes with libsodium's crypto_pwhash. derive first makes
 * sure the library is initialised, then rejects a bad salt, output length or cost setting with its
 * own error case before any hashing starts; deriveKey is the same path at a fixed length.
 */
#include "CVLCrypto/Vault/Argon2id.h"

#include <sodium.h>

#include <limits>

namespace cvl {

std::string toString(Argon2id::Error::Case errorCase) {
  switch (errorCase) {
    case Argon2id::Error::Case::libsodiumUnavailable:
      return "libsodiumUnavailable";
    case Argon2id::Error::Case::invalidSalt:
      return "invalidSalt";
    case Argon2id::Error::Case::invalidParameters:
      return "invalidParameters";
    case Argon2id::Error::Case::invalidOutputLength:
      return "invalidOutputLength";
    case Argon2id::Error::Case::derivationFailed:
      return "derivationFailed";
  }
  return "unknown";
}

Argon2id::Error::Error(Case errorCase) : cvl::Error("Argon2id: " + toString(errorCase)), case_(errorCase) {}

bool Argon2id::isAvailable() {
  // sodium_init returns 0 on first success, 1 when already initialised and -1 on failure. The
  // static keeps that first answer, so a failure is not retried.
  static const bool available = sodium_init() >= 0;
  return available;
}

SecretBytes Argon2id::derive(ByteView password, ByteView salt, const Parameters& parameters,
                             std::ptrdiff_t outputLength) {
  if (!isAvailable()) throw Error(Error::Case::libsodiumUnavailable);
  if (salt.size() != saltLength || crypto_pwhash_saltbytes() != saltLength) {
    throw Error(Error::Case::invalidSalt);
  }
  // The length is signed, so a negative value is caught here, before the cast to size_t below
  // would turn it into a huge one.
  if (outputLength < static_cast<std::ptrdiff_t>(minimumOutputLength) ||
      outputLength > static_cast<std::ptrdiff_t>(maximumOutputLength)) {
    throw Error(Error::Case::invalidOutputLength);
  }
  if (parameters.opsLimit < minimumOpsLimit || parameters.opsLimit > crypto_pwhash_opslimit_max() ||
      parameters.memLimit < minimumMemLimit || parameters.memLimit > crypto_pwhash_memlimit_max() ||
      parameters.memLimit > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw Error(Error::Case::invalidParameters);
  }
  SecretBytes output(static_cast<std::size_t>(outputLength));
  // A terminated private copy gives an empty password a valid pointer; the terminator is not hashed.
  SecretBytes copy(password);
  const std::uint8_t terminator = 0;
  copy.append(ByteView(&terminator, 1));
  // Naming the algorithm, not taking the library default, keeps results the same if that default
  // changes. A nonzero result usually means the memory for memLimit could not be allocated.
  if (crypto_pwhash(output.data(), output.size(), reinterpret_cast<const char*>(copy.data()), password.size(),
                    salt.data(), parameters.opsLimit, static_cast<std::size_t>(parameters.memLimit),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Error(Error::Case::derivationFailed);
  }
  return output;
}

SecretBytes Argon2id::deriveKey(ByteView password, ByteView salt, const Parameters& parameters) {
  return derive(password, salt, parameters, 32);
}

}  // namespace cvl
