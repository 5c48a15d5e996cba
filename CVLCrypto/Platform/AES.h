#pragma once

#include <cstdint>
#include <span>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// AES in counter mode (NIST SP 800-38A): the whole 16-byte IV is the initial counter block,
// incremented as one big-endian number. Key of 16, 24 or 32 bytes; encrypts and decrypts alike.
// `output` must be as long as `input` (it may be the same buffer). A cipher the library cannot
// prepare fails with setupFailed, a failure on the data with operationFailed.
void aesCTR(ByteView key, ByteView iv, ByteView input, std::span<std::uint8_t> output);

// AES-256-CBC over whole 16-byte blocks, without padding.
void aes256CBCEncrypt(ByteView key, ByteView iv, ByteView input, std::span<std::uint8_t> output);
void aes256CBCDecrypt(ByteView key, ByteView iv, ByteView input, std::span<std::uint8_t> output);

}  // namespace cvl
