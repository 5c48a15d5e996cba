#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"

namespace cvl {

// A private key offered to the server through the forwarded agent.
struct SSHAgentKey {
  std::string name;
  SecretBytes privateKey;
  std::optional<SecretBytes> passphrase;

  bool operator==(const SSHAgentKey&) const = default;
};

// Asked before the forwarded agent signs: given the key's name and a description of the
// requester, answers whether to sign once. It may wait for the user.
using AgentUseConfirmation = std::function<bool(const std::string& keyName, const std::string& requester)>;

// What a session offers the server's side while agent forwarding is on.
struct SSHForwardingAgent {
  std::vector<SSHAgentKey> keys;
  AgentUseConfirmation confirmUse;
  std::vector<std::shared_ptr<SSHExternalSigner>> externalKeys;
  // Told once, from the connection's thread, when a run of refused signatures has ended
  // forwarding for the connection.
  std::function<void()> forwardingEnded = nullptr;
};

}  // namespace cvl
