/*
 * Turns stored private keys into identities that a forwarded SSH agent can list and sign with.
 * fromAgentKey chooses by the text's armour: an OpenSSH container is decrypted and its private
 * fields pass through fromOpenSSHFields to signerOf, while an RSA PEM goes to fromPEM, which has
 * to build the public blob itself. Either way the identity holds one alternative of the Signer
 * variant, and sign visits it to make the signature blob. fromOpenSSHFields and sign turn platform
 * crypto errors into SSHKeyError.
 */
#include "CVLSSH/Keys/SSHAgentIdentity.h"

#include <optional>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/Overloaded.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/PEMArmour.h"
#include "CVLSSH/Keys/PKCS1RSAPrivateKey.h"
#include "CVLSSH/Keys/RSAPrivateKeyDER.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"

namespace cvl {

namespace {

// Keeps an absent passphrase distinct from an empty one. The view points into the secret, which
// must outlive it.
std::optional<std::string_view> textOf(const std::optional<SecretBytes>& secret) {
  if (!secret) return std::nullopt;
  return secret->text();
}

// The scalar brought to the curve's width: leading zeros dropped, then padded in front or
// cut to its last `width` bytes.
SecretBytes scalarOfWidth(ByteView scalar, std::size_t width) {
  while (!scalar.empty() && scalar[0] == 0) scalar = scalar.subspan(1);
  if (scalar.size() >= width) return SecretBytes(scalar.last(width));
  // The count constructor supplies the front padding: for P-256 (width 32) a 31-byte scalar starts
  // from one byte, and append brings it to 32.
  SecretBytes out(width - scalar.size());
  out.append(scalar);
  return out;
}

// Steps over the curve name and the public point, which precede the scalar in the private fields,
// in the order ecdsaMaterial writes them. The curve itself comes from the caller.
ECPrivateKey ecdsaKey(SSHWireReader& reader, EllipticCurve curve) {
  reader.readString();
  reader.readString();
  const SecretBytes scalar = scalarOfWidth(reader.readString(), scalarWidth(curve));
  return ECPrivateKey::fromScalar(curve, scalar.view());
}

// The reader must stand just after the algorithm name; each branch consumes the fields in the
// order of its key type.
SSHAgentIdentity::Signer signerOf(std::string_view algorithm, SSHWireReader& reader) {
  using Signer = SSHAgentIdentity::Signer;
  if (algorithm == "ssh-ed25519") {
    reader.readString();
    const ByteView privateKey = reader.readString();
    // The field is the 32-byte seed followed by the 32-byte public key, so only the first half
    // makes the key.
    if (privateKey.size() != 64) throw SSHKeyError::invalidFormat("bad ed25519 key");
    return {Signer::Ed25519Key{Ed25519PrivateKey::fromSeed(privateKey.first(32))}};
  }
  if (algorithm == "ecdsa-sha2-nistp256") return {Signer::P256Key{ecdsaKey(reader, EllipticCurve::p256)}};
  if (algorithm == "ecdsa-sha2-nistp384") return {Signer::P384Key{ecdsaKey(reader, EllipticCurve::p384)}};
  if (algorithm == "ecdsa-sha2-nistp521") return {Signer::P521Key{ecdsaKey(reader, EllipticCurve::p521)}};
  if (algorithm == "ssh-rsa") return {Signer::RSAKey{rsaPrivateKeyFromOpenSSHFields(reader)}};
  throw SSHKeyError::unsupported(std::string(algorithm) + " keys for agent forwarding");
}

SSHAgentIdentity fromPEM(const SSHAgentKey& key, std::string_view text) {
  // Looks at the whole text, so a "Proc-Type: 4,ENCRYPTED" header ends here, before its header
  // lines could be joined into the base64.
  if (text.find("ENCRYPTED") != std::string_view::npos) {
    throw SSHKeyError::unsupported("encrypted PEM keys; convert to the OpenSSH format");
  }
  std::string joined;
  // The full text size is an upper bound, so append never reallocates and leaves no copy of the
  // key text that secureZero below could not reach.
  joined.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    // Without a final line feed, find gives npos and min turns it into the text's end. For
    // "AB\nCD" the parts end at 2 and 5, and start becomes 6, which ends the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && !part.starts_with("-----")) joined.append(part);
    start = end + 1;
  }
  auto decoded = base64Decode(joined);
  // Wiped before the result is checked, so the failing path clears the text too.
  secureZero(joined.data(), joined.size());
  if (!decoded) throw SSHKeyError::invalidFormat("bad PEM");
  const SecretBytes der = SecretBytes::adopt(*decoded);
  const auto parts = PKCS1RSAPrivateKey::parse(der.view());
  Bytes blob;
  // The public blob of an RSA key holds e before n, the reverse of their order in the DER.
  appendSSHString(blob, "ssh-rsa");
  appendSSHMPInt(blob, parts.e);
  appendSSHMPInt(blob, parts.n);
  // PKCS#1 has no place for a comment, so it stays empty.
  return {key.name, std::move(blob), "", {SSHAgentIdentity::Signer::RSAKey{rsaSecKey(der.view())}}};
}

Bytes signatureBlob(std::string_view algorithm, ByteView signature) {
  Bytes blob;
  appendSSHString(blob, algorithm);
  appendSSHString(blob, signature);
  return blob;
}

}  // namespace

SSHAgentIdentity::Signer SSHAgentIdentity::Signer::fromOpenSSHFields(std::string_view algorithm,
                                                                     ByteView fields) {
  SSHWireReader reader(fields);
  try {
    return signerOf(algorithm, reader);
  } catch (const SSHKeyError&) {
    throw;
  } catch (const PlatformCryptoError&) {
    // Key material the platform refuses counts as a defect of the stored key, hence a format
    // error.
    throw SSHKeyError::invalidFormat("unreadable " + std::string(algorithm) + " key");
  }
}

SSHAgentIdentity SSHAgentIdentity::fromAgentKey(const SSHAgentKey& key) {
  const std::string_view text = key.privateKey.text();
  if (OpenSSHKeyFormat::hasBeginMarker(text)) {
    const auto container = OpenSSHKeyFormat::Container::parse(text);
    const auto decrypted = container.decrypt(textOf(key.passphrase));
    return {key.name, container.publicBlob, decrypted.comment,
            Signer::fromOpenSSHFields(decrypted.algorithm, decrypted.fields.view())};
  }
  if (text.find(PEMArmour::beginLine("RSA PRIVATE KEY")) != std::string_view::npos) return fromPEM(key, text);
  throw SSHKeyError::unsupported("key format for agent forwarding");
}

Bytes SSHAgentIdentity::sign(ByteView data, std::uint32_t flags) const {
  const auto rsa = [&](const Signer::RSAKey& rsaKey) {
    // SHA-512 wins when both bits are set: flags 6 gives SHA-512, 2 gives SHA-256 and 0 falls back
    // to SHA-1.
    const bool sha512 = (flags & rsaSHA512Flag) != 0;
    const bool sha256 = !sha512 && (flags & rsaSHA256Flag) != 0;
    const auto digest = sha512   ? DigestAlgorithm::sha512
                        : sha256 ? DigestAlgorithm::sha256
                                 : DigestAlgorithm::sha1;
    Bytes signature;
    try {
      signature = rsaKey.key.sign(digest, data);
    } catch (const PlatformCryptoError&) {
      // Caught here so that RSA keeps its own text; the outer handler would report the general
      // one.
      throw SSHKeyError::generationFailed("RSA signature failed");
    }
    // The name must match the digest chosen above, because the verifier picks its hash from it.
    return signatureBlob(sha512 ? "rsa-sha2-512" : sha256 ? "rsa-sha2-256" : "ssh-rsa", signature);
  };
  const auto ecdsa = [&](std::string_view algorithm, const ECPrivateKey& key) {
    Bytes blob;
    appendSSHECDSASignature(blob, algorithm, key.sign(data));
    return blob;
  };
  try {
    return std::visit(
        Overloaded{
            [&](const Signer::Ed25519Key& k) { return signatureBlob("ssh-ed25519", k.key.sign(data)); },
            [&](const Signer::P256Key& k) { return ecdsa("ecdsa-sha2-nistp256", k.key); },
            [&](const Signer::P384Key& k) { return ecdsa("ecdsa-sha2-nistp384", k.key); },
            [&](const Signer::P521Key& k) { return ecdsa("ecdsa-sha2-nistp521", k.key); },
            rsa,
            [](const Signer::ExternalKey&) -> Bytes {
              throw SSHKeyError::unsupported("hardware keys sign asynchronously");
            },
        },
        signer.value);
  } catch (const PlatformCryptoError&) {
    throw SSHKeyError::generationFailed("signature failed");
  }
}

}  // namespace cvl
