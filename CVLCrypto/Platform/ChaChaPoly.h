#pragma once

#include <cstddef>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// ChaCha20-Poly1305 AEAD (RFC 8439): 32-byte key, 12-byte nonce, 16-byte tag.
inline constexpr std::size_t chaChaPolyKeyLength = 32;
inline constexpr std::size_t chaChaPolyNonceLength = 12;
inline constexpr std::size_t chaChaPolyTagLength = 16;

// The ciphertext followed by the tag. A key or nonce of another length fails with
// PlatformCryptoError::invalidArgument.
Bytes chaChaPolySeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData);

// `sealed` is the ciphertext followed by the tag. Authentication failure throws
// PlatformCryptoError::operationFailed; nothing unauthenticated is returned.
SecretBytes chaChaPolyOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData);

}  // namespace cvl
