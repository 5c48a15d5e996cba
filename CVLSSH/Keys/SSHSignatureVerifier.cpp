/*
 * Checks an SSH signature blob against a public-key blob by reading the two in step: the algorithm
 * names must match, and that name decides which fields follow. A plain P-256 signature is checked
 * over the data itself. The two "sk-" forms are checked over a message rebuilt from the
 * application in the key, the flags and counter in the signature, and the data. Wire and crypto
 * errors arrive as exceptions, which verify turns into false.
 */
#include "CVLSSH/Keys/SSHSignatureVerifier.h"

#include <algorithm>
#include <optional>
#include <string>

#include "CVLCrypto/Platform/ECPublicKey.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/SSHWireReader.h"

namespace cvl::SSHSignatureVerifier {

namespace {

// An mpint of r or s as a 32-byte scalar; nothing for a negative or oversized value.
std::optional<Bytes> scalar32(ByteView value) {
  // Zero travels as an empty string and has no first byte to test, so it is answered before
  // value[0] is read.
  if (value.empty()) return Bytes(32, 0);
  if (value[0] >= 0x80) return std::nullopt;
  while (!value.empty() && value[0] == 0) value = value.subspan(1);
  // Measured after the zeros are dropped: 00 followed by 32 bytes fits, 33 significant bytes do
  // not. The test also keeps 32 - size from wrapping below.
  if (value.size() > 32) return std::nullopt;
  Bytes out(32 - value.size(), 0);
  appendBytes(out, value);
  return out;
}

bool p256Check(ByteView point, ByteView body, ByteView message) {
  SSHWireReader reader(body);
  const auto r = scalar32(reader.readString());
  const auto s = scalar32(reader.readString());
  // Bytes after s are refused, not ignored.
  if (!reader.isAtEnd() || !r || !s) return false;
  Bytes raw = *r;
  appendBytes(raw, *s);
  return ECPublicKey::fromX963(EllipticCurve::p256, point).verify(raw, message);
}

bool check(ByteView signatureBlob, ByteView data, ByteView publicKeyBlob, bool requireUserPresence) {
  SSHWireReader key(publicKeyBlob);
  SSHWireReader signature(signatureBlob);
  const std::string algorithm = key.readText();
  if (signature.readText() != algorithm) return false;
  if (algorithm == SSHSignatureFormat::ecdsaP256Algorithm) {
    if (key.readText() != "nistp256") return false;
    const ByteView point = key.readString();
    const ByteView body = signature.readString();
    if (!key.isAtEnd() || !signature.isAtEnd()) return false;
    return p256Check(point, body, data);
  }
  const bool skECDSA = algorithm == SSHSignatureFormat::skECDSAP256Algorithm;
  if (!skECDSA && algorithm != SSHSignatureFormat::skEd25519Algorithm) return false;
  if (skECDSA && key.readText() != "nistp256") return false;
  const ByteView publicKey = key.readString();
  const std::string application = key.readText();
  const ByteView signedBytes = signature.readString();
  const std::uint8_t flags = signature.readByte();
  const std::uint32_t counter = signature.readUInt32();
  if (!key.isAtEnd() || !signature.isAtEnd()) return false;
  // The flags also go into the signed message, so a presence bit changed in the blob alone makes
  // the signature check fail.
  if (requireUserPresence && (flags & 0x01) == 0) return false;
  const Bytes message = SSHSignatureFormat::skSignedData(application, flags, counter, data);
  if (skECDSA) return p256Check(publicKey, signedBytes, message);
  return Ed25519PublicKey::fromRaw(publicKey).verify(signedBytes, message);
}

}  // namespace

bool verify(ByteView signatureBlob, ByteView data, ByteView publicKeyBlob, bool requireUserPresence) {
  try {
    return check(signatureBlob, data, publicKeyBlob, requireUserPresence);
  } catch (const SSHKeyError&) {
    return false;
  } catch (const PlatformCryptoError&) {
    return false;
  }
}

}  // namespace cvl::SSHSignatureVerifier
