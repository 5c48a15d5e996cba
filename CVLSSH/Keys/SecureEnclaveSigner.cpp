/*
 * Makes SSH signatures with a P-256 key held by the TPM, leaving the device work to TPMDevice and
 * the encoding to SSHSignatureFormat. The constructor loads the key once to obtain its public blob
 * and presence setting; sign then passes the stored data representation to TPMDevice each time, so
 * no TPM handle is kept between calls.
 */
#include "CVLSSH/Keys/SecureEnclaveSigner.h"

#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Keys/DeviceOwnerConfirmation.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/TPMDevice.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

bool SecureEnclaveSigner::isAvailable() {
  try {
    checkAvailable();
    return true;
  } catch (const HardwareKeyError&) {
    return false;
  }
}

void SecureEnclaveSigner::checkAvailable() {
  try {
    TPMDevice::checkAvailable();
  } catch (const HardwareKeyError& error) {
    if (error.errorCase() == HardwareKeyError::Case::unavailable) throw;
    // A TPM that answers with another error, such as a lockout, is reported as unavailable too, so
    // callers meet a single case.
    throw HardwareKeyError::unavailable(std::string(TPMDevice::tpmMissing));
  }
}

std::pair<SecretBytes, Bytes> SecureEnclaveSigner::generateKey(bool requireUserPresence) {
  auto created = TPMDevice::createSigningKey(requireUserPresence);
  return {SecretBytes::adopt(created.dataRepresentation),
          SSHSignatureFormat::ecdsaP256PublicKeyBlob(created.point)};
}

SecureEnclaveSigner::SecureEnclaveSigner(std::string name, ByteView dataRepresentation, std::string reason)
    : name_(std::move(name)), dataRepresentation_(dataRepresentation), reason_(std::move(reason)) {
  const auto loaded = TPMDevice::loadKey(dataRepresentation);
  publicKeyBlob_ = SSHSignatureFormat::ecdsaP256PublicKeyBlob(loaded.point);
  requiresUserPresence_ = loaded.requiresUserPresence;
}

Bytes SecureEnclaveSigner::sign(ByteView data, std::stop_token stop) {
  // TPMDevice::sign does not ask the owner, so the question has to come before it.
  if (requiresUserPresence_) {
    switch (DeviceOwnerConfirmation::confirm(reason_, stop)) {
      case DeviceOwnerConfirmation::Answer::confirmed:
        break;
      case DeviceOwnerConfirmation::Answer::cancelled:
        throw HardwareKeyError::cancelled();
      case DeviceOwnerConfirmation::Answer::refused:
        throw HardwareKeyError::deviceError(DeviceOwnerConfirmation::notConfirmed);
    }
  }
  // The prompt may have taken a while, and TPMDevice::sign takes no stop token, so this is the
  // last point where a stop is noticed.
  if (stop.stop_requested()) throw HardwareKeyError::cancelled();
  return SSHSignatureFormat::ecdsaP256Signature(TPMDevice::sign(dataRepresentation_.view(), sha256(data)));
}

}  // namespace cvl
