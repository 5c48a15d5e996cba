#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

// The checks of private-key text that public-key authentication runs before and after
// libssh2 sees a key, with the key code's errors mapped to the SSH client's.
namespace KeyServices {

// A local check before a key is offered: the error to remember, or nothing when the key
// may go to libssh2. It may decrypt the key (bcrypt-pbkdf): run it off the hop's queue.
std::optional<SSHError> checkPrivateKey(const SecretBytes& pem, const std::optional<SecretBytes>& passphrase);
// The error for a key libssh2 failed to use (LIBSSH2_ERROR_FILE).
SSHError privateKeyUseFailure(const SecretBytes& pem, const std::string& lastErrorMessage);

}  // namespace KeyServices

}  // namespace cvl
