#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "CVLSSH/Keys/SSHAgentIdentity.h"
#include "CVLSSH/Transport/SSHForwardingAgent.h"

namespace cvl {

class LibSSH2AgentChannel;

// A hop's forwarded agent while agent forwarding is on: the caller's agent and the
// identities made from it once. The identities never change afterwards.
struct ForwardingAgentState {
  // This many refusals in a row end forwarding for the connection.
  static constexpr int deniedRunLimit = 3;

  // Reading the keys may decrypt them (bcrypt-pbkdf): build the state on a worker, not on
  // a hop's queue. A key that cannot be read is left out.
  explicit ForwardingAgentState(SSHForwardingAgent agent);

  SSHForwardingAgent agent;
  // The software keys in order, then the external signers in order.
  std::vector<SSHAgentIdentity> identities;

  // The rest is the connection's: used on the hop's queue only. The user is asked about one
  // signature at a time, whichever agent channel it came on; the others wait in order.
  bool asking = false;
  std::deque<std::weak_ptr<LibSSH2AgentChannel>> waiting;
  int deniedInARow = 0;
  // A run of refusals ended forwarding: every request is refused without asking.
  bool ended = false;
};

}  // namespace cvl
