#pragma once

#include <stop_token>
#include <string>
#include <utility>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"

namespace cvl {

// Keys held in a Secure Enclave. Linux has none: isAvailable() is false, and creating,
// loading and signing fail with HardwareKeyError::unavailable("Secure Enclave") before any
// other work.
class SecureEnclaveSigner final : public SSHExternalSigner {
 public:
  static bool isAvailable() { return false; }
  // The new key's data representation and "ecdsa-sha2-nistp256" public-key blob.
  static std::pair<SecretBytes, Bytes> generateKey(bool requireUserPresence);

  SecureEnclaveSigner(std::string name, ByteView dataRepresentation, std::string reason);

  std::string name() const override { return name_; }
  Bytes publicKeyBlob() const override { return publicKeyBlob_; }
  Bytes sign(ByteView data, std::stop_token stop) override;

 private:
  std::string name_;
  Bytes publicKeyBlob_;
};

}  // namespace cvl
