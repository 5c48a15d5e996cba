/*
 * Builds the list of identities a forwarded agent offers, software keys first and external signers
 * after them.
 */
#include "CVLSSH/Agent/ForwardingAgentState.h"

#include "CVLBase/Core/Error.h"

namespace cvl {

ForwardingAgentState::ForwardingAgentState(SSHForwardingAgent given) : agent(std::move(given)) {
  for (const auto& key : agent.keys) {
    try {
      // Caught per key, so one that cannot be read does not cost the others.
      identities.push_back(SSHAgentIdentity::fromAgentKey(key));
    } catch (const Error&) {
      // Unreadable keys are simply not offered.
    }
  }
  for (const auto& signer : agent.externalKeys) {
    const std::string name = signer->name();
    // The signer's name doubles as the comment.
    identities.push_back(
        SSHAgentIdentity{name, signer->publicKeyBlob(), name,
                         SSHAgentIdentity::Signer{SSHAgentIdentity::Signer::ExternalKey{signer}}});
  }
}

}  // namespace cvl
