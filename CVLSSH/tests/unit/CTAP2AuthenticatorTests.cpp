/*
 * Tests how CTAP2 requests are built and replies are read, without a device. Each authenticator
 * gets a scripted transport that hands out prepared replies and records what was sent. Helpers
 * assemble authenticator data, attested credentials and COSE keys byte by byte, so a test can
 * spoil one part at a time. Failures are compared as whole HardwareKeyError values, message
 * included, which ties each bad input to the check that must catch it.
 */
#include <gtest/gtest.h>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLSSH/SecurityKey/CTAP2Authenticator.h"
#include "CVLSSH/tests/KeyTestSupport.h"
#include "CVLSSH/tests/unit/CTAP2ScriptedTransport.h"

namespace cvl {
namespace {

const std::string rpID = "ssh:";

CBOR integer(std::int64_t value) { return CBOR::integer(value); }
CBOR text(const char* value) { return CBOR::makeText(value); }

// The replies are used up one per request, so they must be listed in the order of the calls.
CTAP2Authenticator answering(std::vector<Bytes> replies) {
  return {CTAP2ScriptedTransport::replying(std::move(replies))};
}

// The cast holds only for authenticators built on a scripted transport, as answering does.
CTAP2ScriptedTransport& scriptOf(const CTAP2Authenticator& authenticator) {
  return static_cast<CTAP2ScriptedTransport&>(*authenticator.transport);
}

// Authenticator data with the rpIdHash of `rp`, the flags and, after the 37-byte head,
// whatever follows.
Bytes authData(const std::string& rp, std::uint8_t flags, const Bytes& rest = {}) {
  Bytes out = sha256(bytesFromString(rp));
  out.push_back(flags);
  // A signature counter of 0. Hash, flags and counter add up to 32 + 1 + 4 = 37 bytes.
  appendBytes(out, Bytes{0, 0, 0, 0});
  appendBytes(out, rest);
  return out;
}

// Attested credential data: AAGUID, the id length, the id and the key bytes.
Bytes attested(const Bytes& id, const Bytes& key) {
  Bytes out(16, 0xAA);
  // The length is two bytes, high byte first: an id of 16 bytes gives 00 10.
  out.push_back(static_cast<std::uint8_t>(id.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(id.size()));
  appendBytes(out, id);
  appendBytes(out, key);
  return out;
}

// The defaults make a key that is accepted; each argument spoils one property for the refusal
// cases. The x coordinate is filled with 0x11 and y with 0x22, so their places in the raw key can
// be told apart.
CBOR es256Key(std::size_t yLength = 32, std::int64_t alg = -7, std::int64_t kty = 2) {
  return CBOR::makeMap({{integer(1), integer(kty)},
                        {integer(3), integer(alg)},
                        {integer(-1), integer(1)},
                        {integer(-2), CBOR::makeBytes(Bytes(32, 0x11))},
                        {integer(-3), CBOR::makeBytes(Bytes(yLength, 0x22))}});
}

// Has a single coordinate and no entry -3, unlike the EC2 key above.
CBOR eddsaKey(std::size_t xLength = 32, std::int64_t crv = 6) {
  return CBOR::makeMap({{integer(1), integer(1)},
                        {integer(3), integer(-8)},
                        {integer(-1), integer(crv)},
                        {integer(-2), CBOR::makeBytes(Bytes(xLength, 0x33))}});
}

TEST(CTAP2Authenticator, StatusBytesMapToHardwareKeyErrors) {
  // Some statuses share an error, such as 0x27 and 0x2D for a cancelled request. Statuses without
  // a meaning of their own, such as 0x01 and 0x7F, keep their code in the message as two uppercase
  // hex digits.
  const std::vector<std::pair<std::uint8_t, HardwareKeyError>> table = {
      {0x26, HardwareKeyError::unavailable("this key type")},
      {0x27, HardwareKeyError::cancelled()},
      {0x2D, HardwareKeyError::cancelled()},
      {0x2E, HardwareKeyError::wrongDevice()},
      {0x2F, HardwareKeyError::timeout()},
      {0x31, HardwareKeyError::pinInvalid(std::nullopt)},
      {0x32, HardwareKeyError::pinBlocked()},
      {0x34, HardwareKeyError::pinBlocked()},
      {0x35, HardwareKeyError::deviceError("no PIN set")},
      {0x36, HardwareKeyError::pinRequired()},
      {0x01, HardwareKeyError::deviceError("CTAP2 error 0x01")},
      {0x7F, HardwareKeyError::deviceError("CTAP2 error 0x7F")},
  };
  for (const auto& [status, error] : table) {
    EXPECT_EQ(CTAP2Authenticator::statusError(status), error) << int(status);
    // The same status is also sent as a one-byte reply, to show that a full request reports it
    // unchanged.
    EXPECT_EQ(hardwareError([&] { answering({{status}}).getInfo(); }), error) << int(status);
  }
}

TEST(CTAP2Authenticator, RepliesThatAreNotOneItemAreRefused) {
  EXPECT_EQ(hardwareError([] { answering({{}}).getInfo(); }),
            HardwareKeyError::invalidData("empty CTAP2 reply"));
  // After the status byte 00 comes a complete empty map and then one byte too many. The next case
  // has a tag, which the decoder does not support; both end in the same error.
  EXPECT_EQ(hardwareError([] { answering({hex("00 a0 00")}).getInfo(); }),
            HardwareKeyError::invalidData("CTAP2 CBOR"));
  EXPECT_EQ(hardwareError([] { answering({hex("00 c0")}).getInfo(); }),
            HardwareKeyError::invalidData("CTAP2 CBOR"));
  // exchange itself accepts any single item and leaves it to its callers to ask for a map.
  EXPECT_EQ(answering({hex("00 01")}).exchange(CTAP2Command::getInfo, std::nullopt), integer(1));
  EXPECT_EQ(hardwareError([] { CTAP2Authenticator{CTAP2ScriptedTransport::replying({})}.getInfo(); }),
            HardwareKeyError::noDevice());
}

TEST(CTAP2Authenticator, GetInfoKeepsOnlyWellTypedEntries) {
  // A success status with nothing after it counts as empty information and not as an error. The
  // PIN protocol then falls back to 1.
  const auto empty = answering({{0x00}}).getInfo();
  EXPECT_EQ(empty, CTAP2Info{});
  EXPECT_FALSE(empty.isPINSet());
  EXPECT_FALSE(empty.needsPINForMakeCredential());
  EXPECT_EQ(empty.preferredPINProtocol(), 1);

  // Wrongly typed entries are left out one by one while the rest of the reply is kept. Dropped
  // here are the number among the versions, the option with an integer value, the option with an
  // integer key and the text among the protocols.
  const auto mixed = answering({ctap2Reply(CBOR::makeMap({
                                   {integer(1), CBOR::makeArray({text("FIDO_2_0"), integer(3)})},
                                   {integer(4), CBOR::makeMap({{text("clientPin"), CBOR::makeBool(true)},
                                                               {text("rk"), integer(1)},
                                                               {integer(7), CBOR::makeBool(true)}})},
                                   {integer(6), CBOR::makeArray({integer(2), text("x"), integer(1)})},
                                   {integer(3), CBOR::makeBytes(Bytes(16, 0))},
                               }))})
                         .getInfo();
  EXPECT_EQ(mixed.versions, std::vector<std::string>{"FIDO_2_0"});
  EXPECT_EQ(mixed.options, (std::map<std::string, bool>{{"clientPin", true}}));
  EXPECT_EQ(mixed.pinProtocols, (std::vector<std::int64_t>{2, 1}));
  // The first protocol listed is preferred, not the lowest.
  EXPECT_EQ(mixed.preferredPINProtocol(), 2);
  EXPECT_TRUE(mixed.needsPINForMakeCredential());
}

TEST(CTAP2Info, PINNeedsFollowTheOptions) {
  struct Case {
    std::map<std::string, bool> options;
    bool isPINSet;
    bool needsPINForMakeCredential;
  };
  // Only clientPin set to true means that a PIN exists; false and absent both count as not set.
  // Creating a credential then needs the PIN unless makeCredUvNotRqd is true.
  const std::vector<Case> cases = {
      {{{"clientPin", true}}, true, true},
      {{{"clientPin", true}, {"makeCredUvNotRqd", true}}, true, false},
      {{{"clientPin", true}, {"makeCredUvNotRqd", false}}, true, true},
      {{{"clientPin", false}}, false, false},
      {{{"makeCredUvNotRqd", true}}, false, false},
  };
  for (const auto& c : cases) {
    CTAP2Info info;
    info.options = c.options;
    EXPECT_EQ(info.isPINSet(), c.isPINSet);
    EXPECT_EQ(info.needsPINForMakeCredential(), c.needsPINForMakeCredential);
  }
}

TEST(CTAP2Authenticator, MakeCredentialSendsOnlyWhatIsNeeded) {
  const Bytes id(16, 0x5A);
  Bytes key, edKey;
  es256Key().write(key);
  eddsaKey().write(edKey);
  // The first reply carries an ES256 key and the second an EdDSA key, matching the algorithms of
  // the two calls below. Flag 0x40, present in both 0x41 and 0x45, says that credential data
  // follows the head.
  auto authenticator = answering(
      {ctap2Reply(CBOR::makeMap({{integer(2), CBOR::makeBytes(authData(rpID, 0x41, attested(id, key)))}})),
       ctap2Reply(
           CBOR::makeMap({{integer(2), CBOR::makeBytes(authData(rpID, 0x45, attested(id, edKey)))}}))});
  const Bytes hash(32, 0x01);
  const auto credential = authenticator.makeCredential(hash, rpID, Bytes(32, 0), "openssh",
                                                       CTAP2Algorithm::es256, false, std::nullopt, 0);
  EXPECT_EQ(credential.credentialID, id);
  // The uncompressed point: one prefix byte and two coordinates of 32 bytes.
  EXPECT_EQ(credential.publicKey.size(), 65u);
  EXPECT_EQ(credential.flags, 0x41);
  authenticator.makeCredential(hash, rpID, Bytes(32, 0), "openssh", CTAP2Algorithm::eddsa, true, Bytes(32, 7),
                               2);

  const auto& sent = scriptOf(authenticator).sent;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, 0x01);
  const CBOR plain = sent[0].decoded();
  // Without a resident key or a PIN only entries 1 to 4 are sent; options and PIN fields are left
  // out altogether.
  EXPECT_EQ(plain.mapValue()->size(), 4u);
  EXPECT_EQ(*plain.member(1), CBOR::makeBytes(hash));
  EXPECT_EQ(*plain.member(2), CBOR::makeMap({{text("id"), text("ssh:")}, {text("name"), text("ssh:")}}));
  EXPECT_EQ(*plain.member(3), CBOR::makeMap({{text("id"), CBOR::makeBytes(Bytes(32, 0))},
                                             {text("name"), text("openssh")},
                                             {text("displayName"), text("openssh")}}));
  // {"alg": -7, "type": "public-key"} in canonical order.
  EXPECT_EQ(hexEncode(plain.member(4)->arrayValue()->front().encoded()),
            "a263616c672664747970656a7075626c69632d6b6579");
  const CBOR withPIN = sent[1].decoded();
  // Differs from the ES256 entry in one byte: -8 is encoded as 27 where -7 is 26.
  EXPECT_EQ(hexEncode(withPIN.member(4)->arrayValue()->front().encoded()),
            "a263616c672764747970656a7075626c69632d6b6579");
  EXPECT_EQ(*withPIN.member(7), CBOR::makeMap({{text("rk"), CBOR::makeBool(true)}}));
  EXPECT_EQ(*withPIN.member(8), CBOR::makeBytes(Bytes(32, 7)));
  EXPECT_EQ(hexEncode(withPIN.member(9)->encoded()), "02");
  // The four basic entries plus 7 for the options, 8 for the PIN authentication and 9 for its
  // protocol.
  EXPECT_EQ(withPIN.mapValue()->size(), 7u);
}

TEST(CTAP2Authenticator, MakeCredentialNeedsByteStringAuthData) {
  auto call = [](Bytes reply) {
    return hardwareError([&] {
      answering({reply}).makeCredential(Bytes(32), rpID, Bytes(32), "openssh", CTAP2Algorithm::es256, false,
                                        std::nullopt, 0);
    });
  };
  EXPECT_EQ(call(ctap2Reply(CBOR::makeMap({{integer(2), text("authData")}}))),
            HardwareKeyError::invalidData("makeCredential authData"));
  // A reply with no map at all gives the same error as one whose entry 2 has the wrong type.
  EXPECT_EQ(call({0x00}), HardwareKeyError::invalidData("makeCredential authData"));
}

TEST(CTAP2Authenticator, GetAssertionSendsOneAllowedCredentialAndThePresenceOption) {
  const Bytes signature{0x30, 0x00};
  auto reply = ctap2Reply(CBOR::makeMap(
      {{integer(2), CBOR::makeBytes(authData(rpID, 0x05))}, {integer(3), CBOR::makeBytes(signature)}}));
  auto authenticator = answering({reply, reply});
  const auto assertion = authenticator.getAssertion(rpID, Bytes(32, 2), Bytes{9, 9}, true, std::nullopt, 0);
  // Flags and counter are taken from the 37-byte head, here 0x05 and 0; the signature is passed on
  // as received.
  EXPECT_EQ(assertion, (CTAP2Assertion{0x05, 0, signature}));
  authenticator.getAssertion(rpID, Bytes(32, 2), Bytes{9, 9}, false, Bytes(16, 3), 1);
  const auto& sent = scriptOf(authenticator).sent;
  const CBOR first = sent[0].decoded();
  EXPECT_EQ(sent[0].command, 0x02);
  EXPECT_EQ(first.mapValue()->size(), 4u);
  EXPECT_EQ(*first.member(1), text("ssh:"));
  EXPECT_EQ(*first.member(3), CBOR::makeArray({CBOR::makeMap({{text("id"), CBOR::makeBytes({9, 9})},
                                                              {text("type"), text("public-key")}})}));
  // The map {"up": true}. The option is also written when it is false, as f4 in the second
  // request, and is not left to a default.
  EXPECT_EQ(hexEncode(first.member(5)->encoded()), "a1627570f5");
  const CBOR second = sent[1].decoded();
  EXPECT_EQ(hexEncode(second.member(5)->encoded()), "a1627570f4");
  // Entries 6 and 7 appear only when a PIN authentication is given; the first request had just
  // four entries.
  EXPECT_EQ(*second.member(6), CBOR::makeBytes(Bytes(16, 3)));
  EXPECT_EQ(*second.member(7), integer(1));
}

TEST(CTAP2Credential, AttestedCredentialDataIsCheckedInOrder) {
  Bytes emptyMap{0xA0};
  Bytes key;
  es256Key().write(key);
  const Bytes id(16, 1);
  // The 54 bytes of 0x40 have the credential flag set but are one short of 37 + 16 + 2 = 55, the
  // head, AAGUID and id length. The next case is long enough but lacks flag 0x40. An empty id and
  // data that ends right after the id share one message. The last two have a key part that is an
  // empty map or does not decode.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {Bytes(54, 0x40), "no attested credential"},
      {authData(rpID, 0x01, attested(id, key)), "no attested credential"},
      {authData("ssh:other", 0x41, attested(id, key)), "rpIdHash mismatch"},
      {authData(rpID, 0x41, attested({}, key)), "credential id"},
      {authData(rpID, 0x41, attested(id, {})), "credential id"},
      {authData(rpID, 0x41, attested(id, emptyMap)), "COSE key"},
      {authData(rpID, 0x41, attested(id, {0xFF})), "COSE key"},
  };
  for (const auto& [data, message] : cases) {
    EXPECT_EQ(hardwareError([&] { CTAP2Credential::parse(data, rpID, CTAP2Algorithm::es256); }),
              HardwareKeyError::invalidData(message))
        << message << " " << data.size();
  }
  // Confirms that this case stops exactly where the key would begin: 37 + 16 + 2 + 16 = 71.
  EXPECT_EQ(authData(rpID, 0x41, attested(id, {})).size(), 71u);
  // An extension map directly follows the key, announced by flag 0x80 in 0xC5. The parser has to
  // take the key as one item and tolerate the bytes after it.
  Bytes withExtensions = key;
  CBOR::makeMap({{text("credProtect"), integer(1)}}).write(withExtensions);
  const auto credential =
      CTAP2Credential::parse(authData(rpID, 0xC5, attested(id, withExtensions)), rpID, CTAP2Algorithm::es256);
  EXPECT_EQ(credential.flags, 0xC5);
  EXPECT_EQ(credential.algorithm, CTAP2Algorithm::es256);
}

TEST(CTAP2Algorithm, COSEKeysBecomeRawPublicKeys) {
  const Bytes point = parseCOSEKey(CTAP2Algorithm::es256, es256Key());
  // Layout of the point: 0x04 at index 0, x from 1 to 32 and y from 33 to 64. Checking indexes 1
  // and 64 shows that x comes first.
  ASSERT_EQ(point.size(), 65u);
  EXPECT_EQ(point[0], 0x04);
  EXPECT_EQ(point[1], 0x11);
  EXPECT_EQ(point[64], 0x22);
  EXPECT_EQ(parseCOSEKey(CTAP2Algorithm::eddsa, eddsaKey()), Bytes(32, 0x33));
  // The messages separate the checks: an algorithm other than the requested one gives "COSE key",
  // while a wrong key type or a short coordinate gives the EC2 message. For EdDSA a wrong curve
  // gives the OKP message, but a wrong length or a value that is not a map gives "COSE key".
  const std::vector<std::tuple<CTAP2Algorithm, CBOR, std::string>> refused = {
      {CTAP2Algorithm::es256, es256Key(32, -8), "COSE key"},
      {CTAP2Algorithm::es256, es256Key(31), "COSE EC2 key"},
      {CTAP2Algorithm::es256, es256Key(32, -7, 1), "COSE EC2 key"},
      {CTAP2Algorithm::eddsa, eddsaKey(32, 1), "COSE OKP key"},
      {CTAP2Algorithm::eddsa, eddsaKey(33), "COSE key"},
      {CTAP2Algorithm::eddsa, integer(1), "COSE key"},
  };
  for (const auto& [algorithm, key, message] : refused) {
    EXPECT_EQ(hardwareError([&] { parseCOSEKey(algorithm, key); }), HardwareKeyError::invalidData(message));
  }
  EXPECT_EQ(ctap2AlgorithmFromRawValue(-7), CTAP2Algorithm::es256);
  EXPECT_EQ(ctap2AlgorithmFromRawValue(-8), CTAP2Algorithm::eddsa);
  // An identifier outside the two supported algorithms gives no value instead of an error.
  EXPECT_EQ(ctap2AlgorithmFromRawValue(-257), std::nullopt);
}

TEST(CTAP2Assertion, ReplyNeedsAuthDataAndSignature) {
  // Builds a reply with authenticator data in entry 2; without a signature, entry 3 is left out
  // entirely.
  auto reply = [](const Bytes& data, std::optional<CBOR> signature) {
    CBOR::Map map{{integer(2), CBOR::makeBytes(data)}};
    if (signature) map.insert_or_assign(integer(3), *signature);
    return CBOR::makeMap(std::move(map));
  };
  // Cutting the last counter byte leaves 36 bytes, one less than the fixed head.
  Bytes short36 = authData(rpID, 0x01);
  short36.pop_back();
  EXPECT_EQ(hardwareError([&] { CTAP2Assertion::parse(reply(short36, std::nullopt), rpID); }),
            HardwareKeyError::invalidData("getAssertion reply"));
  EXPECT_EQ(hardwareError([&] { CTAP2Assertion::parse(reply(authData(rpID, 1), text("sig")), rpID); }),
            HardwareKeyError::invalidData("getAssertion reply"));
  EXPECT_EQ(hardwareError([&] { CTAP2Assertion::parse(integer(0), rpID); }),
            HardwareKeyError::invalidData("getAssertion reply"));
  // The signature has the right type here, so the foreign relying party hash is what gets the
  // reply refused.
  EXPECT_EQ(
      hardwareError([&] { CTAP2Assertion::parse(reply(authData("ssh:x", 1), CBOR::makeBytes({})), rpID); }),
      HardwareKeyError::invalidData("rpIdHash mismatch"));
  Bytes counted = sha256(bytesFromString(rpID));
  // Flags 0xFF, then the counter 00 00 01 02, read high byte first: 1 * 256 + 2 = 258.
  appendBytes(counted, Bytes{0xFF, 0x00, 0x00, 0x01, 0x02});
  EXPECT_EQ(CTAP2Assertion::parse(reply(counted, CBOR::makeBytes({1, 2})), rpID),
            (CTAP2Assertion{0xFF, 258, Bytes{1, 2}}));
}

}  // namespace
}  // namespace cvl
