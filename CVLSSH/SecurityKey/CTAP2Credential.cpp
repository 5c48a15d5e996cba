/*
 * Reads the authenticator data of new credentials and assertions at fixed offsets and converts
 * COSE keys to raw public keys. Both parse functions check the length first, then compare the
 * leading 32 bytes with the SHA-256 of the relying party ID, and only then extract fields. A
 * credential's key is decoded from the bytes after its ID and must match the requested algorithm.
 * Malformed input ends in HardwareKeyError::invalidData.
 */
#include "CVLSSH/SecurityKey/CTAP2Credential.h"

#include <algorithm>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

// Layout: relying party hash in bytes 0 to 31, flags at 32, counter at 33 to 36, a 16-byte AAGUID
// at 37 to 52, ID length at 53 and 54, then the ID.
constexpr std::size_t flagsOffset = 32;
constexpr std::size_t counterOffset = 33;
constexpr std::size_t credentialIDLengthOffset = 53;
constexpr std::size_t credentialIDOffset = 55;
constexpr std::uint8_t attestedCredentialData = 0x40;

// Reads 32 bytes without a length check, so callers must have checked the size already.
bool belongsTo(ByteView authenticatorData, std::string_view rpID) {
  const Bytes expected = sha256(bytesFromString(rpID));
  return std::equal(expected.begin(), expected.end(), authenticatorData.begin());
}

const Bytes* bytesOfLength(const CBOR& key, std::int64_t label, std::size_t length) {
  const CBOR* value = key.member(label);
  const Bytes* bytes = value != nullptr ? value->bytesValue() : nullptr;
  return bytes != nullptr && bytes->size() == length ? bytes : nullptr;
}

// An absent label or a non-integer value gives false, because an empty optional does not equal a
// number.
bool holds(const CBOR& key, std::int64_t label, std::int64_t expected) {
  const CBOR* value = key.member(label);
  return value != nullptr && value->intValue() == expected;
}

}  // namespace

std::int64_t rawValue(CTAP2Algorithm algorithm) { return algorithm == CTAP2Algorithm::es256 ? -7 : -8; }

std::optional<CTAP2Algorithm> ctap2AlgorithmFromRawValue(std::int64_t raw) {
  if (raw == -7) return CTAP2Algorithm::es256;
  if (raw == -8) return CTAP2Algorithm::eddsa;
  return std::nullopt;
}

Bytes parseCOSEKey(CTAP2Algorithm algorithm, const CBOR& key) {
  const Bytes* x = bytesOfLength(key, -2, 32);
  // Label 3 is the algorithm; checking it first keeps a key of one kind from being read as the
  // other.
  if (!holds(key, 3, rawValue(algorithm)) || x == nullptr) throw HardwareKeyError::invalidData("COSE key");
  if (algorithm == CTAP2Algorithm::eddsa) {
    // Key type 1 (OKP) on curve 6 (Ed25519); x alone is the public key.
    if (!holds(key, 1, 1) || !holds(key, -1, 6)) throw HardwareKeyError::invalidData("COSE OKP key");
    return *x;
  }
  const Bytes* y = bytesOfLength(key, -3, 32);
  // Key type 2 (EC2) on curve 1 (P-256), which needs y as well.
  if (!holds(key, 1, 2) || !holds(key, -1, 1) || y == nullptr) {
    throw HardwareKeyError::invalidData("COSE EC2 key");
  }
  Bytes point{0x04};
  appendBytes(point, *x);
  appendBytes(point, *y);
  return point;
}

CTAP2Credential CTAP2Credential::parse(ByteView data, std::string_view rpID, CTAP2Algorithm algorithm) {
  // The flag says whether an ID and key follow the counter; without it the bytes from 37 on are
  // not a credential.
  if (data.size() < credentialIDOffset || (data[flagsOffset] & attestedCredentialData) == 0) {
    throw HardwareKeyError::invalidData("no attested credential");
  }
  if (!belongsTo(data, rpID)) throw HardwareKeyError::invalidData("rpIdHash mismatch");
  // Big-endian: bytes 0x01 0x10 give 272.
  const std::size_t length =
      static_cast<std::size_t>(data[credentialIDLengthOffset]) << 8 | data[credentialIDLengthOffset + 1];
  // The >= demands at least one byte after the ID for the key: a 64-byte ID ends at 119, so 119
  // bytes in all are refused.
  if (length == 0 || credentialIDOffset + length >= data.size()) {
    throw HardwareKeyError::invalidData("credential id");
  }
  CBOR key;
  try {
    // Extension data may follow the key, so only the first item is decoded and the rest is
    // ignored.
    key = CBOR::decodePrefix(data.subspan(credentialIDOffset + length)).first;
  } catch (const CBOR::DecodeError&) {
    throw HardwareKeyError::invalidData("COSE key");
  }
  const auto id = data.subspan(credentialIDOffset, length);
  return {Bytes(id.begin(), id.end()), parseCOSEKey(algorithm, key), algorithm, data[flagsOffset]};
}

CTAP2Assertion CTAP2Assertion::parse(const CBOR& reply, std::string_view rpID) {
  const CBOR* authData = reply.member(2);
  const CBOR* signature = reply.member(3);
  const Bytes* data = authData != nullptr ? authData->bytesValue() : nullptr;
  // Needs 37 bytes or more, so the four counter bytes at 33 to 36 exist.
  if (data == nullptr || data->size() <= counterOffset + 3 || signature == nullptr ||
      signature->bytesValue() == nullptr) {
    throw HardwareKeyError::invalidData("getAssertion reply");
  }
  if (!belongsTo(*data, rpID)) throw HardwareKeyError::invalidData("rpIdHash mismatch");
  std::uint32_t counter = 0;
  for (std::size_t i = 0; i < 4; ++i) counter = counter << 8 | (*data)[counterOffset + i];
  return {(*data)[flagsOffset], counter, *signature->bytesValue()};
}

}  // namespace cvl
