#include "CVLSSH/Keys/SSHKeyFamily.h"

namespace cvl::SSHKeyFamilies {

std::string rawValue(SSHKeyFamily family) {
  switch (family) {
    case SSHKeyFamily::ed25519:
      return "ed25519";
    case SSHKeyFamily::ecdsa:
      return "ecdsa";
    case SSHKeyFamily::rsa:
      return "rsa";
    case SSHKeyFamily::dsa:
      return "dsa";
  }
  return {};
}

std::optional<SSHKeyFamily> fromRawValue(std::string_view raw) {
  for (SSHKeyFamily family : allCases) {
    if (rawValue(family) == raw) return family;
  }
  return std::nullopt;
}

std::optional<SSHKeyFamily> fromAlgorithm(std::string_view algorithm) {
  if (algorithm == "ssh-ed25519") return SSHKeyFamily::ed25519;
  if (algorithm == "ssh-rsa") return SSHKeyFamily::rsa;
  if (algorithm == "ssh-dss") return SSHKeyFamily::dsa;
  if (algorithm.starts_with("ecdsa-sha2-")) return SSHKeyFamily::ecdsa;
  return std::nullopt;
}

}  // namespace cvl::SSHKeyFamilies
