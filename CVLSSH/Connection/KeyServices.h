#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

// What authentication needs of the key code: checks of private-key text before libssh2
// sees it, and the forms of key and signature blobs.
namespace KeyServices {

// A local check before a key is offered: the error to remember, or nothing when the key
// may go to libssh2.
std::optional<SSHError> checkPrivateKey(const SecretBytes& pem, const std::optional<SecretBytes>& passphrase);
// The error for a key libssh2 failed to use (LIBSSH2_ERROR_FILE).
SSHError privateKeyUseFailure(const SecretBytes& pem, const std::string& lastErrorMessage);
// The leading length-prefixed name of a public-key blob, when it is 1 to 64 bytes and fits.
std::optional<std::string> keyBlobAlgorithmName(ByteView blob);
// The signature bytes libssh2's sign callback hands back, from an SSH signature blob;
// throws HardwareKeyError::invalidData.
Bytes externalSignatureBytes(ByteView blob);

}  // namespace KeyServices

}  // namespace cvl
