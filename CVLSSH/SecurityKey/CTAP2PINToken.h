#pragma once

#include <cstdint>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/ECPublicKey.h"

namespace cvl {

// A PIN token of PIN/UV auth protocol one (1) or two (any other value).
struct CTAP2PINToken {
  SecretBytes token;
  std::int64_t protocolVersion = 1;

  // The pinUvAuthParam over `message`: HMAC-SHA-256 keyed with the token, cut to 16 bytes
  // for protocol one.
  Bytes authenticate(ByteView message) const;
};

// The AES key of one key agreement; never stored.
struct CTAP2SharedSecret {
  std::int64_t protocolVersion = 1;
  SecretBytes key;

  // Protocol one: SHA-256 of the ECDH x coordinate; two: HKDF-SHA-256 of it with the
  // info "CTAP2 AES key".
  static CTAP2SharedSecret derive(std::int64_t protocol, const ECPrivateKey& platformKey,
                                  const ECPublicKey& authenticatorKey);
  // Protocol one uses a zero IV; two prefixes a fresh random IV. Throw HardwareKeyError::invalidData.
  Bytes encrypt(ByteView plaintext) const;
  SecretBytes decrypt(ByteView ciphertext) const;
};

enum class AESDirection { encrypt, decrypt };

// AES-256-CBC without padding over whole blocks; throws HardwareKeyError::invalidData
// ("AES block" for bad lengths, "AES" when the cipher fails).
SecretBytes aes256CBC(AESDirection direction, ByteView key, ByteView iv, ByteView input);

}  // namespace cvl
