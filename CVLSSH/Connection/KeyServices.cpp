#include "CVLSSH/Connection/KeyServices.h"

#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHPrivateKeyInfo.h"

namespace cvl::KeyServices {

namespace {

SSHError mapped(const SSHKeyError& error) {
  switch (error.errorCase()) {
    case SSHKeyError::Case::passphraseRequired:
      return SSHError::keyPassphraseRequired();
    case SSHKeyError::Case::wrongPassphrase:
      return SSHError::keyPassphraseIncorrect();
    default:
      return SSHError::keyUnreadable(error.message());
  }
}

}  // namespace

std::optional<SSHError> checkPrivateKey(const SecretBytes& pem,
                                        const std::optional<SecretBytes>& passphrase) {
  SSHPrivateKeyInfo info;
  try {
    info = SSHPrivateKeyInfo::parse(pem.text());
  } catch (const SSHKeyError& error) {
    return mapped(error);
  }
  if (info.format != SSHPrivateKeyFormat::openSSH) {
    if (info.isEncrypted && (!passphrase || passphrase->empty())) return SSHError::keyPassphraseRequired();
    return std::nullopt;
  }
  try {
    OpenSSHKeyFormat::decode(pem.text(),
                             passphrase ? std::optional<std::string_view>(passphrase->text()) : std::nullopt);
  } catch (const SSHKeyError& error) {
    // A key this code cannot judge is left to libssh2.
    if (error.errorCase() == SSHKeyError::Case::unsupported) return std::nullopt;
    return mapped(error);
  }
  return std::nullopt;
}

SSHError privateKeyUseFailure(const SecretBytes& pem, const std::string& lastErrorMessage) {
  try {
    if (SSHPrivateKeyInfo::parse(pem.text()).isEncrypted) return SSHError::keyPassphraseIncorrect();
  } catch (const SSHKeyError&) {
    // Unreadable either way.
  }
  return SSHError::keyUnreadable(lastErrorMessage);
}

}  // namespace cvl::KeyServices
