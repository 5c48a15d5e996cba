/*
 * Signs with a P-256 private key in memory, taken directly or read from an OpenSSH key file. The
 * public blob is derived from the private key once, at construction, and both ways in pass through
 * the same constructor.
 */
#include "CVLSSH/Keys/SoftwareP256Signer.h"

#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/SSHWireReader.h"

namespace cvl {

namespace {

const ECPrivateKey& checkedP256(const ECPrivateKey& key) {
  if (key.curve() != EllipticCurve::p256) throw SSHKeyError::invalidFormat("bad P-256 key");
  return key;
}

}  // namespace

// Members are initialised in declaration order, publicKeyBlob_ before key_, so the key is checked
// and read before it is moved away. Declaring key_ first would break this.
SoftwareP256Signer::SoftwareP256Signer(std::string name, ECPrivateKey key)
    : name_(std::move(name)),
      publicKeyBlob_(
          SSHSignatureFormat::ecdsaP256PublicKeyBlob(checkedP256(key).publicKey().x963Representation())),
      key_(std::move(key)) {}

SoftwareP256Signer SoftwareP256Signer::fromOpenSSHKeyText(std::string name, std::string_view text,
                                                          std::optional<std::string_view> passphrase) {
  const auto decrypted = OpenSSHKeyFormat::Container::parse(text).decrypt(passphrase);
  if (decrypted.algorithm != "ecdsa-sha2-nistp256") throw SSHKeyError::unsupported(decrypted.algorithm);
  SSHWireReader reader(decrypted.fields.view());
  // The curve name and public point come before the scalar and are skipped.
  reader.readString();
  reader.readString();
  ByteView scalar = reader.readString();
  while (!scalar.empty() && scalar[0] == 0) scalar = scalar.subspan(1);
  if (scalar.size() > 32) throw SSHKeyError::invalidFormat("bad P-256 key");
  // An mpint drops leading zeros and may add one, while the scalar must be 32 bytes wide: 33 bytes
  // starting with 00 shrink to 32, and a 31-byte scalar gets one byte in front.
  SecretBytes padded(32 - scalar.size());
  padded.append(scalar);
  try {
    return SoftwareP256Signer(std::move(name), ECPrivateKey::fromScalar(EllipticCurve::p256, padded.view()));
  } catch (const PlatformCryptoError&) {
    throw SSHKeyError::invalidFormat("bad P-256 key");
  }
}

Bytes SoftwareP256Signer::sign(ByteView data, std::stop_token) {
  return SSHSignatureFormat::ecdsaP256Signature(key_.sign(data));
}

}  // namespace cvl
