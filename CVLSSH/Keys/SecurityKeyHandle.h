#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// What the host keeps of a key made on a FIDO2 security key: an OpenSSH "sk-" key file whose
// private section holds the credential's handle instead of secret material.
struct SecurityKeyHandle {
  // Raw values are the SSH algorithm names.
  enum class Algorithm { ecdsaP256, ed25519 };

  Algorithm algorithm = Algorithm::ed25519;
  // Ed25519: the 32-byte key; ECDSA: the 65-byte uncompressed P-256 point.
  Bytes publicKey;
  // The relying party, "ssh:" or beginning with it.
  std::string application;
  std::uint8_t flags = 0;
  // The credential identifier, 1 to 1,024 bytes.
  Bytes keyHandle;
  std::string comment;

  bool operator==(const SecurityKeyHandle&) const = default;

  bool requiresUserPresence() const { return (flags & 0x01) != 0; }
  bool requiresUserVerification() const { return (flags & 0x04) != 0; }

  // Throws SSHKeyError.
  static SecurityKeyHandle parseKeyFile(std::string_view text, std::optional<std::string_view> passphrase);
  // The unencrypted key file; throws SSHKeyError only when random bytes fail.
  std::string keyFileText() const;
  Bytes publicBlob() const;
  std::string publicKeyLine() const;
};

template <>
struct EnumRawValues<SecurityKeyHandle::Algorithm> {
  static constexpr std::array<std::pair<SecurityKeyHandle::Algorithm, std::string_view>, 2> cases{{
      {SecurityKeyHandle::Algorithm::ecdsaP256, "sk-ecdsa-sha2-nistp256@openssh.com"},
      {SecurityKeyHandle::Algorithm::ed25519, "sk-ssh-ed25519@openssh.com"},
  }};
};

}  // namespace cvl
