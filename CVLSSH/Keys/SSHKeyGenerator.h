#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Keys/SSHPublicKey.h"

namespace cvl {

// The kinds of key the user can make.
struct SSHKeyGenerationType {
  enum class Case { ed25519, ecdsaP256, ecdsaP384, rsa };

  Case kind = Case::ed25519;
  // The modulus size of `rsa`; only 3072 and 4096 are accepted.
  int bits = 0;

  static SSHKeyGenerationType ed25519() { return {Case::ed25519}; }
  static SSHKeyGenerationType ecdsaP256() { return {Case::ecdsaP256}; }
  static SSHKeyGenerationType ecdsaP384() { return {Case::ecdsaP384}; }
  static SSHKeyGenerationType rsa(int bits) { return {Case::rsa, bits}; }

  bool operator==(const SSHKeyGenerationType&) const = default;
};

struct SSHGeneratedKey {
  // The complete openssh-key-v1 file text.
  SecretBytes privateKey;
  SSHPublicKey publicKey;
};

namespace SSHKeyGenerator {

// A fresh key pair as an OpenSSH private-key file (encrypted when a non-empty passphrase is
// given, with `rounds` of bcrypt-pbkdf) and its public key with the comment as given.
// Throws SSHKeyError. Blocking (RSA generation and bcrypt take long): call it from a worker.
SSHGeneratedKey generate(SSHKeyGenerationType type, std::string_view comment,
                         std::optional<std::string_view> passphrase, std::int64_t rounds);

}  // namespace SSHKeyGenerator

}  // namespace cvl

template <>
struct std::hash<cvl::SSHKeyGenerationType> {
  std::size_t operator()(const cvl::SSHKeyGenerationType& type) const noexcept {
    return std::hash<int>()(static_cast<int>(type.kind) * 65537 + type.bits);
  }
};
