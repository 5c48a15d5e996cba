/*
 * Fills buffers from OpenSSL's RAND_bytes, throwing on the first failed request.
 */
#include "CVLCrypto/Platform/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

void fillSecureRandom(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // RAND_bytes takes an int length, so larger buffers are filled in pieces of at most INT_MAX
    // bytes; an empty buffer makes no call.
    const std::size_t chunk = std::min<std::size_t>(buffer.size() - done, INT_MAX);
    if (RAND_bytes(buffer.data() + done, static_cast<int>(chunk)) != 1) {
      openssl::fail(PlatformCryptoError::randomUnavailable());
    }
    done += chunk;
  }
}

Bytes secureRandomBytes(std::size_t count) {
  Bytes out(count, 0);
  fillSecureRandom(out);
  return out;
}

}  // namespace cvl
