#pragma once

#include <vector>

#include "CVLSSH/Keys/SSHAgentIdentity.h"
#include "CVLSSH/Transport/SSHForwardingAgent.h"

namespace cvl {

// A hop's forwarded agent while agent forwarding is on: the caller's agent and the
// identities made from it once. The identities never change afterwards.
struct ForwardingAgentState {
  // Reading the keys may decrypt them (bcrypt-pbkdf): build the state on a worker, not on
  // a hop's queue. A key that cannot be read is left out.
  explicit ForwardingAgentState(SSHForwardingAgent agent);

  SSHForwardingAgent agent;
  // The software keys in order, then the external signers in order.
  std::vector<SSHAgentIdentity> identities;
};

}  // namespace cvl
