#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

// RFC 7748 X25519 key agreement.
class X25519PrivateKey {
 public:
  static X25519PrivateKey generate();
  // Throws PlatformCryptoError::invalidKey unless `raw` is 32 bytes.
  static X25519PrivateKey fromRaw(ByteView raw);

  SecretBytes rawRepresentation() const;
  // The 32-byte public key.
  Bytes publicKey() const;
  // Throws PlatformCryptoError::invalidKey for a peer key that is not 32 bytes, and
  // operationFailed when the agreement yields the all-zero value (a low-order peer point).
  SecretBytes sharedSecret(ByteView peerPublicKey) const;

 private:
  explicit X25519PrivateKey(openssl::Key key) : key_(std::move(key)) {}
  openssl::Key key_;
};

}  // namespace cvl
