/*
 * Tests PIN handling for CTAP2 keys, from the AES and shared-secret helpers up to whole token
 * requests. The scripted authenticator plays the key's side of the exchange: it sends its public
 * point, derives the same secret from the platform key in the next request, and uses it to read
 * the PIN hash and encrypt a token. Answers are consumed in the order they were queued, so the key
 * agreement reply goes first, then the token answer, then the retries reply when a wrong PIN leads
 * to that query.
 */
#include <gtest/gtest.h>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/SecurityKey/CTAP2Authenticator.h"
#include "CVLSSH/SecurityKey/CTAP2PINToken.h"
#include "CVLSSH/tests/KeyTestSupport.h"
#include "CVLSSH/tests/unit/CTAP2ScriptedTransport.h"

namespace cvl {
namespace {

CBOR integer(std::int64_t value) { return CBOR::integer(value); }

Bytes plainBytes(const SecretBytes& secret) { return Bytes(secret.view().begin(), secret.view().end()); }

// One side's derivation is enough, since these tests encrypt and decrypt with the same object.
CTAP2SharedSecret secretOf(std::int64_t protocol) {
  const auto a = ECPrivateKey::generate(EllipticCurve::p256);
  const auto b = ECPrivateKey::generate(EllipticCurve::p256);
  return CTAP2SharedSecret::derive(protocol, a, b.publicKey());
}

// Builds a COSE key, with x under -2 and y under -3. The full form adds key type 2 (EC2),
// algorithm -25 and curve 1 (P-256). y is taken as CBOR so that a test can pass a value of the
// wrong type.
CBOR coseKey(const Bytes& x, const CBOR& y, bool full = true) {
  CBOR::Map map{{integer(-2), CBOR::makeBytes(x)}, {integer(-3), y}};
  if (full) {
    map.insert_or_assign(integer(1), integer(2));
    map.insert_or_assign(integer(3), integer(-25));
    map.insert_or_assign(integer(-1), integer(1));
  }
  return CBOR::makeMap(std::move(map));
}

// The authenticator's half of a key agreement, answering the clientPIN requests of one
// pinToken call from a script.
struct ScriptedPINAuthenticator {
  // One key pair serves the whole exchange; the token answer can only derive the platform's secret
  // with the private half of the point sent earlier.
  ECPrivateKey key = ECPrivateKey::generate(EllipticCurve::p256);
  std::shared_ptr<CTAP2ScriptedTransport> transport = std::make_shared<CTAP2ScriptedTransport>();
  Bytes receivedPINHash;

  Bytes point() const { return key.publicKey().x963Representation(); }

  Bytes keyAgreementReply() const {
    // The X9.63 form is 0x04, then 32 bytes of x and 32 of y, so x is at offsets 1 to 32 and y at
    // 33 to 64.
    const Bytes p = point();
    return ctap2Reply(
        CBOR::makeMap({{integer(1), coseKey(Bytes(p.begin() + 1, p.begin() + 33),
                                            CBOR::makeBytes(Bytes(p.begin() + 33, p.end())))}}));
  }

  // Decrypts pinHashEnc and answers with `token` encrypted, or with `status` when non-zero.
  CTAP2ScriptedTransport::Answer tokenAnswer(Bytes token, std::uint8_t status = 0) {
    // Captures `this`, so the object must outlive the call that consumes the answer and must not
    // be moved in between.
    return [this, token, status](const CTAP2ScriptedTransport::Sent& sent) {
      const CBOR request = sent.decoded();
      const CBOR& platform = *request.member(3);
      // COSE carries bare coordinates; the leading 0x04 turns them back into an uncompressed X9.63
      // point.
      Bytes peer{0x04};
      appendBytes(peer, *platform.member(-2)->bytesValue());
      appendBytes(peer, *platform.member(-3)->bytesValue());
      const auto secret = CTAP2SharedSecret::derive(*request.member(1)->intValue(), key,
                                                    ECPublicKey::fromX963(EllipticCurve::p256, peer));
      // Stored before the status is looked at, so the hash is on record even when the PIN is
      // refused.
      receivedPINHash = plainBytes(secret.decrypt(*request.member(6)->bytesValue()));
      // An error reply is the status byte alone, with no CBOR after it.
      if (status != 0) return Bytes{status};
      return ctap2Reply(CBOR::makeMap({{integer(2), CBOR::makeBytes(secret.encrypt(token))}}));
    };
  }

  CTAP2Authenticator authenticator() const { return {transport}; }
};

// Only the first 16 of the 32 digest bytes are sent to the key, which is exactly one AES block.
Bytes pinHash(std::string_view pin) {
  Bytes hash = sha256(bytesFromString(pin));
  hash.resize(16);
  return hash;
}

TEST(PinProtocol, AESBlockChecksComeFirst) {
  // The arguments after the direction are key, IV and data. Empty data is valid and gives empty
  // output; then a 16-byte key, a 15-byte IV and 20 bytes of data are each refused with the same
  // error.
  EXPECT_TRUE(aes256CBC(AESDirection::encrypt, Bytes(32), Bytes(16), {}).empty());
  EXPECT_EQ(hardwareError([] { aes256CBC(AESDirection::encrypt, Bytes(16), Bytes(16), Bytes(16)); }),
            HardwareKeyError::invalidData("AES block"));
  EXPECT_EQ(hardwareError([] { aes256CBC(AESDirection::decrypt, Bytes(32), Bytes(15), Bytes(16)); }),
            HardwareKeyError::invalidData("AES block"));
  EXPECT_EQ(hardwareError([] { aes256CBC(AESDirection::decrypt, Bytes(32), Bytes(16), Bytes(20)); }),
            HardwareKeyError::invalidData("AES block"));
}

TEST(PinProtocol, DecryptedTokenLengthsFollowTheProtocol) {
  const auto one = secretOf(1);
  const auto two = secretOf(2);
  // Protocol 1 carries no IV, so the length is unchanged. Protocol 2 puts a 16-byte IV in front:
  // 48 bytes give 32, 16 bytes leave nothing for a token, and 24 leave 8, which is not a whole
  // block.
  EXPECT_EQ(one.decrypt(Bytes(16)).size(), 16u);
  EXPECT_EQ(one.decrypt(Bytes(32)).size(), 32u);
  EXPECT_EQ(hardwareError([&] { one.decrypt(Bytes(20)); }), HardwareKeyError::invalidData("AES block"));
  EXPECT_EQ(two.decrypt(Bytes(48)).size(), 32u);
  EXPECT_EQ(hardwareError([&] { two.decrypt(Bytes(16)); }), HardwareKeyError::invalidData("PIN token"));
  EXPECT_EQ(hardwareError([&] { two.decrypt(Bytes(24)); }), HardwareKeyError::invalidData("AES block"));
}

TEST(PinProtocol, ProtocolTwoEncryptsWithAFreshIV) {
  const auto one = secretOf(1);
  const auto two = secretOf(2);
  const Bytes hash = pinHash("1234");
  EXPECT_EQ(one.encrypt(hash).size(), 16u);
  // Protocol 1 gives equal output for equal input. Protocol 2 draws a new IV each time, so its
  // output differs between calls and is 16 bytes longer, yet still decrypts to the same hash.
  EXPECT_EQ(one.encrypt(hash), one.encrypt(hash));
  const Bytes first = two.encrypt(hash);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, two.encrypt(hash));
  EXPECT_EQ(plainBytes(two.decrypt(first)), hash);
  EXPECT_EQ(plainBytes(one.decrypt(one.encrypt(hash))), hash);
}

TEST(PinProtocol, AuthenticateCutsTheMACForProtocolOne) {
  const SecretBytes token(Bytes(32, 0x42));
  const Bytes message = bytesFromString("client data hash");
  // The full HMAC is 32 bytes. Protocol 1 keeps the first 16, and version 3 is treated like 2, so
  // the cut belongs to version 1 alone.
  const Bytes full = CTAP2PINToken{token, 2}.authenticate(message);
  const Bytes cut = CTAP2PINToken{token, 1}.authenticate(message);
  EXPECT_EQ(full.size(), 32u);
  EXPECT_EQ(cut, Bytes(full.begin(), full.begin() + 16));
  EXPECT_EQ((CTAP2PINToken{token, 3}.authenticate(message)), full);
}

TEST(PinProtocol, TokenComesBackOverBothProtocols) {
  for (std::int64_t protocol : {1, 2, 3}) {
    ScriptedPINAuthenticator key;
    // The token is filled with the protocol number, so each pass expects different bytes.
    const Bytes token(32, static_cast<std::uint8_t>(protocol));
    key.transport->then(key.keyAgreementReply());
    key.transport->then(key.tokenAnswer(token));
    const auto result = key.authenticator().pinToken(SecretBytes(std::string_view("1234")), protocol);
    EXPECT_EQ(plainBytes(result.token), token);
    EXPECT_EQ(result.protocolVersion, protocol);
    EXPECT_EQ(key.receivedPINHash, pinHash("1234"));
    const auto& sent = key.transport->sent;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, 0x06);
    // Key 1 holds the protocol and key 2 the subcommand: 2 asks for the key agreement, and 5 in
    // the next request asks for the token. Version 3 is passed on as 3 although it encrypts like
    // 2.
    EXPECT_EQ(sent[0].decoded(), CBOR::makeMap({{integer(1), integer(protocol)}, {integer(2), integer(2)}}));
    const CBOR request = sent[1].decoded();
    EXPECT_EQ(*request.member(2), integer(5));
    // The 16-byte hash stays 16 under protocol 1 and becomes 32 with the IV in front under the
    // others.
    EXPECT_EQ(request.member(6)->bytesValue()->size(), protocol == 1 ? 16u : 32u);
    EXPECT_EQ(*request.member(3)->member(3), integer(-25));
    EXPECT_EQ(request.member(3)->mapValue()->size(), 5u);
  }
}

TEST(PinProtocol, PINTextIsHashedUnchanged) {
  // A trailing space, the composed and decomposed spellings of one accented letter, and an empty
  // PIN must all be hashed byte for byte. Trimming or Unicode normalisation would change the hash
  // and make a correct PIN fail.
  for (const std::string pin : {"1234 ", "caf\u00e9", "cafe\u0301", ""}) {
    ScriptedPINAuthenticator key;
    key.transport->then(key.keyAgreementReply());
    key.transport->then(key.tokenAnswer(Bytes(32)));
    key.authenticator().pinToken(SecretBytes(std::string_view(pin)), 2);
    EXPECT_EQ(key.receivedPINHash, pinHash(pin)) << pin;
  }
  // Shows that the two spellings really hash differently, so the loop above could notice a
  // normalised PIN.
  EXPECT_NE(pinHash("caf\u00e9"), pinHash("cafe\u0301"));
}

TEST(PinProtocol, KeyAgreementRepliesAreChecked) {
  ScriptedPINAuthenticator good;
  const Bytes p = good.point();
  const Bytes x(p.begin() + 1, p.begin() + 33);
  const Bytes y(p.begin() + 33, p.end());
  // In order: no key at all, a byte string in place of the map, y one byte short, y one byte long,
  // y as text, and a pair of the right size that is not a point on the curve.
  const std::vector<CBOR> refused = {
      CBOR::makeMap({}),
      CBOR::makeMap({{integer(1), CBOR::makeBytes(p)}}),
      CBOR::makeMap({{integer(1), coseKey(x, CBOR::makeBytes(Bytes(y.begin(), y.end() - 1)))}}),
      CBOR::makeMap({{integer(1), coseKey(x, CBOR::makeBytes(Bytes(33, 1)))}}),
      CBOR::makeMap({{integer(1), coseKey(x, CBOR::makeText("y"))}}),
      CBOR::makeMap({{integer(1), coseKey(Bytes(32, 1), CBOR::makeBytes(Bytes(32, 1)))}}),
  };
  for (const auto& reply : refused) {
    auto transport = CTAP2ScriptedTransport::replying({ctap2Reply(reply)});
    EXPECT_EQ(
        hardwareError([&] { CTAP2Authenticator{transport}.pinToken(SecretBytes(std::string_view("1")), 2); }),
        HardwareKeyError::invalidData("key agreement"))
        << hexEncode(reply.encoded());
    // A bad key stops the exchange after the first request, before a PIN hash goes out.
    EXPECT_EQ(transport->sent.size(), 1u);
  }
  // A key with just x and y is accepted: the exchange goes on to the second request and fails
  // there only because the reply holds no token.
  auto bare = CTAP2ScriptedTransport::replying(
      {ctap2Reply(CBOR::makeMap({{integer(1), coseKey(x, CBOR::makeBytes(y), false)}})),
       ctap2Reply(CBOR::makeMap({}))});
  EXPECT_EQ(hardwareError([&] { CTAP2Authenticator{bare}.pinToken(SecretBytes(std::string_view("1")), 1); }),
            HardwareKeyError::invalidData("PIN token"));
  EXPECT_EQ(bare->sent.size(), 2u);
}

TEST(PinProtocol, WrongPINAsksForTheRetriesLeft) {
  struct Case {
    Bytes retriesReply;
    std::optional<int> expected;
  };
  // Only an integer under key 3 gives a count. An error status, a success without a body and a
  // text value leave it unknown, but the caller still learns that the PIN was wrong.
  const std::vector<Case> cases = {
      {ctap2Reply(CBOR::makeMap({{integer(3), integer(5)}})), 5},
      {Bytes{0x01}, std::nullopt},
      {Bytes{0x00}, std::nullopt},
      {ctap2Reply(CBOR::makeMap({{integer(3), CBOR::makeText("5")}})), std::nullopt},
  };
  for (const auto& c : cases) {
    ScriptedPINAuthenticator key;
    key.transport->then(key.keyAgreementReply());
    key.transport->then(key.tokenAnswer({}, 0x31));
    key.transport->then(c.retriesReply);
    EXPECT_EQ(hardwareError([&] { key.authenticator().pinToken(SecretBytes(std::string_view("0000")), 2); }),
              HardwareKeyError::pinInvalid(c.expected));
    ASSERT_EQ(key.transport->sent.size(), 3u);
    // The third request is subcommand 1, the retries query, sent under the same protocol as the
    // failed attempt.
    EXPECT_EQ(key.transport->sent[2].decoded(),
              CBOR::makeMap({{integer(1), integer(2)}, {integer(2), integer(1)}}));
  }
  ScriptedPINAuthenticator blocked;
  blocked.transport->then(blocked.keyAgreementReply());
  // Status 0x32 means the PIN is blocked, so no retries query follows and two requests are the
  // total.
  blocked.transport->then(blocked.tokenAnswer({}, 0x32));
  EXPECT_EQ(
      hardwareError([&] { blocked.authenticator().pinToken(SecretBytes(std::string_view("0000")), 2); }),
      HardwareKeyError::pinBlocked());
  EXPECT_EQ(blocked.transport->sent.size(), 2u);
}

TEST(PinProtocol, RetriesQueryReadsAnIntegerOrNothing) {
  EXPECT_EQ(CTAP2Authenticator{CTAP2ScriptedTransport::replying({Bytes{0x00}})}.pinRetries(1), std::nullopt);
  EXPECT_EQ(CTAP2Authenticator{CTAP2ScriptedTransport::replying(
                                   {ctap2Reply(CBOR::makeMap({{integer(3), integer(8)}}))})}
                .pinRetries(1),
            8);
  // Asked for directly, the count does not hide this status: 0x2D surfaces as a cancellation.
  EXPECT_EQ(hardwareError(
                [] { CTAP2Authenticator{CTAP2ScriptedTransport::replying({Bytes{0x2D}})}.pinRetries(1); }),
            HardwareKeyError::cancelled());
}

}  // namespace
}  // namespace cvl
