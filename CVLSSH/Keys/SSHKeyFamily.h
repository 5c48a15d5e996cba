#pragma once

#include <optional>
#include <string_view>

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// The coarse kind of a key.
enum class SSHKeyFamily { ed25519, ecdsa, rsa, dsa };

template <>
struct EnumRawValues<SSHKeyFamily> {
  static constexpr std::array<std::pair<SSHKeyFamily, std::string_view>, 4> cases{{
      {SSHKeyFamily::ed25519, "ed25519"},
      {SSHKeyFamily::ecdsa, "ecdsa"},
      {SSHKeyFamily::rsa, "rsa"},
      {SSHKeyFamily::dsa, "dsa"},
  }};
};

namespace SSHKeyFamilies {

// "ssh-ed25519", "ssh-rsa", "ssh-dss" and every "ecdsa-sha2-" name; nothing for others
// (security-key algorithms and signature names such as "rsa-sha2-256" included).
std::optional<SSHKeyFamily> fromAlgorithm(std::string_view algorithm);

}  // namespace SSHKeyFamilies

}  // namespace cvl
