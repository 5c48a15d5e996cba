#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLCrypto/Platform/EllipticCurve.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

// ECDSA/ECDH public key on a NIST prime curve.
class ECPublicKey {
 public:
  // `point` in uncompressed X9.63 form (0x04, X, Y); throws PlatformCryptoError::invalidKey
  // for any other length or a point not on the curve.
  static ECPublicKey fromX963(EllipticCurve curve, ByteView point);

  EllipticCurve curve() const { return curve_; }
  Bytes x963Representation() const;
  // `rawSignature` is r then s, each of the curve's scalar width; the data is hashed with
  // the curve's digest. False for any malformed input.
  bool verify(ByteView rawSignature, ByteView data) const;

 private:
  friend class ECPrivateKey;
  // `point` is the key's X9.63 form where it is at hand, else empty.
  ECPublicKey(EllipticCurve curve, std::shared_ptr<const openssl::DeferredKey> key, Bytes point)
      : curve_(curve), key_(std::move(key)), point_(std::move(point)) {}
  EllipticCurve curve_;
  std::shared_ptr<const openssl::DeferredKey> key_;
  Bytes point_;
  std::shared_ptr<openssl::PreparedContexts<openssl::KeyContext, 1>> contexts_ =
      std::make_shared<openssl::PreparedContexts<openssl::KeyContext, 1>>();
};

}  // namespace cvl
