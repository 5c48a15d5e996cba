/*
 * Checks private key text for import and stores an accepted key as a secret plus a database
 * record. Inspection runs from cheap to detailed: trimming and size, parsing, the body of files
 * that are not OpenSSH, the public key from the file or the separate line, then the key type.
 * Storing is a separate step on a NewKey filled by the caller, and it undoes the secret write when
 * the record cannot be saved.
 */
#include "CVLUIModel/Credentials/KeyImport.h"

#include <algorithm>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Trust/KeyCertificates.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLUIModel/Connection/HostSecrets.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Vault/RecordSecretLabels.h"

namespace cvl {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's buffer, so trimming key text makes no further copy of it;
// the buffer must outlive the view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A PEM or PKCS #8 body must be base64 of one DER sequence, or of the cipher text that an
// encrypted PEM file's header lines announce.
bool hasReadableBody(std::string_view text) {
  // A missing marker or line break gives npos, which is handed down the chain, so the one test of
  // end covers all three searches.
  const auto begin = text.find("-----BEGIN ");
  const auto bodyStart = begin == std::string_view::npos ? begin : text.find('\n', begin);
  const auto end = bodyStart == std::string_view::npos ? bodyStart : text.find("-----END ", bodyStart);
  if (end == std::string_view::npos) return false;
  std::string base64;
  bool encrypted = false;
  std::size_t lineStart = bodyStart + 1;
  while (lineStart < end) {
    auto lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos || lineEnd > end) lineEnd = end;
    const auto line = trimmed(text.substr(lineStart, lineEnd - lineStart));
    // Base64 has no colon, so a line with one is a header such as Proc-Type: 4,ENCRYPTED and must
    // stay out of the text to decode.
    if (line.find(':') == std::string_view::npos) {
      base64 += line;
    } else {
      encrypted = encrypted || line.find("ENCRYPTED") != std::string_view::npos;
    }
    lineStart = lineEnd + 1;
  }
  auto decoded = base64Decode(base64);
  std::fill(base64.begin(), base64.end(), '\0');
  if (!decoded) return false;
  const auto der = SecretBytes::adopt(*decoded);
  // 0x30 is the DER tag of a sequence. Cipher text can start with any byte, so there a non-empty
  // body is enough.
  return !der.empty() && (encrypted || der[0] == 0x30);
}

}  // namespace

KeyImportError::KeyImportError(Case value, std::string keyType)
    : Error("key import failed"), case_(value), keyType_(std::move(keyType)) {}

HardwareKeyImportError::HardwareKeyImportError(Case value) : Error("hardware key import failed"), case_(value) {}

std::optional<SSHKeyType> storedKeyType(const SSHPublicKey& key) {
  // A key without a known family is handled like DSA and gets no stored type.
  switch (key.family().value_or(SSHKeyFamily::dsa)) {
    case SSHKeyFamily::ed25519:
      return SSHKeyType::ed25519;
    case SSHKeyFamily::ecdsa:
      return SSHKeyType::ecdsa;
    case SSHKeyFamily::rsa:
      return SSHKeyType::rsa;
    case SSHKeyFamily::dsa:
      break;
  }
  return std::nullopt;
}

KeyImportCandidate KeyImportCandidate::inspect(const SecretBytes& privateKey, std::string_view publicKeyText) {
  const auto text = trimmed(privateKey.text());
  if (text.empty()) throw KeyImportError::empty();
  if (text.size() > maxKeyTextBytes) throw KeyImportError::tooLarge();
  SSHPrivateKeyInfo info;
  try {
    info = SSHPrivateKeyInfo::parse(text);
  } catch (const SSHKeyError& error) {
    // The prefix is nine characters long, so "key type x" yields "x". This depends on the parser's
    // wording: under another prefix the error ends as unrecognized or malformed below.
    if (error.errorCase() == SSHKeyError::Case::unsupported && error.message().starts_with("key type ")) {
      throw KeyImportError::unsupportedKeyType(error.message().substr(9));
    }
    if (text.find("-----BEGIN ") == std::string_view::npos) throw KeyImportError::unrecognizedFormat();
    throw KeyImportError::malformed();
  }
  if (info.format != SSHPrivateKeyFormat::openSSH && !hasReadableBody(text)) throw KeyImportError::malformed();
  KeyImportCandidate candidate;
  candidate.format = info.format;
  candidate.isEncrypted = info.isEncrypted;
  std::optional<SSHPublicKey> given;
  if (const auto line = trimmed(publicKeyText); !line.empty()) {
    try {
      given = SSHPublicKey::parseLine(line);
    } catch (const SSHKeyError&) {
      throw KeyImportError::invalidPublicKey();
    }
  }
  if (info.publicKey) {
    // Blobs are compared instead of whole lines, so a differing comment is no mismatch.
    if (given && given->blob != info.publicKey->blob) throw KeyImportError::invalidPublicKey();
    candidate.publicKey = *info.publicKey;
    if (candidate.publicKey.comment.empty() && given) candidate.publicKey.comment = given->comment;
  } else if (given) {
    candidate.publicKey = *given;
  } else {
    throw KeyImportError::publicKeyRequired();
  }
  const auto type = storedKeyType(candidate.publicKey);
  if (!type) throw KeyImportError::unsupportedKeyType(candidate.publicKey.algorithm);
  // A PEM file names its family; the public line beside it must be of the same one.
  if (info.family && info.family != candidate.publicKey.family()) {
    // When the file supplied the public key, the contradiction lies within the file; otherwise the
    // separately given line is at fault.
    if (info.publicKey) throw KeyImportError::malformed();
    throw KeyImportError::invalidPublicKey();
  }
  candidate.keyType = *type;
  return candidate;
}

SSHKeyRecord storeNewKey(const AppDatabase& database, SecretStore& secrets, NewKey key, Date date) {
  SSHKeyRecord record(UUID(), key.name, key.keyType, key.publicKey, SecretReference::newSecretReference(),
                      key.hasPassphrase, false, key.storage, key.userVerification, date, 0, std::nullopt);
  // This runs before the secret is written, so a certificate that does not fit leaves the store
  // untouched.
  if (key.certificate) record.certificate = certificateLine(record, *key.certificate);
  // Copied out because the record is moved into the save below, while the catch block still needs
  // the reference.
  const auto reference = record.privateKeySecretRef;
  secrets.writeLabelled(key.secret.view(), reference, SecretOptions::standard(),
                        keySecretLabel(key.name));
  try {
    return database.saveRecord(std::move(record), date);
  } catch (...) {
    removeSecretQuietly(secrets, reference);
    throw;
  }
}

}  // namespace cvl
