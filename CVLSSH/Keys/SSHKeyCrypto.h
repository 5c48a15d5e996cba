#pragma once

#include <cstddef>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// The key code's random source: SSHKeyError::generationFailed "random bytes unavailable".
Bytes randomBytes(std::size_t count);

// AES in counter mode with the whole 16-byte IV as big-endian counter; encrypts and decrypts
// alike. Key of 16, 24 or 32 bytes. The output may be a private section, so it is kept secret.
SecretBytes aesCTR(ByteView key, ByteView iv, ByteView input);

}  // namespace cvl
