#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

// RFC 8032 Ed25519 signing key, made from its 32-byte seed.
class Ed25519PrivateKey {
 public:
  static Ed25519PrivateKey generate();
  // Throws PlatformCryptoError::invalidKey unless `seed` is 32 bytes.
  static Ed25519PrivateKey fromSeed(ByteView seed);

  SecretBytes seed() const;
  Ed25519PublicKey publicKey() const;
  // 64-byte signature.
  Bytes sign(ByteView data) const;

 private:
  explicit Ed25519PrivateKey(openssl::Key key) : key_(std::move(key)) {}
  openssl::Key key_;
  std::shared_ptr<openssl::PreparedContexts<openssl::MDContext, 1>> contexts_ =
      std::make_shared<openssl::PreparedContexts<openssl::MDContext, 1>>();
};

}  // namespace cvl
