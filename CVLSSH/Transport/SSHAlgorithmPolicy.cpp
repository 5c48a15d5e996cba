/*
 * Holds the algorithm names offered in a key exchange and combines them. standard picks the modern
 * lists, alone or passed through addingLegacy, which appends the older names list by list. The
 * hash functions cover the same fields as the equality operators, so equal values hash alike.
 */
#include "CVLSSH/Transport/SSHAlgorithmPolicy.h"

#include <algorithm>

#include "CVLBase/Core/HashCombine.h"

namespace cvl {

namespace {

// Keeps the order of list and appends only names not yet in the result, so {a, b} with {b, c}
// gives {a, b, c}. Merging the same addition again changes nothing.
std::vector<std::string> merged(const std::vector<std::string>& list,
                                const std::vector<std::string>& addition) {
  std::vector<std::string> result = list;
  for (const auto& name : addition) {
    if (std::find(result.begin(), result.end(), name) == result.end()) result.push_back(name);
  }
  return result;
}

}  // namespace

// The order within each list matters: SSH settles on the first client name that the server also
// supports.
const SSHAlgorithmPolicy& SSHAlgorithmPolicy::modern() {
  // Never destroyed: connect threads still running at exit copy it.
  static const auto* policy = new SSHAlgorithmPolicy{
      {"curve25519-sha256", "curve25519-sha256@libssh.org", "ecdh-sha2-nistp256", "ecdh-sha2-nistp384",
       "ecdh-sha2-nistp521", "diffie-hellman-group16-sha512", "diffie-hellman-group18-sha512",
       "diffie-hellman-group14-sha256"},
      {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "rsa-sha2-512",
       "rsa-sha2-256"},
      {"chacha20-poly1305@openssh.com", "aes256-gcm@openssh.com", "aes128-gcm@openssh.com", "aes256-ctr",
       "aes192-ctr", "aes128-ctr"},
      {"hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com", "hmac-sha2-256", "hmac-sha2-512"},
  };
  return *policy;
}

const SSHAlgorithmPolicy& SSHAlgorithmPolicy::legacyAdditions() {
  // These names end up behind the modern ones, so one is agreed only when the server supports
  // nothing earlier in that list. For host keys, the six modern names are followed by ssh-rsa and
  // ssh-dss, eight in all.
  static const SSHAlgorithmPolicy policy{
      {"diffie-hellman-group-exchange-sha256", "diffie-hellman-group14-sha1",
       "diffie-hellman-group-exchange-sha1", "diffie-hellman-group1-sha1"},
      {"ssh-rsa", "ssh-dss"},
      {"aes256-cbc", "aes192-cbc", "aes128-cbc"},
      {"hmac-sha1-etm@openssh.com", "hmac-sha1"},
  };
  return policy;
}

SSHAlgorithmPolicy SSHAlgorithmPolicy::standard(bool allowLegacy) {
  return allowLegacy ? addingLegacy(modern()) : modern();
}

SSHAlgorithmPolicy SSHAlgorithmPolicy::addingLegacy(const SSHAlgorithmPolicy& policy) {
  const auto& legacy = legacyAdditions();
  return {merged(policy.keyExchange, legacy.keyExchange), merged(policy.hostKeys, legacy.hostKeys),
          merged(policy.ciphers, legacy.ciphers), merged(policy.macs, legacy.macs)};
}

}  // namespace cvl

namespace {

void hashList(std::size_t& seed, const std::vector<std::string>& list) {
  // The length marks where a list ends. Without it, {a, b} followed by {} would feed in the same
  // names as {a} followed by {b}.
  cvl::hashCombine(seed, list.size());
  for (const auto& name : list) cvl::hashCombine(seed, name);
}

}  // namespace

std::size_t std::hash<cvl::SSHAlgorithmPolicy>::operator()(
    const cvl::SSHAlgorithmPolicy& value) const noexcept {
  std::size_t seed = 0;
  hashList(seed, value.keyExchange);
  hashList(seed, value.hostKeys);
  hashList(seed, value.ciphers);
  hashList(seed, value.macs);
  return seed;
}

std::size_t std::hash<cvl::SSHNegotiatedAlgorithms>::operator()(
    const cvl::SSHNegotiatedAlgorithms& value) const noexcept {
  std::size_t seed = 0;
  // The loop walks pointers to avoid copying the strings; the text itself is hashed, not its
  // address.
  for (const auto* text : {&value.keyExchange, &value.hostKey, &value.cipherClientToServer,
                           &value.cipherServerToClient, &value.macClientToServer, &value.macServerToClient}) {
    cvl::hashCombine(seed, *text);
  }
  return seed;
}
