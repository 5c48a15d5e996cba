/*
 * Converts between an OpenSSH "sk-" key file and the handle kept in memory. Parsing takes the
 * algorithm from the container's public blob, decrypts the private section, reads its fields in
 * the order privateFields writes them, and accepts the result only if it rebuilds the same public
 * blob. Writing goes the other way, without a passphrase.
 */
#include "CVLSSH/Keys/SecurityKeyHandle.h"

#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyBlob.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"

namespace cvl {

namespace {

constexpr std::string_view curveName = "nistp256";

// The private fields of a handle: for ECDSA the curve first, then the public key, the
// application, the flags, the key handle and an empty reserved string.
Bytes privateFields(const SecurityKeyHandle& handle) {
  Bytes fields;
  if (handle.algorithm == SecurityKeyHandle::Algorithm::ecdsaP256) appendSSHString(fields, curveName);
  appendSSHString(fields, ByteView(handle.publicKey));
  appendSSHString(fields, handle.application);
  fields.push_back(handle.flags);
  appendSSHString(fields, ByteView(handle.keyHandle));
  appendSSHString(fields, ByteView());
  return fields;
}

}  // namespace

SecurityKeyHandle SecurityKeyHandle::parseKeyFile(std::string_view text,
                                                  std::optional<std::string_view> passphrase) {
  const auto container = OpenSSHKeyFormat::Container::parse(text);
  const auto name = keyBlobAlgorithm(container.publicBlob);
  // Empty both when the blob yields no name and when the name is not one of the two raw values.
  // Deciding this before decrypting refuses another kind of key without needing its passphrase.
  const auto algorithm = name ? fromRawValue<Algorithm>(*name) : std::nullopt;
  if (!algorithm) throw SSHKeyError::unsupported("not a security key file");
  const auto decrypted = container.decrypt(passphrase);
  SSHWireReader reader(decrypted.fields.view());
  // Only ECDSA files carry a curve name; the first test keeps an Ed25519 file from losing its
  // public key to this read.
  if (*algorithm == Algorithm::ecdsaP256 && reader.readText() != curveName) {
    throw SSHKeyError::invalidFormat("curve");
  }
  SecurityKeyHandle handle;
  handle.algorithm = *algorithm;
  const ByteView publicKey = reader.readString();
  // Copied, because the reader's views point into decrypted.fields, which goes away on return.
  handle.publicKey.assign(publicKey.begin(), publicKey.end());
  handle.application = reader.readText();
  handle.flags = reader.readByte();
  const ByteView keyHandle = reader.readString();
  handle.keyHandle.assign(keyHandle.begin(), keyHandle.end());
  // The reserved string is stepped over whatever it holds.
  reader.readString();
  handle.comment = decrypted.comment;

  // An uncompressed point is the byte 0x04 and two 32-byte coordinates, 65 in all.
  const std::size_t publicKeyLength = *algorithm == Algorithm::ed25519 ? 32 : 65;
  if (handle.publicKey.size() != publicKeyLength || handle.keyHandle.empty() ||
      handle.keyHandle.size() > 1024 || !handle.application.starts_with("ssh:") ||
      handle.application.size() > 256) {
    throw SSHKeyError::invalidFormat("security key fields");
  }
  // The container states the public key outside the private section as well. Rebuilding it from
  // the private fields catches a file whose two halves describe different keys or applications.
  if (handle.publicBlob() != container.publicBlob) throw SSHKeyError::invalidFormat("public key mismatch");
  return handle;
}

std::string SecurityKeyHandle::keyFileText() const {
  const Bytes fields = privateFields(*this);
  const SecretBytes text =
      OpenSSHKeyFormat::write(rawValue(algorithm), publicBlob(), fields, comment, std::nullopt, 0);
  return std::string(text.text());
}

Bytes SecurityKeyHandle::publicBlob() const {
  if (algorithm == Algorithm::ecdsaP256)
    return SSHSignatureFormat::skECDSAP256PublicKeyBlob(publicKey, application);
  return SSHSignatureFormat::skEd25519PublicKeyBlob(publicKey, application);
}

std::string SecurityKeyHandle::publicKeyLine() const {
  return SSHPublicKey::authorizedKeysLine(publicBlob(), comment);
}

}  // namespace cvl
