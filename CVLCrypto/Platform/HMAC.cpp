#include "CVLCrypto/Platform/HMAC.h"

#include <openssl/hmac.h>

#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

Bytes hmac(DigestAlgorithm algorithm, ByteView key, ByteView message) {
  Bytes out(digestLength(algorithm));
  unsigned int length = 0;
  // HMAC() refuses a null key pointer even for an empty key.
  static const std::uint8_t emptyKey = 0;
  const std::uint8_t* keyBytes = key.empty() ? &emptyKey : key.data();
  openssl::check(HMAC(openssl::messageDigest(algorithm), keyBytes, static_cast<int>(key.size()),
                      message.data(), message.size(), out.data(), &length) != nullptr,
                 "HMAC");
  return out;
}

}  // namespace cvl
