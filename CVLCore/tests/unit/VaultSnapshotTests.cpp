/*
 * Covers the snapshot document carried inside a vault backup: its encoding, strict decoding,
 * secret references, record count and validation. One builder returns a complete, valid snapshot,
 * and the tests edit it or its JSON to break rules or leave members out. Decoding looks at the
 * schema version first, then reads the members, then validates against the given limits, so the
 * expected error depends on which stage meets the fault first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Vault/VaultImportError.h"
#include "CVLCore/Vault/VaultSnapshot.h"

namespace cvl {
namespace {

const std::string hostKey = "AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4";
const Date exported = DateCoding::fromSecondsSinceReferenceDate(788918400.25);

// The storage text also feeds the name and the reference, so it is moved from last; moving it
// earlier would leave those built from an unspecified string.
SSHKeyRecord makeKey(std::string storage, bool thisDeviceOnly) {
  SSHKeyRecord key;
  key.name = storage;
  key.privateKeySecretRef = "rqp-waguul-" + storage;
  key.storage = std::move(storage);
  key.thisDeviceOnly = thisDeviceOnly;
  return key;
}

// One record of every kind, a settings row and one secret; it passes validation.
VaultSnapshot fullSnapshot() {
  VaultSnapshot snapshot;
  snapshot.exportedAt = exported;
  SSHHost host;
  host.label = "web";
  host.address = "web.example";
  host.port = 22;
  host.passwordSecretRef = "rqp-waguul-PW1";
  host.proxyPasswordSecretRef = "rqp-waguul-PROXY1";
  SSHHost second;
  second.passwordSecretRef = "rqp-waguul-PW2";
  snapshot.hosts = {host, second};
  snapshot.groups = {HostGroup()};
  snapshot.tags = {Tag()};
  Identity identity;
  identity.passwordSecretRef = "rqp-waguul-ID";
  snapshot.identities = {identity};
  // The secureEnclave key differs from the others in that secretReferences leaves it out. Four
  // keys is also the per-type limit of the validation table, so a fifth would break that table.
  snapshot.keys = {makeKey("software", false), makeKey("secureEnclave", true), makeKey("securityKey", true),
                   makeKey("future", false)};
  KnownHost known;
  known.port = 22;
  snapshot.knownHosts = {known};
  snapshot.snippets = {Snippet()};
  snapshot.customThemes = {CustomTheme()};
  AppSettings settings;
  settings.terminalFontSize = 13.5;
  settings.updatedAt = exported;
  snapshot.settings = settings;
  PortForwardRule rule;
  rule.kind = "dynamic";
  snapshot.portForwards = {rule};
  snapshot.hostAuthorities = {HostKeyAuthority(UUID(), HostKeyAuthority::Marker::revoked, "*", "ssh-ed25519",
                                               hostKey, "old", exported, 3, std::nullopt)};
  CloudAccount account;
  account.provider = "aws";
  account.credentialsSecretRef = "rqp-waguul-CLOUD";
  snapshot.cloudAccounts = {account};
  CloudHostLink link;
  link.instanceID = "i-1";
  snapshot.cloudHostLinks = {link};
  // The length of 3 is given because the zero byte would otherwise end the text after p. The other
  // references have no secret here, which is valid, since validation accepts missing ones.
  snapshot.secrets = {{"rqp-waguul-PW1", SecretBytes(std::string_view("p\0w", 3)), false, false}};
  return snapshot;
}

std::string documentText(const VaultSnapshot& snapshot) { return std::string(snapshot.encodeJSON().text()); }

// Decodes with the default limits. The vaultNotEmpty at the end is a filler for a document that
// decodes; no caller expects it.
VaultImportError decodeError(const std::string& document) {
  try {
    VaultSnapshot::decode(bytesFromString(document), VaultSnapshotLimits::defaults());
  } catch (const VaultImportError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded: " << document;
  return VaultImportError::vaultNotEmpty();
}

TEST(VaultSnapshot, DocumentRoundTripsWithSortedKeys) {
  auto snapshot = fullSnapshot();
  auto text = documentText(snapshot);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(VaultSnapshot::decode(bytesFromString(text), VaultSnapshotLimits::defaults()), snapshot);

  auto document = nlohmann::json::parse(text);
  std::vector<std::string> keys;
  // nlohmann::json keeps object members sorted by itself, so this list shows which members exist;
  // the written order shows in the raw text, where the first member is checked below.
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cloudAccounts", "cloudHostLinks", "customThemes", "exportedAt",
                                            "groups", "hostAuthorities", "hosts", "identities", "keys",
                                            "knownHosts", "portForwards", "schemaVersion", "secrets",
                                            "settings", "snippets", "tags"}));
  EXPECT_TRUE(text.starts_with("{\"cloudAccounts\":["));
  EXPECT_EQ(document["schemaVersion"], 1);
  EXPECT_DOUBLE_EQ(document["exportedAt"].get<double>(), 788918400.25);
  // The bytes 70 00 77 give cAB3 in Base64, so the zero byte in the middle is carried through.
  EXPECT_EQ(document["secrets"][0].dump(),
            R"({"data":"cAB3","reference":"rqp-waguul-PW1","synchronizable":false,"thisDeviceOnly":false})");

  snapshot.settings.reset();
  EXPECT_FALSE(nlohmann::json::parse(documentText(snapshot)).contains("settings"));
}

TEST(VaultSnapshot, EncodingRefusesNonFiniteNumbers) {
  auto snapshot = fullSnapshot();
  // JSON has no NaN, and nlohmann::json would write null for it, so encoding throws before a
  // document with a lost value can be made.
  snapshot.settings->terminalFontSize = std::nan("");
  EXPECT_THROW(snapshot.encodeJSON(), DatabaseError);
}

TEST(VaultSnapshot, DecodingProbesTheSchemaThenReadsStrictly) {
  auto base = nlohmann::json::parse(documentText(fullSnapshot()));
  auto without = [&](std::vector<std::string> keys) {
    auto document = base;
    for (const auto& key : keys) document.erase(key);
    return document.dump();
  };
  auto with = [&](const std::string& key, nlohmann::json value) {
    auto document = base;
    document[key] = std::move(value);
    return document.dump();
  };
  auto secret = base["secrets"][0];
  // cAB3 is a whole group of four characters and takes no padding, so the extra = makes the data
  // invalid.
  secret["data"] = "cAB3=";
  // The hosts member has the wrong type, yet the version is reported: another schema may differ
  // anywhere, so the version is settled before the other members are read.
  EXPECT_EQ(decodeError(R"({"schemaVersion": 2, "hosts": "not a snapshot"})"),
            VaultImportError::unsupportedSchemaVersion(2));
  EXPECT_EQ(decodeError(R"({"schemaVersion": -1})"), VaultImportError::unsupportedSchemaVersion(-1));
  // The version must be an integer that fits: 1.5 and 18446744073709551615, which is 2^64 - 1 and
  // exceeds a signed 64-bit integer, are malformed, while -1 above is readable but unsupported.
  // Further cases drop a required member or give one the wrong type.
  for (const auto& document :
       {std::string(""), std::string("[]"), std::string("{\"schemaVersion\": \"1\"}"),
        std::string("{\"schemaVersion\": 1.5}"), std::string("{\"schemaVersion\": 18446744073709551615}"),
        without({"tags"}), without({"secrets"}), without({"exportedAt"}), with("hosts", nullptr),
        with("hosts", nlohmann::json::object()), with("groups", {{{"name", 1}}}),
        with("secrets", nlohmann::json::array({secret})), with("cloudAccounts", "x")}) {
    EXPECT_EQ(decodeError(document), VaultImportError::malformedPayload()) << document;
  }

  // These five members may be absent: the lists read as empty and the settings as not set.
  auto lean = VaultSnapshot::decode(bytesFromString(without({"portForwards", "hostAuthorities",
                                                             "cloudAccounts", "cloudHostLinks", "settings"})),
                                    VaultSnapshotLimits::defaults());
  EXPECT_TRUE(lean.portForwards.empty() && lean.hostAuthorities.empty() && lean.cloudAccounts.empty() &&
              lean.cloudHostLinks.empty());
  EXPECT_FALSE(lean.settings);
  auto extra = base;
  // Unknown members are ignored at the top level and inside a secret, and a null settings member
  // counts as absent.
  extra["futureKey"] = 1;
  extra["secrets"][0]["futureKey"] = true;
  extra["settings"] = nullptr;
  auto read = VaultSnapshot::decode(bytesFromString(extra.dump()), VaultSnapshotLimits::defaults());
  EXPECT_FALSE(read.settings);
  EXPECT_EQ(read.secrets, fullSnapshot().secrets);
}

TEST(VaultSnapshot, DecodingValidatesWithTheGivenLimits) {
  auto text = documentText(fullSnapshot());
  VaultSnapshotLimits limits;
  // The snapshot has 2 hosts and 4 keys, both above a limit of 1; hosts are checked before keys,
  // so they are the ones named.
  limits.maxRecordsPerType = 1;
  try {
    VaultSnapshot::decode(bytesFromString(text), limits);
    FAIL();
  } catch (const VaultImportError& error) {
    EXPECT_EQ(error, VaultImportError::invalidContent("too many host records"));
    EXPECT_STREQ(error.what(), "invalidContent(\"too many host records\")");
  }
}

TEST(VaultSnapshot, SecretReferencesAndRecordCount) {
  auto snapshot = fullSnapshot();
  // Grouped by field: the passwords of both hosts come before the proxy password. For keys the
  // flag repeats thisDeviceOnly. The secureEnclave key is absent, and the settings row adds a
  // fixed reference of its own between the keys and the cloud accounts.
  EXPECT_EQ(snapshot.secretReferences(), (std::vector<SyncSecretRef>{
                                             {"rqp-waguul-PW1", false},
                                             {"rqp-waguul-PW2", false},
                                             {"rqp-waguul-PROXY1", false},
                                             {"rqp-waguul-ID", false},
                                             {"rqp-waguul-software", false},
                                             {"rqp-waguul-securityKey", true},
                                             {"rqp-waguul-future", false},
                                             {"thd-eqbonf-cc-dbdcocaev-icw-whp", false},
                                             {"rqp-waguul-CLOUD", false},
                                         }));
  // 2 hosts, 4 keys and one record in each of 10 other lists make 16, and the settings row makes
  // 17; secrets are not counted.
  EXPECT_EQ(snapshot.recordCount(), 17u);
  VaultSnapshot settingsOnly;
  EXPECT_EQ(settingsOnly.recordCount(), 0u);
  EXPECT_TRUE(settingsOnly.secretReferences().empty());
  settingsOnly.settings = AppSettings();
  EXPECT_EQ(settingsOnly.recordCount(), 1u);
  EXPECT_EQ(settingsOnly.secretReferences(),
            (std::vector<SyncSecretRef>{{"thd-eqbonf-cc-dbdcocaev-icw-whp", false}}));
}

TEST(VaultSnapshot, ValidationReportsTheFirstFailedCheck) {
  using Edit = std::function<void(VaultSnapshot&)>;
  struct Case {
    std::string name;
    Edit edit;
    std::string expected;
  };
  const std::uint64_t tooHigh = VaultSnapshot::maxRecordVersion + 1;
  const std::vector<Case> cases = {
      {"full snapshot with settings", [](VaultSnapshot&) {}, ""},
      {"empty snapshot", [](VaultSnapshot& s) { s = VaultSnapshot(); }, ""},
      {"limit reached", [](VaultSnapshot& s) { s.hosts.resize(4); }, ""},
      {"limit passed", [](VaultSnapshot& s) { s.hosts.resize(5); }, "too many host records"},
      {"too many links", [](VaultSnapshot& s) { s.cloudHostLinks.resize(5); },
       "too many cloudHostLink records"},
      {"duplicate host", [](VaultSnapshot& s) { s.hosts[1].id = s.hosts[0].id; }, "duplicate host id"},
      {"host and group share an id", [](VaultSnapshot& s) { s.groups[0].id = s.hosts[0].id; }, ""},
      {"duplicate authority", [](VaultSnapshot& s) { s.hostAuthorities.push_back(s.hostAuthorities[0]); },
       "duplicate hostAuthority id"},
      {"largest version", [](VaultSnapshot& s) { s.hosts[0].version = VaultSnapshot::maxRecordVersion; }, ""},
      {"host version", [&](VaultSnapshot& s) { s.hosts[0].version = tooHigh; }, "host version"},
      {"key version", [&](VaultSnapshot& s) { s.keys[0].version = tooHigh; }, "key version"},
      {"known host version", [&](VaultSnapshot& s) { s.knownHosts[0].version = tooHigh; },
       "knownHost version"},
      {"local rule without port",
       [](VaultSnapshot& s) { s.portForwards[0].kind = "local", s.portForwards[0].destinationHost = "db"; },
       "port forwarding rule"},
      {"authority key", [](VaultSnapshot& s) { s.hostAuthorities[0].keyBase64 = ""; },
       "host CA or revoked key"},
      {"certificate line break",
       [](VaultSnapshot& s) {
         // The bytes are U+2028, a line separator. The literal is split because a hex escape takes
         // all hex digits that follow, and b is one.
         s.keys[0].certificate =
             "a\xE2\x80\xA8"
             "b";
       },
       "key certificate"},
      {"cloud account label", [](VaultSnapshot& s) { s.cloudAccounts[0].label = std::string(1025, 'l'); },
       "cloud account"},
      {"cloud link state", [](VaultSnapshot& s) { s.cloudHostLinks[0].state = std::string(65, 's'); },
       "cloud host link"},
      // Check 18 runs over every host before check 19 starts.
      {"jump hosts after a bad connection kind",
       [](VaultSnapshot& s) {
         // The first host fails the connection kind check and the second has too many jump hosts.
         // A single loop running both checks per host would report the first host's fault instead.
         s.hosts[0].connectionKind = "";
         s.hosts[1].jumpHostIDs.resize(9);
       },
       "too many jump hosts"},
      {"mosh settings",
       [](VaultSnapshot& s) {
         // A server path of 1025 characters is caught by the connection kind check and shares its
         // message.
         s.hosts[0].moshSettings = MoshSettings{std::string(1025, 'p'), {}};
       },
       "host connection kind"},
      {"theme", [](VaultSnapshot& s) { s.customThemes[0].themeJSON = std::string(65537, 't'); },
       "custom theme too large"},
      {"snippet summary", [](VaultSnapshot& s) { s.snippets[0].summary = std::string(16385, 's'); },
       "snippet too large"},
      {"settings id", [](VaultSnapshot& s) { s.settings->id = UUID(); }, "settings id"},
      {"settings version", [&](VaultSnapshot& s) { s.settings->version = tooHigh; }, "settings version"},
      {"host without port", [](VaultSnapshot& s) { s.hosts[0].port.reset(); }, ""},
      {"host port 0", [](VaultSnapshot& s) { s.hosts[0].port = 0; }, "port out of range"},
      {"host port 65536", [](VaultSnapshot& s) { s.hosts[0].port = 65536; }, "port out of range"},
      {"group port", [](VaultSnapshot& s) { s.groups[0].port = 0; }, "port out of range"},
      {"known host port 0", [](VaultSnapshot& s) { s.knownHosts[0].port = 0; }, "port out of range"},
      {"ports before the secret count",
       [](VaultSnapshot& s) {
         // Port 0 and 3 secrets against a limit of 2 are both faults; the port is the one
         // reported.
         s.knownHosts[0].port = 0;
         s.secrets.resize(3);
       },
       "port out of range"},
      {"identity reference", [](VaultSnapshot& s) { s.identities[0].passwordSecretRef = "cvl-app-pin"; },
       "invalid secret reference"},
      {"secure enclave key reference", [](VaultSnapshot& s) { s.keys[1].privateKeySecretRef = "enclave"; },
       "invalid secret reference"},
      {"too many secrets", [](VaultSnapshot& s) { s.secrets.resize(3); }, "too many secrets"},
      {"secret reference", [](VaultSnapshot& s) { s.secrets[0].reference = "rqp-waguul-"; },
       "invalid secret reference"},
      {"largest secret", [](VaultSnapshot& s) { s.secrets[0].data = SecretBytes(std::size_t{8}); }, ""},
      {"secret too large", [](VaultSnapshot& s) { s.secrets[0].data = SecretBytes(std::size_t{9}); },
       "secret too large"},
      {"duplicate secret", [](VaultSnapshot& s) { s.secrets.push_back(s.secrets[0]); },
       "duplicate secret reference"},
      {"unreferenced secret and missing ones",
       [](VaultSnapshot& s) {
         // A secret that no record names is accepted, and so are references with no secret behind
         // them.
         s.secrets[0].reference = "rqp-waguul-NOBODY";
         s.secrets[0].data = SecretBytes();
       },
       ""},
      {"assistant key among the secrets",
       [](VaultSnapshot& s) { s.secrets[0].reference = std::string(AISecretReference::reference); }, ""},
  };
  // At most 4 records per type, 2 secrets and 8 bytes per secret. Rows sit on both sides of these:
  // 4 hosts pass and 5 fail, 8 bytes pass and 9 fail, and the 2 secrets of the duplicate row get
  // past the count check.
  VaultSnapshotLimits limits{4, 2, 8};
  for (const auto& row : cases) {
    auto snapshot = fullSnapshot();
    row.edit(snapshot);
    std::string outcome;
    try {
      snapshot.validate(limits);
    } catch (const VaultImportError& error) {
      EXPECT_EQ(error.errorCase(), VaultImportError::Case::invalidContent);
      outcome = error.text();
    }
    EXPECT_EQ(outcome, row.expected) << row.name;
  }
}

}  // namespace
}  // namespace cvl
