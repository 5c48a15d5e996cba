/*
 * Checks that the CA key carried in a certificate signed its signedData. hasValidCASignature is
 * the entry; verifySignature reads the signature blob and the CA key blob, and the key's own
 * algorithm name picks the verifier. A true answer does not say whose key the CA key is, so a
 * caller that cares must compare that key itself.
 */
#include <algorithm>
#include <exception>

#include "CVLCore/Trust/CertificateReader.h"
#include "CVLCore/Trust/SSHCertificate.h"
#include "CVLCrypto/Platform/ECPublicKey.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLCrypto/Platform/RSAPublicKey.h"

namespace cvl {

namespace {

std::optional<EllipticCurve> curveOf(std::string_view algorithm) {
  if (algorithm == "ecdsa-sha2-nistp256") return EllipticCurve::p256;
  if (algorithm == "ecdsa-sha2-nistp384") return EllipticCurve::p384;
  if (algorithm == "ecdsa-sha2-nistp521") return EllipticCurve::p521;
  return std::nullopt;
}

// An mpint as exactly `width` bytes, or none when it is wider.
std::optional<Bytes> fixedWidth(const Bytes& mpint, std::size_t width) {
  // Leading zeros are dropped, then put back up to the width. With width 32, a 33-byte number that
  // starts with 00 loses that byte, and a 31-byte one gains a zero in front.
  auto first = std::find_if(mpint.begin(), mpint.end(), [](std::uint8_t byte) { return byte != 0; });
  auto significant = static_cast<std::size_t>(mpint.end() - first);
  if (significant > width) return std::nullopt;
  Bytes fixed(width - significant, 0);
  fixed.insert(fixed.end(), first, mpint.end());
  return fixed;
}

bool verifyECDSA(EllipticCurve curve, CertificateReader& key, const Bytes& signature, const Bytes& data) {
  // Passes over the curve name to reach the point; the curve was already chosen from the algorithm
  // name.
  key.readText();
  auto point = key.readString();
  auto halves = CertificateReader::make(signature);
  auto r = fixedWidth(halves.readString(), scalarWidth(curve));
  auto s = fixedWidth(halves.readString(), scalarWidth(curve));
  if (!r || !s) return false;
  // Joins r and s at fixed width, 64 bytes in all for P-256.
  appendBytes(*r, *s);
  return ECPublicKey::fromX963(curve, point).verify(*r, data);
}

bool verifySignature(const SSHCertificate& certificate) {
  auto signatureReader = CertificateReader::make(certificate.signatureBlob);
  auto signatureAlgorithm = signatureReader.readText();
  auto signature = signatureReader.readString();
  auto key = CertificateReader::make(certificate.caKeyBlob);
  auto keyAlgorithm = key.readText();
  if (keyAlgorithm == "ssh-ed25519") {
    if (signatureAlgorithm != keyAlgorithm) return false;
    return Ed25519PublicKey::fromRaw(key.readString()).verify(signature, certificate.signedData);
  }
  if (auto curve = curveOf(keyAlgorithm)) {
    if (signatureAlgorithm != keyAlgorithm) return false;
    return verifyECDSA(*curve, key, signature, certificate.signedData);
  }
  if (keyAlgorithm == "ssh-rsa") {
    // The blob holds the exponent before the modulus, while fromComponents takes them the other
    // way round.
    auto exponent = key.readString();
    auto modulus = key.readString();
    // SHA-1 "ssh-rsa" signatures are refused.
    DigestAlgorithm digest;
    if (signatureAlgorithm == "rsa-sha2-256") {
      digest = DigestAlgorithm::sha256;
    } else if (signatureAlgorithm == "rsa-sha2-512") {
      digest = DigestAlgorithm::sha512;
    } else {
      return false;
    }
    return RSAPublicKey::fromComponents(modulus, exponent).verify(digest, signature, certificate.signedData);
  }
  return false;
}

}  // namespace

bool SSHCertificate::hasValidCASignature() const {
  try {
    return caKeyAlgorithm() && signatureAlgorithm() && verifySignature(*this);
  } catch (const std::exception&) {
    // Malformed blobs and keys that raise a std::exception end here as a failed check.
    return false;
  }
}

}  // namespace cvl
