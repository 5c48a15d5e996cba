/*
 * Declares HMAC over a chosen digest, with a SHA-256 shorthand that returns 32 bytes.
 */
#pragma once

#include "CVLBase/Core/Bytes.h"
#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

// RFC 2104.
Bytes hmac(DigestAlgorithm algorithm, ByteView key, ByteView message);
inline Bytes hmacSHA256(ByteView key, ByteView message) {
  return hmac(DigestAlgorithm::sha256, key, message);
}

}  // namespace cvl
