/*
 * Derives a key from a password with the library's PBKDF2, after checking that the counts fit its
 * interface.
 */
#include "CVLCrypto/Platform/PBKDF2.h"

#include <climits>

#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

Bytes pbkdf2HMAC(DigestAlgorithm algorithm, ByteView password, ByteView salt, std::uint32_t iterations,
                 std::size_t length) {
  // The library takes these counts as int, so each is bounded by INT_MAX before the casts below;
  // 2^31 iterations, for one, would turn negative. An empty password or salt is let through.
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX) || password.size() > INT_MAX ||
      salt.size() > INT_MAX || length == 0 || length > INT_MAX) {
    openssl::fail(PlatformCryptoError::invalidArgument("PBKDF2"));
  }
  Bytes key(length);
  const bool ok =
      PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                        salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations),
                        openssl::messageDigest(algorithm), static_cast<int>(key.size()), key.data()) == 1;
  if (!ok) openssl::fail(PlatformCryptoError::operationFailed("PBKDF2"));
  return key;
}

}  // namespace cvl
