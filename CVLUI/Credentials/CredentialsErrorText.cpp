#include <string>

#include "CVLUI/Credentials/KeyImport.h"
#include "CVLUI/Text/ErrorText.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

std::string ErrorText::keyImportMessage(const KeyImportError& error) {
  switch (error.errorCase()) {
    case KeyImportError::Case::unsupportedKeyType:
      return uiText("Keys of type %1 are not supported yet.", {error.keyType()});
    case KeyImportError::Case::empty:
      return uiText("Paste a private key first.");
    case KeyImportError::Case::tooLarge:
      return uiText("The key text is too large.");
    case KeyImportError::Case::unrecognizedFormat:
      return uiText("This is not an OpenSSH or PEM private key.");
    case KeyImportError::Case::malformed:
      return uiText("The private key is damaged or incomplete.");
    case KeyImportError::Case::publicKeyRequired:
      return uiText("For this key format, also paste the public key (the .pub file).");
    case KeyImportError::Case::invalidPublicKey:
      return uiText("The public key is not valid.");
  }
  return {};
}

std::string ErrorText::hardwareKeyImportMessage(const HardwareKeyImportError& error) {
  switch (error.errorCase()) {
    case HardwareKeyImportError::Case::notASecurityKeyFile:
      return uiText("This is not a security key file. Paste an OpenSSH id_ecdsa_sk or id_ed25519_sk file.");
    case HardwareKeyImportError::Case::secureEnclaveUnavailable:
      return uiText("This computer has no TPM.");
    case HardwareKeyImportError::Case::securityKeysUnavailable:
      return uiText("This device cannot reach security keys (iPad has no NFC reader and no USB access for apps).");
  }
  return {};
}

std::string ErrorText::credentialsMessage(const std::exception& error) { return message(error); }

std::string ErrorText::credentialsMessage(const std::exception_ptr& error) { return message(error); }

}  // namespace cvl
