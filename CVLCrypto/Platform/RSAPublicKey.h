#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

// RSA public key for PKCS #1 v1.5 signatures (RFC 8017).
class RSAPublicKey {
 public:
  // Unsigned big-endian modulus and exponent; throws PlatformCryptoError::invalidKey when refused.
  static RSAPublicKey fromComponents(ByteView modulus, ByteView exponent);

  bool verify(DigestAlgorithm algorithm, ByteView signature, ByteView data) const;

 private:
  friend class RSAPrivateKey;
  explicit RSAPublicKey(openssl::Key key) : key_(std::move(key)) {}
  openssl::Key key_;
  // One context per digest algorithm.
  std::shared_ptr<openssl::PreparedContexts<openssl::KeyContext, 4>> contexts_ =
      std::make_shared<openssl::PreparedContexts<openssl::KeyContext, 4>>();
};

}  // namespace cvl
