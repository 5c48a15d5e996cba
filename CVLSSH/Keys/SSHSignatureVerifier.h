#pragma once

#include "CVLBase/Core/Bytes.h"

namespace cvl::SSHSignatureVerifier {

// Whether `signatureBlob` is a valid signature over `data` by `publicKeyBlob`, for the
// algorithms of external and security keys: "ecdsa-sha2-nistp256",
// "sk-ecdsa-sha2-nistp256@openssh.com" and "sk-ssh-ed25519@openssh.com". With
// requireUserPresence, a security-key signature must carry the user-presence flag.
// Never throws: anything unreadable or any other algorithm is false.
bool verify(ByteView signatureBlob, ByteView data, ByteView publicKeyBlob, bool requireUserPresence);

}  // namespace cvl::SSHSignatureVerifier
