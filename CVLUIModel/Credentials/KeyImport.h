#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLSSH/Keys/SSHPrivateKeyInfo.h"
#include "CVLSSH/Keys/SSHPublicKey.h"

namespace cvl {

// Why a pasted or chosen private key cannot be imported.
class KeyImportError : public Error {
 public:
  enum class Case { unsupportedKeyType, empty, tooLarge, unrecognizedFormat, malformed, publicKeyRequired, invalidPublicKey };

  static KeyImportError unsupportedKeyType(std::string type) { return {Case::unsupportedKeyType, std::move(type)}; }
  static KeyImportError empty() { return {Case::empty, {}}; }
  static KeyImportError tooLarge() { return {Case::tooLarge, {}}; }
  static KeyImportError unrecognizedFormat() { return {Case::unrecognizedFormat, {}}; }
  static KeyImportError malformed() { return {Case::malformed, {}}; }
  static KeyImportError publicKeyRequired() { return {Case::publicKeyRequired, {}}; }
  static KeyImportError invalidPublicKey() { return {Case::invalidPublicKey, {}}; }

  Case errorCase() const { return case_; }
  // unsupportedKeyType only.
  const std::string& keyType() const { return keyType_; }
  bool operator==(const KeyImportError& other) const {
    return case_ == other.case_ && keyType_ == other.keyType_;
  }

 private:
  KeyImportError(Case value, std::string keyType);

  Case case_;
  std::string keyType_;
};

// Why a key for the Secure Enclave or a security key cannot be made or imported.
class HardwareKeyImportError : public Error {
 public:
  enum class Case { notASecurityKeyFile, secureEnclaveUnavailable, securityKeysUnavailable };

  static HardwareKeyImportError notASecurityKeyFile() { return HardwareKeyImportError(Case::notASecurityKeyFile); }
  static HardwareKeyImportError secureEnclaveUnavailable() {
    return HardwareKeyImportError(Case::secureEnclaveUnavailable);
  }
  static HardwareKeyImportError securityKeysUnavailable() {
    return HardwareKeyImportError(Case::securityKeysUnavailable);
  }

  Case errorCase() const { return case_; }
  bool operator==(const HardwareKeyImportError& other) const { return case_ == other.case_; }

 private:
  explicit HardwareKeyImportError(Case value);
  Case case_;
};

// A private key checked for import: OpenSSH files (plain or encrypted) carry their public key;
// PEM and PKCS #8 files need the public line beside them.
struct KeyImportCandidate {
  static constexpr std::size_t maxKeyTextBytes = 65536;

  SSHKeyType keyType = SSHKeyType::ed25519;
  SSHPrivateKeyFormat format = SSHPrivateKeyFormat::openSSH;
  bool isEncrypted = false;
  SSHPublicKey publicKey;

  // Throws KeyImportError. A public line given with an OpenSSH file must be the file's own.
  static KeyImportCandidate inspect(const SecretBytes& privateKey, std::string_view publicKeyText);
};

// A key about to be stored: its secret goes into the secret store under a new reference.
struct NewKey {
  std::string name;
  SSHKeyType keyType = SSHKeyType::ed25519;
  std::string publicKey;
  SecretBytes secret;
  bool hasPassphrase = false;
  SSHKeyStorage storage = SSHKeyStorage::software;
  bool userVerification = false;
  // A user certificate for the key, checked before anything is written.
  std::optional<std::string> certificate;
};

// Writes the secret, then saves the record; a failed save removes the secret again. Throws
// KeyCertificateError for a certificate that does not fit, or the store's and database's errors.
SSHKeyRecord storeNewKey(const AppDatabase& database, SecretStore& secrets, NewKey key, Date date);

// The key type a public key names, if the system stores that kind.
std::optional<SSHKeyType> storedKeyType(const SSHPublicKey& key);

}  // namespace cvl
