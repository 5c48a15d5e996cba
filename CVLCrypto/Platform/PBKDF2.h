#pragma once

#include <cstddef>
#include <cstdint>

#include "CVLBase/Core/Bytes.h"
#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

// RFC 8018 PBKDF2 with HMAC over `algorithm`; `iterations` from 1 to 2^31 - 1. Throws
// PlatformCryptoError::invalidArgument outside that range and operationFailed when the library fails.
Bytes pbkdf2HMAC(DigestAlgorithm algorithm, ByteView password, ByteView salt, std::uint32_t iterations,
                 std::size_t length);

}  // namespace cvl
