#pragma once

#include <stop_token>
#include <string>
#include <utility>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"

namespace cvl {

// P-256 keys that never leave this computer's TPM (TPMDevice). The data representation holds
// the key's public area and TPM-wrapped private blob, which load only into the TPM that made
// them. Creating, loading and signing block on the TPM: call them from a worker.
class SecureEnclaveSigner final : public SSHExternalSigner {
 public:
  // Whether a usable TPM answers; asks it, so off the main thread.
  static bool isAvailable();
  // Throws the HardwareKeyError unavailable that says why no TPM can be used.
  static void checkAvailable();
  // The new key's data representation and "ecdsa-sha2-nistp256" public-key blob. With
  // `requireUserPresence`, every signature asks the device owner first.
  static std::pair<SecretBytes, Bytes> generateKey(bool requireUserPresence);

  // Loads the key once to check it is this TPM's (HardwareKeyError wrongDevice otherwise).
  // `reason` is what the owner's confirmation shows.
  SecureEnclaveSigner(std::string name, ByteView dataRepresentation, std::string reason);

  std::string name() const override { return name_; }
  Bytes publicKeyBlob() const override { return publicKeyBlob_; }
  bool requiresUserPresence() const { return requiresUserPresence_; }
  // A refused confirmation or a requested stop is HardwareKeyError cancelled.
  Bytes sign(ByteView data, std::stop_token stop) override;

 private:
  std::string name_;
  Bytes publicKeyBlob_;
  SecretBytes dataRepresentation_;
  std::string reason_;
  bool requiresUserPresence_ = false;
};

}  // namespace cvl
