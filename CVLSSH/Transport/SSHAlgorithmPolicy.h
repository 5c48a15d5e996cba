#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cvl {

// The algorithm names a connection offers, most preferred first; the cipher and MAC
// lists serve both directions.
struct SSHAlgorithmPolicy {
  std::vector<std::string> keyExchange;
  std::vector<std::string> hostKeys;
  std::vector<std::string> ciphers;
  std::vector<std::string> macs;

  static const SSHAlgorithmPolicy& modern();
  static const SSHAlgorithmPolicy& legacyAdditions();
  // The modern lists, followed by the legacy additions when they are allowed.
  static SSHAlgorithmPolicy standard(bool allowLegacy);
  // Each list followed by the legacy names it does not already hold, in their order.
  static SSHAlgorithmPolicy addingLegacy(const SSHAlgorithmPolicy& policy);

  bool operator==(const SSHAlgorithmPolicy&) const = default;
};

// What the key exchange agreed; a MAC is empty under an authenticated cipher.
struct SSHNegotiatedAlgorithms {
  std::string keyExchange;
  std::string hostKey;
  std::string cipherClientToServer;
  std::string cipherServerToClient;
  std::string macClientToServer;
  std::string macServerToClient;

  bool operator==(const SSHNegotiatedAlgorithms&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SSHAlgorithmPolicy> {
  std::size_t operator()(const cvl::SSHAlgorithmPolicy& value) const noexcept;
};

template <>
struct std::hash<cvl::SSHNegotiatedAlgorithms> {
  std::size_t operator()(const cvl::SSHNegotiatedAlgorithms& value) const noexcept;
};
