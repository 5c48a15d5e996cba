/*
 * Maps an SSH algorithm name to its key family, by exact match except for ECDSA, where the prefix
 * covers every curve.
 */
#include "CVLSSH/Keys/SSHKeyFamily.h"

namespace cvl::SSHKeyFamilies {

std::optional<SSHKeyFamily> fromAlgorithm(std::string_view algorithm) {
  if (algorithm == "ssh-ed25519") return SSHKeyFamily::ed25519;
  if (algorithm == "ssh-rsa") return SSHKeyFamily::rsa;
  if (algorithm == "ssh-dss") return SSHKeyFamily::dsa;
  if (algorithm.starts_with("ecdsa-sha2-")) return SSHKeyFamily::ecdsa;
  return std::nullopt;
}

}  // namespace cvl::SSHKeyFamilies
