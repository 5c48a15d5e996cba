/*
 * Carries out the clientPIN side of an authenticator: reading the retry count and trading a PIN
 * for a token. For a token it fetches the authenticator's key agreement key, generates a P-256 key
 * of its own and derives a shared secret from the two. The shortened PIN hash goes out encrypted
 * under that secret, together with the platform's public key, and the token in the reply is
 * decrypted with the same secret. The protocol number must be the same in all these steps, because
 * it selects both the key derivation and the cipher layout.
 */
#include <limits>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLSSH/SecurityKey/CTAP2Authenticator.h"

namespace cvl {

namespace {

enum class PINSubcommand : std::uint8_t { getPINRetries = 0x01, getKeyAgreement = 0x02, getPinToken = 0x05 };

CBOR::Map pinRequest(std::int64_t protocol, PINSubcommand subcommand) {
  return {{CBOR::integer(1), CBOR::integer(protocol)},
          {CBOR::integer(2), CBOR::makeUnsigned(static_cast<std::uint8_t>(subcommand))}};
}

// Null when the label is absent, is not a byte string or is not exactly 32 bytes, so the caller
// can join two coordinates without padding.
const Bytes* coordinate(const CBOR& key, std::int64_t label) {
  const CBOR* value = key.member(label);
  const Bytes* bytes = value != nullptr ? value->bytesValue() : nullptr;
  return bytes != nullptr && bytes->size() == 32 ? bytes : nullptr;
}

ECPublicKey authenticatorKey(const CBOR& reply) {
  const CBOR* key = reply.member(1);
  const Bytes* x = key != nullptr ? coordinate(*key, -2) : nullptr;
  const Bytes* y = key != nullptr ? coordinate(*key, -3) : nullptr;
  if (key == nullptr || key->mapValue() == nullptr || x == nullptr || y == nullptr) {
    throw HardwareKeyError::invalidData("key agreement");
  }
  // Uncompressed X9.63 form: the 0x04 marker, then x and y, 1 + 32 + 32 = 65 bytes.
  Bytes point{0x04};
  appendBytes(point, *x);
  appendBytes(point, *y);
  try {
    return ECPublicKey::fromX963(EllipticCurve::p256, point);
  } catch (const PlatformCryptoError&) {
    throw HardwareKeyError::invalidData("key agreement");
  }
}

// The COSE_Key of the platform's ECDH-ES+HKDF-256 key.
CBOR platformKeyMap(const ECPublicKey& key) {
  const Bytes point = key.x963Representation();
  const ByteView view(point);
  // The point is 0x04, x, y: offset 1 takes bytes 1 to 32 (x) and offset 33 takes bytes 33 to 64
  // (y).
  const auto part = [&view](std::size_t offset) {
    const auto bytes = view.subspan(offset, 32);
    return CBOR::makeBytes(Bytes(bytes.begin(), bytes.end()));
  };
  return CBOR::makeMap({{CBOR::integer(1), CBOR::integer(2)},
                        {CBOR::integer(3), CBOR::integer(-25)},
                        {CBOR::integer(-1), CBOR::integer(1)},
                        {CBOR::integer(-2), part(1)},
                        {CBOR::integer(-3), part(33)}});
}

}  // namespace

std::optional<std::int64_t> CTAP2Authenticator::pinRetries(std::int64_t protocol) const {
  const CBOR reply =
      exchange(CTAP2Command::clientPIN, CBOR::makeMap(pinRequest(protocol, PINSubcommand::getPINRetries)));
  const CBOR* retries = reply.member(3);
  return retries != nullptr ? retries->intValue() : std::nullopt;
}

CTAP2PINToken CTAP2Authenticator::pinToken(const SecretBytes& pin, std::int64_t protocol) const {
  const CBOR agreement =
      exchange(CTAP2Command::clientPIN, CBOR::makeMap(pinRequest(protocol, PINSubcommand::getKeyAgreement)));
  const ECPublicKey peer = authenticatorKey(agreement);
  // A new key pair for each call, so the derived secret serves this one token request.
  const ECPrivateKey platformKey = ECPrivateKey::generate(EllipticCurve::p256);
  const CTAP2SharedSecret secret = CTAP2SharedSecret::derive(protocol, platformKey, peer);
  Bytes digest = sha256(pin.view());
  SecretBytes pinHash = SecretBytes::adopt(digest);
  // The protocol wants the left 16 bytes of SHA-256 of the PIN, which is also exactly one AES
  // block, so no padding is needed.
  pinHash.resize(16);

  CBOR reply;
  try {
    CBOR::Map request = pinRequest(protocol, PINSubcommand::getPinToken);
    // The authenticator needs this public key to derive the same secret before it can decrypt the
    // hash.
    request.insert_or_assign(CBOR::integer(3), platformKeyMap(platformKey.publicKey()));
    request.insert_or_assign(CBOR::integer(6), CBOR::makeBytes(secret.encrypt(pinHash.view())));
    reply = exchange(CTAP2Command::clientPIN, CBOR::makeMap(std::move(request)));
  } catch (const HardwareKeyError& error) {
    if (error.errorCase() != HardwareKeyError::Case::pinInvalid) throw;
    std::optional<std::int64_t> retries;
    // The count is only an extra: if this second exchange fails, its error is dropped so that the
    // caller still learns that the PIN was wrong.
    try {
      retries = pinRetries(protocol);
    } catch (const std::exception&) {
      retries.reset();
    }
    // Checked before narrowing to int; a negative or oversized count is reported as unknown.
    const bool fits = retries && *retries >= 0 && *retries <= std::numeric_limits<int>::max();
    throw HardwareKeyError::pinInvalid(fits ? std::optional<int>(static_cast<int>(*retries)) : std::nullopt);
  }
  const CBOR* encrypted = reply.member(2);
  if (encrypted == nullptr || encrypted->bytesValue() == nullptr)
    throw HardwareKeyError::invalidData("PIN token");
  return {secret.decrypt(*encrypted->bytesValue()), protocol};
}

}  // namespace cvl
