/*
 * Holds the cryptography of the two PIN protocols: deriving the shared key, encrypting and
 * decrypting with it, and authenticating messages with the resulting token. Protocol one is
 * recognised by the number 1 and everything else takes the path of protocol two. Both directions
 * go through aes256CBC, which checks lengths and turns cipher errors into HardwareKeyError.
 */
#include "CVLSSH/SecurityKey/CTAP2PINToken.h"

#include <algorithm>

#include "CVLBase/Core/Error.h"
#include "CVLCrypto/Platform/AES.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/HKDF.h"
#include "CVLCrypto/Platform/HMAC.h"
#include "CVLCrypto/Platform/SecureRandom.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

constexpr std::size_t blockLength = 16;
const Bytes zeroIV(blockLength, 0);

bool isProtocolOne(std::int64_t protocol) { return protocol == 1; }

}  // namespace

Bytes CTAP2PINToken::authenticate(ByteView message) const {
  Bytes mac = hmacSHA256(token.view(), message);
  // Protocol one sends the first 16 of the 32 MAC bytes; protocol two sends them all.
  if (isProtocolOne(protocolVersion)) mac.resize(16);
  return mac;
}

CTAP2SharedSecret CTAP2SharedSecret::derive(std::int64_t protocol, const ECPrivateKey& platformKey,
                                            const ECPublicKey& authenticatorKey) {
  const SecretBytes z = platformKey.sharedSecret(authenticatorKey);
  if (isProtocolOne(protocol)) {
    // Both branches yield 32 bytes, the key length that aes256CBC insists on.
    Bytes key = sha256(z.view());
    return {1, SecretBytes::adopt(key)};
  }
  static const Bytes salt(32, 0);
  return {protocol, hkdfSHA256(z.view(), salt, bytesFromString("CTAP2 AES key"), 32)};
}

Bytes CTAP2SharedSecret::encrypt(ByteView plaintext) const {
  if (isProtocolOne(protocolVersion)) {
    const SecretBytes out = aes256CBC(AESDirection::encrypt, key.view(), zeroIV, plaintext);
    return Bytes(out.view().begin(), out.view().end());
  }
  // The output starts as the random IV and the ciphertext is appended after it, so decrypt can
  // split it at byte 16. A 16-byte input becomes 32 bytes here but stays 16 under protocol one.
  Bytes out = secureRandomBytes(blockLength);
  const SecretBytes body = aes256CBC(AESDirection::encrypt, key.view(), out, plaintext);
  appendBytes(out, body.view());
  return out;
}

SecretBytes CTAP2SharedSecret::decrypt(ByteView ciphertext) const {
  if (isProtocolOne(protocolVersion)) return aes256CBC(AESDirection::decrypt, key.view(), zeroIV, ciphertext);
  // There must be something after the 16-byte IV; this check also keeps the split below within
  // bounds.
  if (ciphertext.size() <= blockLength) throw HardwareKeyError::invalidData("PIN token");
  return aes256CBC(AESDirection::decrypt, key.view(), ciphertext.first(blockLength),
                   ciphertext.subspan(blockLength));
}

SecretBytes aes256CBC(AESDirection direction, ByteView key, ByteView iv, ByteView input) {
  // CBC without padding works on whole blocks only, so a 20-byte input is refused rather than
  // padded.
  if (input.size() % blockLength != 0 || key.size() != 32 || iv.size() != blockLength) {
    throw HardwareKeyError::invalidData("AES block");
  }
  SecretBytes out(input.size());
  try {
    if (direction == AESDirection::encrypt) {
      aes256CBCEncrypt(key, iv, input, out.mutableView());
    } else {
      aes256CBCDecrypt(key, iv, input, out.mutableView());
    }
  } catch (const Error&) {
    throw HardwareKeyError::invalidData("AES");
  }
  return out;
}

}  // namespace cvl
