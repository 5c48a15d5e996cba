#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CVLCore/Sync/SyncLocalRecord.h"
#include "CVLCore/Sync/SyncRecordChecks.h"
#include "CVLCore/Sync/SyncRecordHeader.h"

namespace cvl {
namespace {

const std::string hostKey = "AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4";

// A valid record of each kind, as its JSON body.
nlohmann::json validBody(SyncRecordKind kind) {
  switch (kind) {
    case SyncRecordKind::host: {
      SSHHost host;
      host.label = "web";
      host.address = "web.example";
      return encodeJSON(host);
    }
    case SyncRecordKind::hostGroup:
      return encodeJSON(HostGroup());
    case SyncRecordKind::tag:
      return encodeJSON(Tag());
    case SyncRecordKind::identity:
      return encodeJSON(Identity());
    case SyncRecordKind::sshKey: {
      SSHKeyRecord key;
      key.privateKeySecretRef = "rqp-waguul-KEY";
      return encodeJSON(key);
    }
    case SyncRecordKind::knownHost: {
      KnownHost known;
      known.host = "web.example";
      known.port = 22;
      known.algorithm = "ssh-ed25519";
      known.keyBase64 = hostKey;
      return encodeJSON(known);
    }
    case SyncRecordKind::snippet:
      return encodeJSON(Snippet());
    case SyncRecordKind::customTheme:
      return encodeJSON(CustomTheme());
    case SyncRecordKind::settings:
      return encodeJSON(AppSettings());
    case SyncRecordKind::portForward: {
      PortForwardRule rule;
      rule.kind = "dynamic";
      rule.bindPort = 1080;
      return encodeJSON(rule);
    }
    case SyncRecordKind::hostAuthority:
      return encodeJSON(HostKeyAuthority(UUID(), HostKeyAuthority::Marker::certAuthority, "*.example",
                                         "ssh-ed25519", hostKey, "", Date(), 1, std::nullopt));
    case SyncRecordKind::cloudAccount: {
      CloudAccount account;
      account.provider = "aws";
      return encodeJSON(account);
    }
    case SyncRecordKind::cloudHostLink: {
      CloudHostLink link;
      link.instanceID = "i-1";
      return encodeJSON(link);
    }
  }
  return {};
}

Bytes bytesOf(const nlohmann::json& document) { return bytesFromString(document.dump()); }

// The outcome of the check: "ok", "malformed(<kind>)" or the text of invalid.
std::string outcome(SyncRecordKind kind, ByteView body) {
  try {
    withRecordType(kind, [&]<class T>(RecordType<T>) { decodeCheckedRecord<T>(kind, body); });
    return "ok";
  } catch (const SyncRecordError& error) {
    return error.errorCase() == SyncRecordError::Case::invalid ? error.text() : error.description();
  }
}

TEST(SyncRecordChecks, EveryKindPassesWithAValidRecord) {
  for (const auto& [kind, raw] : EnumRawValues<SyncRecordKind>::cases)
    EXPECT_EQ(outcome(kind, bytesOf(validBody(kind))), "ok") << raw;
}

TEST(SyncRecordChecks, TheSizeGateComesBeforeAnyParsing) {
  // Valid JSON padded with blanks to the limit reaches the decoder and passes.
  auto text = validBody(SyncRecordKind::tag).dump();
  text.resize(maxSyncBodyBytes, ' ');
  EXPECT_EQ(outcome(SyncRecordKind::tag, bytesFromString(text)), "ok");
  text.push_back(' ');
  EXPECT_EQ(outcome(SyncRecordKind::tag, bytesFromString(text)), "malformed(tag)");
}

TEST(SyncRecordChecks, BodiesThatAreNoRecordOfTheKindAreMalformed) {
  auto withoutID = validBody(SyncRecordKind::host);
  withoutID.erase("id");
  auto wrongType = validBody(SyncRecordKind::host);
  wrongType["port"] = "22";
  struct Case {
    SyncRecordKind kind;
    std::string body;
  };
  const std::vector<Case> cases = {
      {SyncRecordKind::host, ""},
      {SyncRecordKind::snippet, "not json"},
      {SyncRecordKind::host, "[1, 2]"},
      {SyncRecordKind::host, withoutID.dump()},
      {SyncRecordKind::host, wrongType.dump()},
      {SyncRecordKind::host, validBody(SyncRecordKind::host).dump() + "x"},
      {SyncRecordKind::tag, validBody(SyncRecordKind::host).dump()},
      {SyncRecordKind::cloudAccount, "{\"id\": \"not a uuid\"}"},
      // A hostile blob at the size limit, nested as deep as it can be.
      {SyncRecordKind::host, std::string(maxSyncBodyBytes, '[')},
      {SyncRecordKind::tag, "{\"id\": " + std::string(maxSyncBodyBytes / 2 - 4, '[') +
                                std::string(maxSyncBodyBytes / 2 - 4, ']') + "}"},
      {SyncRecordKind::tag, validBody(SyncRecordKind::tag).dump().replace(1, 0, "\"\xFF\": 1, ")},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(outcome(row.kind, bytesFromString(row.body)),
              "malformed(" + std::string(rawValue(row.kind)) + ")")
        << row.body;
  }
}

TEST(SyncRecordChecks, EachFailedCheckNamesItsKindAndRule) {
  using Edit = std::function<void(nlohmann::json&)>;
  struct Case {
    SyncRecordKind kind;
    Edit edit;
    std::string expected;
  };
  const nlohmann::json tooLong = std::string(33, 'k');
  const std::vector<Case> cases = {
      {SyncRecordKind::host,
       [](auto& j) { j["jumpHostIDs"] = std::vector<std::string>(9, UUID().uuidString()); },
       "host: invalidContent(\"too many jump hosts\")"},
      {SyncRecordKind::host,
       [](auto& j) { j["jumpHostIDs"] = std::vector<std::string>(8, UUID().uuidString()); }, "ok"},
      {SyncRecordKind::host, [](auto& j) { j["version"] = 1099511627776ULL; }, "ok"},
      {SyncRecordKind::host, [](auto& j) { j["version"] = 1099511627777ULL; },
       "host: invalidContent(\"host version\")"},
      {SyncRecordKind::host, [&](auto& j) { j["connectionKind"] = tooLong; },
       "host: invalidContent(\"host connection kind\")"},
      {SyncRecordKind::host,
       [](auto& j) {
         j["serialSettings"] = {{"baudRate", 49}};
       },
       "host: invalidContent(\"host connection kind\")"},
      {SyncRecordKind::host, [](auto& j) { j["port"] = 0; }, "host: invalidContent(\"port out of range\")"},
      {SyncRecordKind::host, [](auto& j) { j["proxyPort"] = 65536; },
       "host: invalidContent(\"port out of range\")"},
      {SyncRecordKind::host, [](auto& j) { j["passwordSecretRef"] = "rqp-waguul-"; },
       "host: invalidContent(\"invalid secret reference\")"},
      {SyncRecordKind::host, [](auto& j) { j["proxyPasswordSecretRef"] = "cvl-app-pin"; },
       "host: invalidContent(\"invalid secret reference\")"},
      {SyncRecordKind::hostGroup, [](auto& j) { j["port"] = 70000; },
       "hostGroup: invalidContent(\"port out of range\")"},
      {SyncRecordKind::hostGroup, [](auto& j) { j["version"] = 1099511627777ULL; },
       "hostGroup: invalidContent(\"group version\")"},
      {SyncRecordKind::tag, [](auto& j) { j["version"] = 1099511627777ULL; },
       "tag: invalidContent(\"tag version\")"},
      {SyncRecordKind::identity, [](auto& j) { j["passwordSecretRef"] = "rqp-waguul-a b"; },
       "identity: invalidContent(\"invalid secret reference\")"},
      {SyncRecordKind::sshKey,
       [](auto& j) { j["certificate"] = "ssh-ed25519-cert-v01@openssh.com AAAA\nmore"; },
       "sshKey: invalidContent(\"key certificate\")"},
      {SyncRecordKind::sshKey, [](auto& j) { j["certificate"] = std::string(32769, 'c'); },
       "sshKey: invalidContent(\"key certificate\")"},
      {SyncRecordKind::sshKey,
       [](auto& j) { j["storage"] = "secureEnclave", j["privateKeySecretRef"] = "se-key"; },
       "sshKey: invalidContent(\"invalid secret reference\")"},
      {SyncRecordKind::sshKey, [](auto& j) { j["version"] = 1099511627777ULL; },
       "sshKey: invalidContent(\"key version\")"},
      {SyncRecordKind::knownHost, [](auto& j) { j["port"] = 0; },
       "knownHost: invalidContent(\"port out of range\")"},
      {SyncRecordKind::snippet, [](auto& j) { j["script"] = std::string(262145, 's'); },
       "snippet: invalidContent(\"snippet too large\")"},
      {SyncRecordKind::snippet, [](auto& j) { j["summary"] = std::string(16385, 's'); },
       "snippet: invalidContent(\"snippet too large\")"},
      {SyncRecordKind::customTheme, [](auto& j) { j["themeJSON"] = std::string(65537, 't'); },
       "customTheme: invalidContent(\"custom theme too large\")"},
      {SyncRecordKind::customTheme, [](auto& j) { j["themeJSON"] = std::string(65536, 't'); }, "ok"},
      // The settings decode with the fixed id whatever the body says, and name the assistant key.
      {SyncRecordKind::settings, [](auto& j) { j["id"] = UUID().uuidString(); }, "ok"},
      {SyncRecordKind::settings, [](auto& j) { j["version"] = 1099511627777ULL; },
       "settings: invalidContent(\"settings version\")"},
      {SyncRecordKind::portForward, [](auto& j) { j["kind"] = "local"; },
       "portForward: invalidContent(\"port forwarding rule\")"},
      {SyncRecordKind::portForward, [](auto& j) { j["bindPort"] = 0; }, "ok"},
      {SyncRecordKind::portForward, [](auto& j) { j["bindAddress"] = ""; },
       "portForward: invalidContent(\"port forwarding rule\")"},
      {SyncRecordKind::portForward,
       [](auto& j) { j["kind"] = "remote", j["destinationHost"] = "db", j["destinationPort"] = 5432; }, "ok"},
      {SyncRecordKind::hostAuthority, [](auto& j) { j["keyBase64"] = "not base64"; },
       "hostAuthority: invalidContent(\"host CA or revoked key\")"},
      {SyncRecordKind::cloudAccount, [](auto& j) { j["provider"] = ""; },
       "cloudAccount: invalidContent(\"cloud account\")"},
      {SyncRecordKind::cloudAccount, [](auto& j) { j["credentialsSecretRef"] = "cvl-creds"; },
       "cloudAccount: invalidContent(\"invalid secret reference\")"},
      {SyncRecordKind::cloudHostLink, [](auto& j) { j["instanceID"] = ""; },
       "cloudHostLink: invalidContent(\"cloud host link\")"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    auto body = validBody(cases[index].kind);
    cases[index].edit(body);
    EXPECT_EQ(outcome(cases[index].kind, bytesOf(body)), cases[index].expected) << index;
  }
}

TEST(SyncRecordChecks, EveryKindBoundsItsVersionUnderItsLabel) {
  const std::map<SyncRecordKind, std::string> labels = {
      {SyncRecordKind::host, "host"},
      {SyncRecordKind::hostGroup, "group"},
      {SyncRecordKind::tag, "tag"},
      {SyncRecordKind::identity, "identity"},
      {SyncRecordKind::sshKey, "key"},
      {SyncRecordKind::knownHost, "knownHost"},
      {SyncRecordKind::snippet, "snippet"},
      {SyncRecordKind::customTheme, "customTheme"},
      {SyncRecordKind::settings, "settings"},
      {SyncRecordKind::portForward, "portForward"},
      {SyncRecordKind::hostAuthority, "hostAuthority"},
      {SyncRecordKind::cloudAccount, "cloudAccount"},
      {SyncRecordKind::cloudHostLink, "cloudHostLink"},
  };
  for (const auto& [kind, label] : labels) {
    auto body = validBody(kind);
    body["version"] = VaultSnapshot::maxRecordVersion;
    EXPECT_EQ(outcome(kind, bytesOf(body)), "ok") << label;
    body["version"] = VaultSnapshot::maxRecordVersion + 1;
    EXPECT_EQ(outcome(kind, bytesOf(body)),
              std::string(rawValue(kind)) + ": invalidContent(\"" + label + " version\")");
  }
}

TEST(SyncRecordChecks, HeaderCarriesTheRecordAndItsReferences) {
  SSHHost host;
  host.version = 7;
  host.deletedAt = DateCoding::fromSecondsSinceReferenceDate(800000000.5);
  host.passwordSecretRef = "rqp-waguul-PW";
  host.proxyPasswordSecretRef = "rqp-waguul-PROXY";
  auto header = SyncRecordHeader::parse(SyncRecordKind::host, SyncLocalRecord::encodeBody(host));
  EXPECT_EQ(header,
            (SyncRecordHeader{
                host.id, 7, host.updatedAt, true, {{"rqp-waguul-PW", false}, {"rqp-waguul-PROXY", false}}}));
  auto settings =
      SyncRecordHeader::parse(SyncRecordKind::settings, SyncLocalRecord::encodeBody(AppSettings()));
  EXPECT_EQ(settings.secretRefs, (std::vector<SyncSecretRef>{{"thd-eqbonf-cc-dbdcocaev-icw-whp", false}}));
  try {
    SyncRecordHeader::parse(SyncRecordKind::tag, SyncLocalRecord::encodeBody(host));
    FAIL();
  } catch (const SyncRecordError& error) {
    EXPECT_EQ(error, SyncRecordError::malformed(SyncRecordKind::tag));
  }
}

}  // namespace
}  // namespace cvl
