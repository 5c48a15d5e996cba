#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CVLBase/Core/Encoding.h"
#include "CVLSync/Vault/VaultLayout.h"

namespace cvl {
namespace {

using json = nlohmann::json;

Date at(double seconds) { return DateCoding::fromSecondsSinceReferenceDate(seconds); }

IndexEntry hostEntry(std::string name, std::uint64_t version = 1) {
  return {std::move(name), SyncRecordKind::host, UUID(), version, at(100.5), UUID(), false};
}

IndexBody bodyWith(std::vector<IndexEntry> entries, std::vector<ForeignIndexEntry> foreign = {}) {
  return {"VAULT", 1, 2, UUID(), at(200), std::move(entries), {}, std::move(foreign)};
}

TEST(IndexBody, ForeignEntriesTravelInsideEntriesSortedByName) {
  ForeignIndexEntry foreign{"aaaa", "laterKind", UUID(), 4, at(5), UUID(), true};
  auto body = bodyWith({hostEntry("zzzz")}, {foreign});
  auto document = json::parse(stringFromBytes(body.encode()));
  EXPECT_EQ(document.size(), 7u);
  ASSERT_EQ(document["entries"].size(), 2u);
  EXPECT_EQ(document["entries"][0]["name"], "aaaa");
  EXPECT_EQ(document["entries"][0]["kind"], "laterKind");
  EXPECT_EQ(document["entries"][1]["kind"], "host");
  auto decoded = IndexBody::decode(body.encode());
  EXPECT_EQ(decoded, body);
  ASSERT_EQ(decoded.foreignEntries.size(), 1u);
  EXPECT_EQ(decoded.foreignEntries[0], foreign);

  document["foreignEntries"] = json::array({1, 2});
  document["unknown"] = "ignored";
  EXPECT_EQ(IndexBody::decode(bytesFromString(document.dump())), body);
}

// A device keeps the body it wrote in place of opening its own bytes again: the kept form
// must be what those bytes decode to, to the nanosecond and in order.
TEST(IndexBody, DecodedFormIsWhatItsBytesDecodeTo) {
  auto odd = [](std::int64_t nanoseconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nanoseconds)));
  };
  auto entry = hostEntry("zzzz");
  entry.updatedAt = odd(1'734'567'890'123'456'789);
  ForeignIndexEntry later{"mmmm", "laterKind", UUID(), 4, odd(1'734'567'891'987'654'321), UUID(), true};
  ForeignIndexEntry earlier{"bbbb", "laterKind", UUID(), 2, at(5), UUID(), false};
  auto body = bodyWith({entry, hostEntry("aaaa")}, {later, earlier});
  body.writtenAt = odd(1'734'567'892'000'000'001);
  body.devices = {{UUID(), "one", "Linux", odd(1'000'000'000'999'999'999), odd(1'734'567'893'111'111'111),
                   odd(1'734'567'894'222'222'222)},
                  {UUID(), "two", "Linux", at(7), at(8.25), std::nullopt}};
  auto kept = body.decodedForm();
  EXPECT_EQ(IndexBody::decode(body.encode()), kept);
  EXPECT_NE(kept, body);
  EXPECT_EQ(kept.decodedForm(), kept);
}

// The index is written by hand; its bytes must stay those of the compact sorted-key dump.
TEST(IndexBody, EncodingIsTheCompactSortedDumpOfItsDocument) {
  struct Case {
    const char* what;
    IndexBody body;
  };
  auto awkward = bodyWith({hostEntry("a"), hostEntry("b", maxRecordVersion)},
                          {{"c", "kind \"quoted\" \\ \u00e9\n", UUID(), 0, at(-0.25), UUID(), true}});
  awkward.vaultID = "vault\t\u2603";
  awkward.counter = UINT64_MAX;
  awkward.writtenAt = at(0.00001);
  awkward.devices = {{UUID(), "Desk \"one\"", "Linux", at(1), at(788918400.125), at(3)},
                     {UUID(), "", "", at(0), at(2.5), std::nullopt}};
  auto dated = bodyWith({hostEntry("x")});
  dated.entries[0].updatedAt = at(123456789.75);
  dated.entries[0].kind = SyncRecordKind::knownHost;
  dated.entries[0].deleted = true;
  for (const auto& [what, body] : std::vector<Case>{{"empty", bodyWith({})}, {"awkward", awkward}, {"dated", dated}}) {
    auto text = stringFromBytes(body.encode());
    EXPECT_EQ(text, json::parse(text).dump()) << what;
    EXPECT_EQ(IndexBody::decode(bytesFromString(text)), body) << what;
    // Indented, the same document takes the general parser.
    EXPECT_EQ(IndexBody::decode(bytesFromString(json::parse(text).dump(1))), body) << what;
  }
}

TEST(IndexBody, WellFormedness) {
  EXPECT_TRUE(bodyWith({hostEntry("a", maxRecordVersion)}).isWellFormed());
  EXPECT_FALSE(bodyWith({hostEntry("a", maxRecordVersion + 1)}).isWellFormed());
  EXPECT_FALSE(bodyWith({hostEntry("same"), hostEntry("same")}).isWellFormed());
  EXPECT_FALSE(bodyWith({hostEntry("a")}, {{"a", "x", UUID(), 1, at(0), UUID(), false}}).isWellFormed());
  for (const std::string& name : std::vector<std::string>{"index", "keyring", ".", std::string(129, 'a')})
    EXPECT_FALSE(bodyWith({hostEntry(name)}).isWellFormed()) << name;
}

TEST(RemoteDocuments, MissingRequiredKeysFailAndNullMeansAbsent) {
  SyncDevice device{UUID(), "Desk", "Linux", at(1), at(2), std::nullopt};
  auto body = bodyWith({});
  body.devices = {device};
  auto document = json::parse(stringFromBytes(body.encode()));
  EXPECT_FALSE(document["devices"][0].contains("revokedAt"));
  document["devices"][0]["revokedAt"] = nullptr;
  EXPECT_FALSE(IndexBody::decode(bytesFromString(document.dump())).devices[0].isRevoked());
  document.erase("counter");
  EXPECT_THROW(IndexBody::decode(bytesFromString(document.dump())), VaultFormatError);
  EXPECT_THROW(IndexEnvelope::decode(bytesFromString("[]")), VaultFormatError);
  EXPECT_THROW(Keyring::decode(bytesFromString("not json")), VaultFormatError);
}

TEST(RemoteDocuments, KeysAreSortedAndCompact) {
  IndexEnvelope envelope{1, "V", 2, Bytes(28, 0)};
  EXPECT_EQ(stringFromBytes(envelope.encode()),
            "{\"format\":1,\"generation\":2,\"sealed\":\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\","
            "\"vaultID\":\"V\"}");
  EXPECT_EQ(IndexEnvelope::decode(envelope.encode()), envelope);
  EXPECT_EQ(envelope.associatedData().size(), 13u);
}

// The envelope is written by hand too: its bytes must stay those of the document's dump.
TEST(IndexEnvelope, EncodingIsTheCompactSortedDumpOfItsDocument) {
  Bytes everyByte;
  for (int i = 0; i < 257; ++i) everyByte.push_back(std::uint8_t(i * 7));
  for (const auto& envelope : {IndexEnvelope{1, "V", 2, Bytes(28, 0)}, IndexEnvelope{1, "V", 3, everyByte},
                               IndexEnvelope{-3, "vault\t\"\u2603\\", UINT32_MAX, Bytes(1000, 0xfb)},
                               IndexEnvelope{INT64_MAX, "", 0, {}}}) {
    auto text = stringFromBytes(envelope.encode());
    json document = {{"format", envelope.format},
                     {"generation", envelope.generation},
                     {"sealed", base64Encode(envelope.sealed)},
                     {"vaultID", envelope.vaultID}};
    EXPECT_EQ(text, document.dump()) << envelope.vaultID;
    EXPECT_EQ(IndexEnvelope::decode(bytesFromString(text)), envelope) << envelope.vaultID;
  }
}

TEST(IndexEnvelope, DecodesEveryJSONFormOfItAlike) {
  IndexEnvelope envelope{1, "V-1", 7, bytesFromString("sealed?>")};
  auto compact = stringFromBytes(envelope.encode());
  ASSERT_EQ(compact, "{\"format\":1,\"generation\":7,\"sealed\":\"c2VhbGVkPz4=\",\"vaultID\":\"V-1\"}");
  for (std::string text : {compact, std::string(" ") + compact + "\n",
                           std::string("{\"vaultID\":\"V-1\",\"sealed\":\"c2VhbGVkPz4=\",\"generation\":7,\"format\":1}"),
                           std::string("{\"format\":1,\"generation\":7,\"sealed\":\"c2VhbGVkPz4\\u003d\",\"vaultID\":\"V-1\"}")})
    EXPECT_EQ(IndexEnvelope::decode(bytesFromString(text)), envelope) << text;
  for (std::string text :
       {std::string("{\"format\":1.0,\"generation\":7,\"sealed\":\"c2VhbGVkPz4=\",\"vaultID\":\"V-1\"}"),
        std::string("{\"format\":01,\"generation\":7,\"sealed\":\"c2VhbGVkPz4=\",\"vaultID\":\"V-1\"}"),
        std::string("{\"format\":1,\"generation\":4294967296,\"sealed\":\"c2VhbGVkPz4=\",\"vaultID\":\"V\"}"),
        std::string("{\"format\":1,\"generation\":7,\"sealed\":\"c2VhbGVkPz4*\",\"vaultID\":\"V-1\"}"),
        std::string("{\"format\":1,\"generation\":7,\"sealed\":\"c2VhbGVkPz4=\",\"vaultID\":\"V-1\"}x"),
        std::string("{\"format\":1,\"generation\":7,\"sealed\":\"c2VhbGVkPz4=\",\"vaultID\":\"V-1\"")})
    EXPECT_THROW(IndexEnvelope::decode(bytesFromString(text)), VaultFormatError) << text;
}

TEST(Keyring, MACSeparatesItemsAndChecksLength) {
  Keyring keyring{
      1, "V", Bytes(32, 1), {{1, Bytes(32, 2), Bytes(60, 3)}, {2, Bytes(32, 4), Bytes(60, 5)}}, {}};
  Bytes key(32, 9);
  keyring.mac = keyring.computeMAC(key);
  EXPECT_TRUE(keyring.verifyMAC(key));
  EXPECT_FALSE(keyring.verifyMAC(Bytes(32, 8)));
  auto swapped = keyring;
  std::swap(swapped.keys[0], swapped.keys[1]);
  EXPECT_FALSE(swapped.verifyMAC(key));
  auto moved = keyring;
  moved.keys[0].ephemeralPublicKey.push_back(moved.keys[0].sealed.front());
  moved.keys[0].sealed.erase(moved.keys[0].sealed.begin());
  EXPECT_FALSE(moved.verifyMAC(key));
  auto shortMAC = keyring;
  shortMAC.mac->pop_back();
  EXPECT_FALSE(shortMAC.verifyMAC(key));
  auto wide = keyring;
  wide.format = std::int64_t(1) << 33;
  EXPECT_FALSE(wide.verifyMAC(key));
  EXPECT_EQ(Keyring::decode(keyring.encode()), keyring);
}

TEST(RecordPayload, RoundTripsWithSecrets) {
  RecordPayload payload{SyncRecordKind::identity,
                        bytesFromString("{\"a\":1}"),
                        {{"rqp-waguul-ABC", SecretBytes(std::string_view("pass\"word")), true}}};
  auto encoded = payload.encode();
  auto document = json::parse(encoded.text());
  EXPECT_EQ(document["kind"], "identity");
  EXPECT_EQ(RecordPayload::decode(encoded.view()), payload);
  document["kind"] = "unknownKind";
  EXPECT_THROW(RecordPayload::decode(bytesFromString(document.dump())), VaultFormatError);
}

TEST(RandomBlobName, DrawsThirtyTwoBase32Characters) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto name = randomBlobName();
    EXPECT_EQ(name.size(), 32u);
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace cvl
