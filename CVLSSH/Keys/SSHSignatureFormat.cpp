/*
 * Encodes P-256 and security-key public keys and signatures in SSH wire form. Raw 64-byte and DER
 * ECDSA signatures both end up as a pair of mpints; those of security keys then get the flags and
 * counter appended. skSignedData builds the bytes a security key signs over, and
 * signatureForCallback cuts a complete blob down to the part behind its algorithm name. The length
 * and structure checks here report HardwareKeyError.
 */
#include "CVLSSH/Keys/SSHSignatureFormat.h"

#include <optional>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl::SSHSignatureFormat {

namespace {

constexpr std::string_view curveName = "nistp256";

// Name, the curve for ECDSA, the key, and the application of a security key.
Bytes keyBlob(std::string_view algorithm, bool withCurve, ByteView key,
              std::optional<std::string_view> application) {
  Bytes blob;
  appendSSHString(blob, algorithm);
  if (withCurve) appendSSHString(blob, curveName);
  appendSSHString(blob, key);
  if (application) appendSSHString(blob, *application);
  return blob;
}

Bytes mpintPair(ByteView r, ByteView s) {
  Bytes body;
  appendSSHMPInt(body, r);
  appendSSHMPInt(body, s);
  return body;
}

Bytes skSignature(std::string_view algorithm, ByteView signature, std::uint8_t flags, std::uint32_t counter) {
  Bytes blob;
  appendSSHString(blob, algorithm);
  appendSSHString(blob, signature);
  // Flags and counter follow as a bare byte and four big-endian bytes, outside the signature
  // string and with no length of their own.
  blob.push_back(flags);
  appendSSHUInt32(blob, counter);
  return blob;
}

// One DER length at `at`, short or with 1 or 2 long-form bytes.
std::optional<std::size_t> derLength(ByteView der, std::size_t& at) {
  if (at >= der.size()) return std::nullopt;
  const std::uint8_t first = der[at++];
  // Below 0x80 the byte is the length itself. Otherwise its low bits count the bytes that follow:
  // 82 01 04 means two bytes and a length of 260.
  if (first < 0x80) return first;
  if (first != 0x81 && first != 0x82) return std::nullopt;
  const std::size_t count = first - 0x80u;
  // The position is at most the size here, so the subtraction cannot wrap.
  if (der.size() - at < count) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length = (length << 8) | der[at++];
  return length;
}

// Reads one INTEGER at the position and moves past it, so that two calls in a row read r and then
// s.
std::optional<Bytes> derInteger(ByteView der, std::size_t& at) {
  if (at >= der.size() || der[at] != 0x02) return std::nullopt;
  ++at;
  const auto length = derLength(der, at);
  // 33 leaves room for a 32-byte value with the zero byte DER puts before a set top bit. Longer
  // values and empty content are refused.
  if (!length || *length < 1 || *length > 33 || der.size() - at < *length) return std::nullopt;
  ByteView content = der.subspan(at, *length);
  at += *length;
  while (!content.empty() && content[0] == 0) content = content.subspan(1);
  // Leading zeros are gone by now, so the value zero comes back as empty bytes.
  return Bytes(content.begin(), content.end());
}

}  // namespace

Bytes ecdsaP256PublicKeyBlob(ByteView point) {
  return keyBlob(ecdsaP256Algorithm, true, point, std::nullopt);
}

Bytes skECDSAP256PublicKeyBlob(ByteView point, std::string_view application) {
  return keyBlob(skECDSAP256Algorithm, true, point, application);
}

// Ed25519 has no choice of curve, so the curve name that both ECDSA blobs carry is left out.
Bytes skEd25519PublicKeyBlob(ByteView publicKey, std::string_view application) {
  return keyBlob(skEd25519Algorithm, false, publicKey, application);
}

Bytes ecdsaP256SignatureBody(ByteView rawSignature) {
  // r and s are 32 bytes each, in fixed width; without this check the halves taken below could
  // overlap or miss bytes.
  if (rawSignature.size() != 64) throw HardwareKeyError::invalidData("P-256 signature length");
  return mpintPair(rawSignature.first(32), rawSignature.last(32));
}

Bytes ecdsaP256Signature(ByteView rawSignature) {
  // The mpint pair is wrapped again as a single string after the algorithm name, so the signature
  // has two levels of lengths.
  const Bytes body = ecdsaP256SignatureBody(rawSignature);
  Bytes blob;
  appendSSHString(blob, ecdsaP256Algorithm);
  appendSSHString(blob, ByteView(body));
  return blob;
}

std::pair<Bytes, Bytes> derECDSAComponents(ByteView der) {
  const auto bad = [] { return HardwareKeyError::invalidData("DER signature"); };
  if (der.size() < 2 || der[0] != 0x30) throw bad();
  std::size_t at = 1;
  const auto length = derLength(der, at);
  // The sequence must end exactly at the input's end, which refuses both cut-off and trailing
  // bytes. With 30 44 at the front the position is 2 and the length 68, so the input must have 70
  // bytes.
  if (!length || at + *length != der.size()) throw bad();
  auto r = derInteger(der, at);
  // s is read only after r succeeded, so the test of s below covers both.
  auto s = r ? derInteger(der, at) : std::nullopt;
  // The size limit is applied to the trimmed values, so 33 content bytes pass only when the first
  // is zero.
  if (!s || at != der.size() || r->size() > 32 || s->size() > 32) throw bad();
  return {std::move(*r), std::move(*s)};
}

Bytes skECDSAP256Signature(ByteView der, std::uint8_t flags, std::uint32_t counter) {
  const auto [r, s] = derECDSAComponents(der);
  return skSignature(skECDSAP256Algorithm, mpintPair(r, s), flags, counter);
}

Bytes skEd25519Signature(ByteView signature, std::uint8_t flags, std::uint32_t counter) {
  if (signature.size() != 64) throw HardwareKeyError::invalidData("Ed25519 signature length");
  return skSignature(skEd25519Algorithm, signature, flags, counter);
}

Bytes skSignedData(std::string_view application, std::uint8_t flags, std::uint32_t counter,
                   ByteView message) {
  // The layout has a fixed 69 bytes: 32 for the application's hash, 1 for the flags, 4 for the
  // counter and 32 for the message's hash.
  Bytes data = sha256(textBytes(application));
  data.push_back(flags);
  appendSSHUInt32(data, counter);
  appendBytes(data, sha256(message));
  return data;
}

Bytes signatureForCallback(ByteView blob) {
  try {
    SSHWireReader reader(blob);
    const std::string name = reader.readText();
    // A security-key signature keeps everything after the name, because the flags and counter lie
    // outside the signature string and the verifier needs them.
    if (name.starts_with("sk-")) {
      const ByteView rest = reader.remaining();
      return Bytes(rest.begin(), rest.end());
    }
    // Other algorithms return only the string's content, without its length prefix. For ECDSA that
    // is the mpint pair ecdsaP256SignatureBody makes.
    const ByteView signature = reader.readString();
    if (!reader.isAtEnd()) throw HardwareKeyError::invalidData("trailing signature bytes");
    return Bytes(signature.begin(), signature.end());
  } catch (const SSHKeyError&) {
    throw HardwareKeyError::invalidData("signature blob");
  }
}

}  // namespace cvl::SSHSignatureFormat
