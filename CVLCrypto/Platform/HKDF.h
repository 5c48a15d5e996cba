/*
 * Declares HKDF over a chosen digest, with a SHA-256 shorthand that passes its arguments straight
 * on and so can give at most 8160 bytes.
 */
#pragma once

#include <cstddef>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

// RFC 5869 extract-and-expand; `length` at most 255 digest lengths.
SecretBytes hkdf(DigestAlgorithm algorithm, ByteView inputKey, ByteView salt, ByteView info,
                 std::size_t length);
inline SecretBytes hkdfSHA256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
  return hkdf(DigestAlgorithm::sha256, inputKey, salt, info, length);
}

}  // namespace cvl
