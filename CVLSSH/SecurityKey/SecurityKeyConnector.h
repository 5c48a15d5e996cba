#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "CVLSSH/SecurityKey/CTAP2Transport.h"
#include "CVLSSH/Transport/SecurityKeyInteraction.h"

namespace cvl {

// Finds a security key and opens a CTAP2 transport to it.
class SecurityKeyConnector {
 public:
  virtual ~SecurityKeyConnector() = default;

  // Blocks until a key is ready; `keyName` goes into the prompts. Throws HardwareKeyError,
  // or CancellationError once `stop` is requested while waiting for a key.
  virtual std::shared_ptr<CTAP2Transport> connect(const std::string& keyName,
                                                  std::shared_ptr<SecurityKeyInteraction> interaction,
                                                  std::stop_token stop) = 0;
};

}  // namespace cvl
