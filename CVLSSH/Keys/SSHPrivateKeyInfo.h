#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLSSH/Keys/SSHKeyFamily.h"
#include "CVLSSH/Keys/SSHPublicKey.h"

namespace cvl {

enum class SSHPrivateKeyFormat { openSSH, pem, pkcs8 };

template <>
struct EnumRawValues<SSHPrivateKeyFormat> {
  static constexpr std::array<std::pair<SSHPrivateKeyFormat, std::string_view>, 3> cases{{
      {SSHPrivateKeyFormat::openSSH, "openSSH"},
      {SSHPrivateKeyFormat::pem, "pem"},
      {SSHPrivateKeyFormat::pkcs8, "pkcs8"},
  }};
};

// What a private-key text is, learnt without a passphrase and without decrypting.
struct SSHPrivateKeyInfo {
  SSHPrivateKeyFormat format = SSHPrivateKeyFormat::openSSH;
  std::optional<SSHKeyFamily> family;
  bool isEncrypted = false;
  // OpenSSH files only.
  std::optional<SSHPublicKey> publicKey;

  bool operator==(const SSHPrivateKeyInfo&) const = default;

  // Throws SSHKeyError.
  static SSHPrivateKeyInfo parse(std::string_view text);
  // Succeeds when the passphrase opens an OpenSSH key (or none is needed); throws
  // SSHKeyError, unsupported "non-OpenSSH format" for other formats. Decrypting runs
  // bcrypt-pbkdf: call it from a worker.
  static void checkPassphrase(std::string_view text, std::optional<std::string_view> passphrase);
};

}  // namespace cvl

template <>
struct std::hash<cvl::SSHPrivateKeyInfo> {
  std::size_t operator()(const cvl::SSHPrivateKeyInfo& info) const noexcept;
};
