#pragma once

#include <cstddef>

#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

// The NIST prime curves of ECDSA and ECDH.
enum class EllipticCurve { p256, p384, p521 };

// Bytes of a private scalar and of each half (r, s) of a raw signature: 32, 48 or 66.
std::size_t scalarWidth(EllipticCurve curve);
// 0x04 followed by X and Y.
std::size_t uncompressedPointLength(EllipticCurve curve);
// The hash that ECDSA uses with the curve: SHA-256, SHA-384 or SHA-512.
DigestAlgorithm signatureDigest(EllipticCurve curve);

}  // namespace cvl
