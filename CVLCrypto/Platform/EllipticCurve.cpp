/*
 * Fixes the sizes and the digest that go with each curve; the point length follows from the scalar
 * width.
 */
#include "CVLCrypto/Platform/EllipticCurve.h"

namespace cvl {

std::size_t scalarWidth(EllipticCurve curve) {
  switch (curve) {
    case EllipticCurve::p256:
      return 32;
    case EllipticCurve::p384:
      return 48;
    // 521 bits need 66 bytes, since 65 hold only 520.
    case EllipticCurve::p521:
      return 66;
  }
  return 0;
}

// P-256 gives 1 + 2 * 32 = 65 bytes, P-521 gives 133.
std::size_t uncompressedPointLength(EllipticCurve curve) { return 1 + 2 * scalarWidth(curve); }

DigestAlgorithm signatureDigest(EllipticCurve curve) {
  switch (curve) {
    case EllipticCurve::p256:
      return DigestAlgorithm::sha256;
    case EllipticCurve::p384:
      return DigestAlgorithm::sha384;
    case EllipticCurve::p521:
      return DigestAlgorithm::sha512;
  }
  return DigestAlgorithm::sha256;
}

}  // namespace cvl
