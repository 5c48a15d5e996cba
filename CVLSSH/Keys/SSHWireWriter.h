#pragma once

#include <cstdint>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// The UTF-8 bytes of a text, as the wire carries them.
inline ByteView textBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Appenders of SSH wire types (RFC 4251). The SecretBytes forms serve private sections, so
// that no copy of key material is left behind when the buffer grows.
void appendSSHUInt32(Bytes& to, std::uint32_t value);
void appendSSHUInt32(SecretBytes& to, std::uint32_t value);
// The count must fit in 32 bits.
void appendSSHString(Bytes& to, ByteView bytes);
void appendSSHString(SecretBytes& to, ByteView bytes);
void appendSSHString(Bytes& to, std::string_view text);
void appendSSHString(SecretBytes& to, std::string_view text);
// An unsigned big-endian magnitude as mpint: leading zeros dropped, 0x00 put in front of a
// first byte of 0x80 or more; zero is the empty string.
void appendSSHMPInt(Bytes& to, ByteView magnitude);
void appendSSHMPInt(SecretBytes& to, ByteView magnitude);
// The SSH form of a raw ECDSA signature (r then s of equal width): the name, then one string
// holding mpint r and mpint s.
void appendSSHECDSASignature(Bytes& to, std::string_view algorithm, ByteView rawSignature);

}  // namespace cvl
