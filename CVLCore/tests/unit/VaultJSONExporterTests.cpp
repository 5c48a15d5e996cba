/*
 * Checks the readable JSON export of a library: which records appear, how secrets are reduced to
 * flags, how the text is laid out, and that a document can be decoded again. Libraries are built
 * in memory and exported at a fixed time, then examined both as raw text and as parsed JSON. The
 * last test alters an encoded document to find which lists decoding can do without.
 */
#include <gtest/gtest.h>

#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Vault/VaultJSONExporter.h"

namespace cvl {
namespace {

// exportedAt is written in whole seconds, and the .75 shows that the fraction is dropped, not
// rounded up to second 01.
const Date kNow = DateCoding::fromSecondsSinceReferenceDate(788918400.75);
const std::string kKey = "AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4";

nlohmann::json exported(const AppDatabase& database) {
  const Bytes bytes = VaultJSONExporter::exportJSON(database, kNow);
  return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
}

TEST(VaultJSONExporter, EmptyLibrary) {
  const AppDatabase database = AppDatabase::inMemoryDatabase();
  const nlohmann::json document = exported(database);
  EXPECT_EQ(document.at("format"), "vidoravev-avoz");
  EXPECT_EQ(document.at("version"), 1);
  EXPECT_EQ(document.at("exportedAt"), "2026-01-01T00:00:00Z");
  // Lists without records are written as [] and not left out, so they can be looked up in an empty
  // export too.
  for (const char* list :
       {"hosts", "groups", "tags", "snippets", "identities", "portForwards", "keys", "hostAuthorities"}) {
    EXPECT_EQ(document.at(list), nlohmann::json::array()) << list;
  }
}

TEST(VaultJSONExporter, WritesLiveRecordsWithoutSecrets) {
  const AppDatabase database = AppDatabase::inMemoryDatabase();
  SSHHost withPassword;
  withPassword.label = "web";
  withPassword.address = "web.example";
  withPassword.passwordSecretRef = "rqp-waguul-SECRET1";
  withPassword.environment = {{"TOKEN", "hidden-value"}};
  withPassword.moshSettings = MoshSettings{"/usr/local/bin/mosh-server", std::nullopt};
  withPassword = database.saveRecord(withPassword, kNow);
  SSHHost emptyReference;
  emptyReference.passwordSecretRef = "";
  emptyReference.proxyPasswordSecretRef = "rqp-waguul-SECRET2";
  emptyReference.serialSettings = SerialSettings();
  emptyReference.connectionKind = "serial";
  emptyReference = database.saveRecord(emptyReference, kNow);
  const SSHHost deleted = database.saveRecord(SSHHost(), kNow);
  database.softDeleteRecord<SSHHost>(deleted.id, kNow);
  SSHKeyRecord key;
  key.name = "laptop";
  key.publicKey = "ssh-ed25519 " + kKey;
  key.privateKeySecretRef = "rqp-waguul-PRIVATE";
  database.saveRecord(key, kNow);
  database.saveRecord(HostKeyAuthority(UUID(), HostKeyAuthority::Marker::revoked, "*.example", "ssh-ed25519",
                                       kKey, "", kNow, 0, std::nullopt),
                      kNow);
  database.saveRecord(HostKeyAuthority(UUID(), HostKeyAuthority::Marker::certAuthority, "*", "ssh-ed25519",
                                       kKey, "two words", kNow, 0, std::nullopt),
                      kNow);

  const Bytes bytes = VaultJSONExporter::exportJSON(database, kNow);
  const std::string text(bytes.begin(), bytes.end());
  // The shared prefix of the references is searched in the whole text, so a reference written
  // under any member name fails here.
  EXPECT_EQ(text.find("rqp-waguul"), std::string::npos);
  EXPECT_EQ(text.find("hidden-value"), std::string::npos);
  EXPECT_NE(text.find("\"/usr/local/bin/mosh-server\""), std::string::npos);  // slash unescaped
  EXPECT_NE(text.find("\n  \"exportedAt\""), std::string::npos);              // one member per line

  const nlohmann::json document = nlohmann::json::parse(text);
  // The soft-deleted third host is left out.
  ASSERT_EQ(document.at("hosts").size(), 2U);
  const nlohmann::json& first = document.at("hosts")[0];
  const nlohmann::json& second = document.at("hosts")[1];
  EXPECT_EQ(first.at("id"), withPassword.id.uuidString());
  EXPECT_EQ(first.at("hasPassword"), true);
  EXPECT_EQ(first.at("hasProxyPassword"), false);
  EXPECT_EQ(first.at("connectionKind"), "ssh");
  EXPECT_FALSE(first.contains("serialSettings"));
  // Optional fields without a value are omitted, not written as null; the mosh settings below
  // likewise keep just serverPath.
  EXPECT_FALSE(first.contains("port"));
  EXPECT_EQ(first.at("moshSettings"), (nlohmann::json{{"serverPath", "/usr/local/bin/mosh-server"}}));
  EXPECT_EQ(second.at("hasPassword"), true);
  EXPECT_EQ(second.at("hasProxyPassword"), true);
  EXPECT_EQ(second.at("serialSettings").size(), 5U);
  const nlohmann::json& keyEntry = document.at("keys")[0];
  EXPECT_EQ(keyEntry.at("keyType"), "ed25519");
  EXPECT_FALSE(keyEntry.contains("certificate"));
  // The exact member count makes a newly exported key field fail here until this test is updated.
  EXPECT_EQ(keyEntry.size(), 4U);
  // An OpenSSH known_hosts line: marker, host pattern, algorithm and key, then the comment, whose
  // inner space is kept.
  EXPECT_EQ(document.at("hostAuthorities")[0].at("knownHostsLine"), "@revoked *.example ssh-ed25519 " + kKey);
  EXPECT_EQ(document.at("hostAuthorities")[1].at("knownHostsLine"),
            "@cert-authority * ssh-ed25519 " + kKey + " two words");

  // Decoding yields whole seconds, so the expected document is built at 788918400 instead of kNow,
  // whose .75 could not match.
  const auto decoded = VaultJSONExporter::Document::decode(document);
  EXPECT_EQ(decoded,
            VaultJSONExporter::makeDocument(database, DateCoding::fromSecondsSinceReferenceDate(788918400)));
}

TEST(VaultJSONExporter, DecodingNeedsTheRequiredLists) {
  nlohmann::json document = VaultJSONExporter::makeDocument(AppDatabase::inMemoryDatabase(), kNow).encode();
  // One list is removed and the other set to null; both decode to no value, whereas a missing
  // hosts list throws.
  document.erase("keys");
  document["hostAuthorities"] = nullptr;
  const auto decoded = VaultJSONExporter::Document::decode(document);
  EXPECT_FALSE(decoded.keys);
  EXPECT_FALSE(decoded.hostAuthorities);
  document.erase("hosts");
  EXPECT_THROW(VaultJSONExporter::Document::decode(document), DatabaseError);
}

}  // namespace
}  // namespace cvl
