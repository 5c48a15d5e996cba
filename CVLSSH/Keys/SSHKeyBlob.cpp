/*
 * Finds the name of a key algorithm, either in the leading string of a public-key blob or from a
 * libssh2 type number.
 */
#include "CVLSSH/Keys/SSHKeyBlob.h"

#include <algorithm>
#include <cstdint>

namespace cvl {

std::optional<std::string> keyBlobAlgorithm(ByteView blob) {
  if (blob.size() < 4) return std::nullopt;
  const std::uint32_t length = (std::uint32_t{blob[0]} << 24) | (std::uint32_t{blob[1]} << 16) |
                               (std::uint32_t{blob[2]} << 8) | std::uint32_t{blob[3]};
  // The limit of 64 is tested first, so length + 4 cannot wrap: 0xFFFFFFFF + 4 would be 3 and
  // pass. A name of 11 bytes needs a blob of at least 15.
  if (length < 1 || length > 64 || blob.size() < length + 4) return std::nullopt;
  const ByteView name = blob.subspan(4, length);
  if (!std::all_of(name.begin(), name.end(), [](std::uint8_t c) { return c >= 0x21 && c <= 0x7e; })) {
    return std::nullopt;
  }
  return stringFromBytes(name);
}

std::string hostKeyTypeName(int type) {
  switch (type) {
    case 1:
      return "ssh-rsa";
    case 2:
      return "ssh-dss";
    case 3:
      return "ecdsa-sha2-nistp256";
    case 4:
      return "ecdsa-sha2-nistp384";
    case 5:
      return "ecdsa-sha2-nistp521";
    case 6:
      return "ssh-ed25519";
    default:
      return "unknown";
  }
}

}  // namespace cvl
