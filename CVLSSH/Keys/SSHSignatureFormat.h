#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "CVLBase/Core/Bytes.h"

namespace cvl::SSHSignatureFormat {

// The SSH wire forms of keys whose private half lives outside the process, and of their
// signatures. Failures throw HardwareKeyError::invalidData.

inline constexpr std::string_view ecdsaP256Algorithm = "ecdsa-sha2-nistp256";
inline constexpr std::string_view skECDSAP256Algorithm = "sk-ecdsa-sha2-nistp256@openssh.com";
inline constexpr std::string_view skEd25519Algorithm = "sk-ssh-ed25519@openssh.com";
inline constexpr std::string_view defaultApplication = "ssh:";

// Key bytes of any length are copied unchanged.
Bytes ecdsaP256PublicKeyBlob(ByteView point);
Bytes skECDSAP256PublicKeyBlob(ByteView point, std::string_view application);
Bytes skEd25519PublicKeyBlob(ByteView publicKey, std::string_view application);

// mpint r then mpint s of a raw 64-byte P-256 signature ("P-256 signature length").
Bytes ecdsaP256SignatureBody(ByteView rawSignature);
Bytes ecdsaP256Signature(ByteView rawSignature);
// (r, s) of a DER ECDSA signature as magnitudes without leading zeros, each at most 32 bytes
// ("DER signature").
std::pair<Bytes, Bytes> derECDSAComponents(ByteView der);
Bytes skECDSAP256Signature(ByteView der, std::uint8_t flags, std::uint32_t counter);
// "Ed25519 signature length" unless 64 bytes.
Bytes skEd25519Signature(ByteView signature, std::uint8_t flags, std::uint32_t counter);
// The 69 bytes a security key signs: SHA-256 of the application, flags, counter and
// SHA-256 of the message.
Bytes skSignedData(std::string_view application, std::uint8_t flags, std::uint32_t counter, ByteView message);
// What libssh2's sign callback hands back of a complete signature blob: for "sk-" names all
// after the name, otherwise the signature string's contents ("trailing signature bytes",
// "signature blob").
Bytes signatureForCallback(ByteView blob);

}  // namespace cvl::SSHSignatureFormat
