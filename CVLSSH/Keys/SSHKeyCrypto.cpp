/*
 * Wraps the platform's random source and AES so that their failures reach the key code as
 * SSHKeyError.
 */
#include "CVLSSH/Keys/SSHKeyCrypto.h"

#include "CVLCrypto/Platform/AES.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/Platform/SecureRandom.h"
#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

Bytes randomBytes(std::size_t count) {
  try {
    return secureRandomBytes(count);
  } catch (const PlatformCryptoError&) {
    throw SSHKeyError::generationFailed("random bytes unavailable");
  }
}

SecretBytes aesCTR(ByteView key, ByteView iv, ByteView input) {
  if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.size() != 16) {
    throw SSHKeyError::invalidFormat("bad AES key or IV length");
  }
  SecretBytes output(input.size());
  try {
    // The fourth argument selects the platform's overload rather than this function again. Counter
    // mode adds no padding, so the output is exactly as long as the input.
    cvl::aesCTR(key, iv, input, output.mutableView());
  } catch (const PlatformCryptoError& error) {
    if (error.errorCase() == PlatformCryptoError::Case::setupFailed) {
      throw SSHKeyError::invalidFormat("AES setup failed");
    }
    throw SSHKeyError::invalidFormat("AES failed");
  }
  return output;
}

}  // namespace cvl
