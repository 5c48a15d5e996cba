#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Bytes from the system's cryptographically secure generator; throws
// PlatformCryptoError::randomUnavailable when it fails.
Bytes secureRandomBytes(std::size_t count);
void fillSecureRandom(std::span<std::uint8_t> buffer);

}  // namespace cvl
