#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"

namespace cvl {

// A TPM or security key that is opened only when the first signature is asked for. A TPM key's
// secret is the base64 text of its data representation. Its name and public key are the stored ones; the device's key must equal them.
class LazyHardwareSigner final : public SSHExternalSigner {
 public:
  LazyHardwareSigner(std::string name, Bytes publicKeyBlob, SSHKeyStorage storage, SecretBytes secret,
                     SecurityKeyClient securityKeys)
      : name_(std::move(name)),
        publicKeyBlob_(std::move(publicKeyBlob)),
        storage_(storage),
        secret_(std::move(secret)),
        securityKeys_(std::move(securityKeys)) {}

  std::string name() const override { return name_; }
  Bytes publicKeyBlob() const override { return publicKeyBlob_; }
  // Throws HardwareKeyError: invalidData "not a hardware key" for software storage,
  // wrongDevice when the device's key is another one ("TPM" for a TPM key).
  Bytes sign(ByteView data, std::stop_token stop) override;

 private:
  std::shared_ptr<SSHExternalSigner> device();

  const std::string name_;
  const Bytes publicKeyBlob_;
  const SSHKeyStorage storage_;
  const SecretBytes secret_;
  const SecurityKeyClient securityKeys_;
  std::mutex mutex_;
  std::shared_ptr<SSHExternalSigner> device_;
};

}  // namespace cvl
