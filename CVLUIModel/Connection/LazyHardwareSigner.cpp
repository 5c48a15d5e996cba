#include "CVLUIModel/Connection/LazyHardwareSigner.h"

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SecureEnclaveSigner.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/Keys/TPMDevice.h"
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
    case SSHKeyStorage::secureEnclave: {
      // The stored text is the base64 of the key's data representation; text that is none
      // loads as no key, after the TPM was asked for.
      auto data = base64Decode(Text::trimmingWhitespaceAndNewlines(secret_.text())).value_or(Bytes{});
      const auto representation = SecretBytes::adopt(data);
      signer = std::make_shared<SecureEnclaveSigner>(name_, representation.view(), "Sign in with " + name_);
      break;
    }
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
  if (signer->publicKeyBlob() != publicKeyBlob_) {
    throw storage_ == SSHKeyStorage::secureEnclave
        ? HardwareKeyError::wrongDevice(std::string(TPMDevice::tpmWrongDevice))
        : HardwareKeyError::wrongDevice();
  }
  device_ = signer;
  return device_;
}

}  // namespace cvl
