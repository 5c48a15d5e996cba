#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/ECPublicKey.h"
#include "CVLCrypto/Platform/EllipticCurve.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

// ECDSA/ECDH private key on a NIST prime curve.
class ECPrivateKey {
 public:
  // A compact-representable key has the smaller of y and p - y as its public y coordinate.
  static ECPrivateKey generate(EllipticCurve curve, bool compactRepresentable = false);
  // `scalar` of exactly the curve's scalar width, big-endian, in 1 .. order - 1; else
  // PlatformCryptoError::invalidKey.
  static ECPrivateKey fromScalar(EllipticCurve curve, ByteView scalar);

  EllipticCurve curve() const { return curve_; }
  SecretBytes scalar() const;
  ECPublicKey publicKey() const;
  // ECDSA over the curve's digest of `data`: raw r then s, each of the scalar width.
  Bytes sign(ByteView data) const;
  // ECDH: the shared point's x coordinate, of the scalar width.
  SecretBytes sharedSecret(const ECPublicKey& peer) const;

 private:
  // `point` is the key's X9.63 form where it is at hand, else empty.
  ECPrivateKey(EllipticCurve curve, openssl::Key key, Bytes point = {});
  // A pair known by its scalar, held in the library's locked heap, and its point; the
  // library's handle is made when the key is first used to sign or derive.
  ECPrivateKey(EllipticCurve curve, std::shared_ptr<const BIGNUM> scalar, Bytes point);
  EllipticCurve curve_;
  std::shared_ptr<const BIGNUM> scalar_;
  Bytes point_;
  std::shared_ptr<const openssl::DeferredKey> key_;
  std::shared_ptr<openssl::PreparedContexts<openssl::KeyContext, 1>> contexts_ =
      std::make_shared<openssl::PreparedContexts<openssl::KeyContext, 1>>();
};

}  // namespace cvl
