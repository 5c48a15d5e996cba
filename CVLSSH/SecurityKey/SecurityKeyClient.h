#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/SecurityKey/SecurityKeyConnector.h"
#include "CVLSSH/Transport/SecurityKeyInteraction.h"

namespace cvl {

// Enrols SSH keys on FIDO2 security keys and signs with them, asking for the key's PIN when
// it needs one (at most 3 entries per operation). Every PIN entry leads to a fresh
// connection; each operation ends with exactly one dismissPrompt(). Operations run one at a
// time in the whole process, a later one waiting for the earlier to end. Copies share the
// connector and the interaction.
struct SecurityKeyClient {
  std::shared_ptr<SecurityKeyConnector> connector;
  std::shared_ptr<SecurityKeyInteraction> interaction;

  static constexpr int maximumPINEntries = 3;

  // A new credential for `application` ("ssh:" or beginning with it). Blocks; throws
  // HardwareKeyError, or CancellationError once `stop` is requested while waiting for a key.
  // A requested stop also cancels an exchange in flight.
  SecurityKeyHandle makeCredential(SecurityKeyHandle::Algorithm algorithm, const std::string& application,
                                   bool requireUserVerification, bool resident, const std::string& keyName,
                                   std::stop_token stop = {}) const;
  // The SSH signature blob of `handle` over `data`.
  Bytes sign(ByteView data, const SecurityKeyHandle& handle, const std::string& keyName,
             std::stop_token stop = {}) const;
};

}  // namespace cvl
