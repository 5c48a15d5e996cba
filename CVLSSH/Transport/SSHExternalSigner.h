#pragma once

#include <stop_token>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A key whose private half stays outside the SSH code (a security key, a key the
// user interface resolves when needed). `sign` blocks its calling worker until the
// signature is made; it must never need a hop's queue to finish, since public-key
// authentication waits for it there. The stop token is requested when the waiting
// hop gives up (session closed, connect cancelled, deadline); a signer should then
// end soon, preferably with `HardwareKeyError::cancelled()`.
class SSHExternalSigner {
 public:
  virtual ~SSHExternalSigner() = default;

  // The key's name as the user knows it; also the comment of the key on a forwarded agent.
  virtual std::string name() const = 0;
  // The SSH public-key blob offered to the server.
  virtual Bytes publicKeyBlob() const = 0;
  // The complete SSH signature blob (algorithm name, then the signature fields) for
  // `data`; throws on failure, preferably a `HardwareKeyError`.
  virtual Bytes sign(ByteView data, std::stop_token stop) = 0;
};

}  // namespace cvl
