#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

// RFC 8032 Ed25519 public key.
class Ed25519PublicKey {
 public:
  // Throws PlatformCryptoError::invalidKey unless `raw` is a 32-byte key the library accepts.
  static Ed25519PublicKey fromRaw(ByteView raw);

  Bytes raw() const;
  bool verify(ByteView signature, ByteView data) const;

 private:
  friend class Ed25519PrivateKey;
  explicit Ed25519PublicKey(openssl::Key key) : key_(std::move(key)) {}
  openssl::Key key_;
  std::shared_ptr<openssl::PreparedContexts<openssl::MDContext, 1>> contexts_ =
      std::make_shared<openssl::PreparedContexts<openssl::MDContext, 1>>();
};

}  // namespace cvl
