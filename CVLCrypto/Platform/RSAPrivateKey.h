#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"
#include "CVLCrypto/Platform/RSAPublicKey.h"

namespace cvl {

// RSA private key for PKCS #1 v1.5 signatures (RFC 8017).
class RSAPrivateKey {
 public:
  // A new key of `bits` with the public exponent 65537; nothing is stored anywhere.
  static RSAPrivateKey generate(int bits);
  // PKCS #1 RSAPrivateKey DER; throws PlatformCryptoError::invalidKey when refused.
  static RSAPrivateKey fromPKCS1DER(ByteView der);

  SecretBytes pkcs1DER() const;
  RSAPublicKey publicKey() const;
  Bytes sign(DigestAlgorithm algorithm, ByteView data) const;

 private:
  explicit RSAPrivateKey(openssl::Key key) : key_(std::move(key)) {}
  openssl::Key key_;
  // One context per digest algorithm.
  std::shared_ptr<openssl::PreparedContexts<openssl::KeyContext, 4>> contexts_ =
      std::make_shared<openssl::PreparedContexts<openssl::KeyContext, 4>>();
};

}  // namespace cvl
