#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Keys/SSHKeyFamily.h"

namespace cvl {

// An OpenSSH public key: the form of authorized_keys and .pub lines.
struct SSHPublicKey {
  std::string algorithm;
  Bytes blob;
  std::string comment;

  bool operator==(const SSHPublicKey&) const = default;

  std::optional<SSHKeyFamily> family() const { return SSHKeyFamilies::fromAlgorithm(algorithm); }

  // "algorithm base64 [comment]"; throws SSHKeyError::invalidFormat "not a public key line".
  static SSHPublicKey parseLine(std::string_view text);
  // The line with the comment's line feeds and carriage returns as spaces.
  std::string line() const;
  // The same line from a blob and comment alone ("unknown" when the blob names no algorithm).
  static std::string authorizedKeysLine(ByteView blob, std::string_view comment);
  // "SHA256:" and the unpadded base64 of the blob's SHA-256.
  std::string fingerprint() const;
  // Whether private-key text is an openssh-key-v1 file of a security-key type; reads only the
  // unencrypted part and never throws.
  static bool isSecurityKey(std::string_view privateKeyText);
};

}  // namespace cvl

template <>
struct std::hash<cvl::SSHPublicKey> {
  std::size_t operator()(const cvl::SSHPublicKey& key) const noexcept;
};
