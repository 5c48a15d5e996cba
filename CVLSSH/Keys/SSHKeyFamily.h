#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace cvl {

// The coarse kind of a key.
enum class SSHKeyFamily { ed25519, ecdsa, rsa, dsa };

namespace SSHKeyFamilies {

inline constexpr std::array<SSHKeyFamily, 4> allCases = {SSHKeyFamily::ed25519, SSHKeyFamily::ecdsa,
                                                         SSHKeyFamily::rsa, SSHKeyFamily::dsa};

std::string rawValue(SSHKeyFamily family);
std::optional<SSHKeyFamily> fromRawValue(std::string_view raw);
// "ssh-ed25519", "ssh-rsa", "ssh-dss" and every "ecdsa-sha2-" name; nothing for others
// (security-key algorithms and signature names such as "rsa-sha2-256" included).
std::optional<SSHKeyFamily> fromAlgorithm(std::string_view algorithm);

}  // namespace SSHKeyFamilies

}  // namespace cvl
