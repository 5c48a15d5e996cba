#include "CVLUI/Connection/LazyHardwareSigner.h"

#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SecureEnclaveSigner.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/SecurityKey/SecurityKeySigner.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

Bytes LazyHardwareSigner::sign(ByteView data, std::stop_token stop) {
  return device()->sign(data, std::move(stop));
}

std::shared_ptr<SSHExternalSigner> LazyHardwareSigner::device() {
  std::lock_guard lock(mutex_);
  if (device_) return device_;
  std::shared_ptr<SSHExternalSigner> signer;
  switch (storage_) {
    case SSHKeyStorage::software:
      throw HardwareKeyError::invalidData("not a hardware key");
    case SSHKeyStorage::secureEnclave:
      signer = std::make_shared<SecureEnclaveSigner>(name_, secret_.view(), "Sign in with " + name_);
      break;
    case SSHKeyStorage::securityKey: {
      SecurityKeyHandle handle;
      try {
        handle = SecurityKeyHandle::parseKeyFile(secret_.text(), std::nullopt);
      } catch (const SSHKeyError& error) {
        throw HardwareKeyError::invalidData(error.what());
      }
      signer = std::make_shared<SecurityKeySigner>(name_, std::move(handle), securityKeys_);
      break;
    }
  }
  if (signer->publicKeyBlob() != publicKeyBlob_) throw HardwareKeyError::wrongDevice();
  device_ = signer;
  return device_;
}

}  // namespace cvl
