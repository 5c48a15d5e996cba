#include <gtest/gtest.h>

#include <limits>

#include "CVLCore/Records/AppSettings.h"
#include "CVLCore/Records/CustomTheme.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Records/Tag.h"

namespace cvl {
namespace {

using nlohmann::json;

const Date someDate = DateCoding::fromMillisecondsSince1970(1700000000123);

json minimalHost() {
  return {{"id", "6F2A1B3C-0000-4000-8000-000000000001"},
          {"label", "web"},
          {"address", "web.example"},
          {"updatedAt", 700000000.5},
          {"version", 3}};
}

SSHHost fullHost() {
  SSHHost host;
  host.label = "db";
  host.address = "10.0.0.2";
  host.port = 2222;
  host.username = "root";
  host.groupID = UUID();
  host.tagIDs = {UUID(), UUID()};
  host.environment = {{"LANG", "C"}, {"A", "b"}};
  host.jumpHostIDs = {UUID()};
  host.proxyType = "socks5";
  host.serialSettings =
      SerialSettings(9600, 7, SerialSettings::Parity::even, 2, SerialSettings::FlowControl::rtsCts);
  host.moshSettings = MoshSettings{"/usr/bin/mosh-server", std::nullopt};
  host.updatedAt = someDate;
  host.version = 4;
  host.deletedAt = someDate;
  return host;
}

Row rowOf(const RowColumnValues& columns) {
  std::vector<std::string> names;
  std::vector<DatabaseValue> values;
  for (const auto& [name, value] : columns) {
    names.emplace_back(name);
    values.push_back(value);
  }
  return Row(std::make_shared<RowColumns>(std::move(names)), std::move(values));
}

TEST(SSHHost, MissingOptionalKeysTakeTheirDefaults) {
  auto host = decodeJSON<SSHHost>(minimalHost());
  EXPECT_TRUE(host.tagIDs.empty());
  EXPECT_TRUE(host.jumpHostIDs.empty());
  EXPECT_TRUE(host.environment.empty());
  EXPECT_EQ(host.notes, "");
  EXPECT_FALSE(host.allowLegacyAlgorithms);
  EXPECT_FALSE(host.agentForwarding);
  EXPECT_EQ(host.connectionKind, "ssh");
  EXPECT_EQ(host.version, 3u);
  EXPECT_EQ(host.updatedAt, DateCoding::fromSecondsSinceReferenceDate(700000000.5));
  auto withNullPort = minimalHost();
  withNullPort["port"] = nullptr;
  withNullPort["tagIDs"] = nullptr;
  withNullPort["unknownKey"] = 1;
  auto decoded = decodeJSON<SSHHost>(withNullPort);
  EXPECT_FALSE(decoded.port);
  EXPECT_TRUE(decoded.tagIDs.empty());
}

TEST(SSHHost, RequiredKeysAndTypesAreEnforced) {
  for (const char* key : {"id", "label", "address", "updatedAt", "version"}) {
    auto document = minimalHost();
    document.erase(key);
    EXPECT_THROW(decodeJSON<SSHHost>(document), DatabaseError) << key;
  }
  for (auto [key, value] : std::vector<std::pair<const char*, json>>{{"port", "22"},
                                                                     {"tagIDs", {"not-a-uuid"}},
                                                                     {"agentForwarding", 1},
                                                                     {"version", -1},
                                                                     {"environment", {{"A", 1}}},
                                                                     {"serialSettings", {{"parity", 1}}}}) {
    auto document = minimalHost();
    document[key] = value;
    EXPECT_THROW(decodeJSON<SSHHost>(document), DatabaseError) << key;
  }
}

TEST(SSHHost, AbsentValuesAreLeftOutAndRoundTripsEqual) {
  auto host = decodeJSON<SSHHost>(minimalHost());
  auto document = encodeJSON(host);
  for (const char* key : {"port", "username", "moshSettings", "serialSettings", "deletedAt", "groupID"}) {
    EXPECT_FALSE(document.contains(key)) << key;
  }
  EXPECT_EQ(document["tagIDs"], json::array());
  EXPECT_EQ(decodeJSON<SSHHost>(document), host);
  auto full = fullHost();
  EXPECT_EQ(decodeJSON<SSHHost>(encodeJSON(full)), full);
  EXPECT_EQ(decodeRow<SSHHost>(rowOf(encodeRow(full))), full);
  EXPECT_EQ(decodeJSON<SSHHost>(encodeJSON(full, JSONDateForm::millisecondsSince1970),
                                JSONDateForm::millisecondsSince1970),
            full);
}

TEST(SSHHost, RowColumnsHoldCompactSortedJSONAndNullForAbsentValues) {
  auto host = fullHost();
  host.username.reset();
  auto row = rowOf(encodeRow(host));
  EXPECT_EQ(*row.value("environment")->text(), R"({"A":"b","LANG":"C"})");
  EXPECT_EQ(*row.value("serialSettings")->text(),
            R"({"baudRate":9600,"dataBits":7,"flowControl":"rtsCts","parity":"even","stopBits":2})");
  EXPECT_EQ(*row.value("moshSettings")->text(), R"({"serverPath":"/usr/bin/mosh-server"})");
  EXPECT_EQ(*row.value("tagIDs")->text(),
            "[\"" + host.tagIDs[0].uuidString() + "\",\"" + host.tagIDs[1].uuidString() + "\"]");
  EXPECT_EQ(*row.value("updatedAt")->text(), "2023-11-14 22:13:20.123");
  EXPECT_TRUE(row.value("username")->isNull());
  EXPECT_EQ(*row.value("agentForwarding")->integer(), 0);
  EXPECT_EQ(row.count(), 29u);
}

TEST(SSHHost, MalformedJSONColumnFailsTheRow) {
  auto columns = encodeRow(fullHost());
  for (auto& [name, value] : columns) {
    if (name == "tagIDs") value = DatabaseValue("[not json");
  }
  EXPECT_THROW(decodeRow<SSHHost>(rowOf(columns)), DatabaseError);
}

TEST(SSHHost, IdListColumnsReadAnyValidJSON) {
  auto first = UUID(), second = UUID();
  auto a = first.uuidString(), b = second.uuidString();
  struct Case {
    std::string text;
    std::optional<std::vector<UUID>> expected;
  };
  for (const auto& test :
       std::vector<Case>{{"[\"" + a + "\",\"" + b + "\"]", std::vector<UUID>{first, second}},
                         {"[ \"" + a + "\" , \"" + b + "\" ]", std::vector<UUID>{first, second}},
                         {"[\"" + a + "\"]", std::vector<UUID>{first}},
                         {"[]", std::vector<UUID>{}},
                         {" [] ", std::vector<UUID>{}},
                         {"[\"" + a + "\",]", std::nullopt},
                         {"[\"" + a + "\"\"" + b + "\"]", std::nullopt},
                         {"[\"" + a.substr(1) + "x\"]", std::nullopt},
                         {"[1]", std::nullopt},
                         {"{}", std::nullopt}}) {
    auto columns = encodeRow(fullHost());
    for (auto& [name, value] : columns) {
      if (name == "tagIDs") value = DatabaseValue(test.text);
    }
    if (test.expected) {
      EXPECT_EQ(decodeRow<SSHHost>(rowOf(columns)).tagIDs, *test.expected) << test.text;
    } else {
      EXPECT_THROW(decodeRow<SSHHost>(rowOf(columns)), DatabaseError) << test.text;
    }
  }
}

TEST(SSHHost, EqualityCoversBookkeepingFields) {
  auto host = fullHost();
  auto other = host;
  other.version += 1;
  EXPECT_NE(host, other);
  other = host;
  other.updatedAt += std::chrono::milliseconds(1);
  EXPECT_NE(host, other);
}

TEST(SSHHost, DerivedConnectionValues) {
  SSHHost host;
  struct Case {
    std::string kind;
    std::optional<HostConnectionKind> expected;
    bool usesSSH;
    bool isSSH;
  };
  for (const auto& test : std::vector<Case>{{"ssh", HostConnectionKind::ssh, true, true},
                                            {"mosh", HostConnectionKind::mosh, true, false},
                                            {"telnet", HostConnectionKind::telnet, false, false},
                                            {"SSH", std::nullopt, false, false},
                                            {"", std::nullopt, false, false}}) {
    host.connectionKind = test.kind;
    EXPECT_EQ(host.kind(), test.expected) << test.kind;
    EXPECT_EQ(host.usesSSH(), test.usesSSH) << test.kind;
    EXPECT_EQ(host.isSSH(), test.isSSH) << test.kind;
  }
  EXPECT_EQ(defaultPort(HostConnectionKind::telnet), 23);
  EXPECT_EQ(defaultPort(HostConnectionKind::mosh), 22);
  EXPECT_FALSE(defaultPort(HostConnectionKind::serial));
  EXPECT_EQ(allCases<HostConnectionKind>().size(), 5u);
}

TEST(SSHHost, ProxyUse) {
  struct Case {
    std::optional<std::string> type;
    std::optional<std::string> proxyHost;
    std::optional<std::int64_t> port;
    bool usesProxy;
  };
  for (const auto& test : std::vector<Case>{{"http", "proxy", 3128, true},
                                            {"socks5", "proxy", 1080, true},
                                            {"socks4", "proxy", 1080, false},
                                            {"http", "", 3128, false},
                                            {"http", "proxy", std::nullopt, false},
                                            {std::nullopt, "proxy", 3128, false}}) {
    SSHHost host;
    host.proxyType = test.type;
    host.proxyHost = test.proxyHost;
    host.proxyPort = test.port;
    EXPECT_EQ(host.usesProxy(), test.usesProxy) << test.type.value_or("none");
  }
  SSHHost host;
  host.proxyType = "socks5";
  EXPECT_EQ(host.proxyKind(), HostProxyType::socks5);
  host.proxyType = "socks4";
  EXPECT_FALSE(host.proxyKind());
}

TEST(SSHHost, ConnectionSettingsCheck) {
  SSHHost host;
  EXPECT_TRUE(host.hasValidConnectionSettings());
  host.connectionKind = "";
  EXPECT_FALSE(host.hasValidConnectionSettings());
  host.connectionKind = std::string(32, 'k');
  EXPECT_TRUE(host.hasValidConnectionSettings());
  host.connectionKind = std::string(33, 'k');
  EXPECT_FALSE(host.hasValidConnectionSettings());
  host.connectionKind = "mosh";
  host.moshSettings = MoshSettings{std::nullopt, std::string(33, '1')};
  EXPECT_FALSE(host.hasValidConnectionSettings());
  host.moshSettings.reset();
  host.serialSettings = SerialSettings();
  host.serialSettings->baudRate = 49;
  EXPECT_FALSE(host.hasValidConnectionSettings());
}

TEST(SerialSettings, EmptyObjectDecodesToDefaultsAndEncodesEveryKey) {
  auto settings = SerialSettings::decode(json::object());
  EXPECT_EQ(settings,
            SerialSettings(115200, 8, SerialSettings::Parity::none, 1, SerialSettings::FlowControl::none));
  EXPECT_EQ(settings.encode(), (json{{"baudRate", 115200},
                                     {"dataBits", 8},
                                     {"parity", "none"},
                                     {"stopBits", 1},
                                     {"flowControl", "none"}}));
  EXPECT_EQ(settings.summary(), "115200 8N1");
  EXPECT_EQ(
      SerialSettings(9600, 7, SerialSettings::Parity::even, 2, SerialSettings::FlowControl::none).summary(),
      "9600 7E2");
  EXPECT_THROW(SerialSettings::decode({{"baudRate", "fast"}}), DatabaseError);
}

TEST(SerialSettings, Validity) {
  struct Case {
    std::int64_t baudRate, dataBits, stopBits;
    std::string parity;
    bool valid;
  };
  std::string multiByte32;
  for (int i = 0; i < 16; ++i) multiByte32 += "\u00e9";
  for (const auto& test : std::vector<Case>{{49, 8, 1, "none", false},
                                            {50, 8, 1, "none", true},
                                            {4000000, 8, 1, "none", true},
                                            {4000001, 8, 1, "none", false},
                                            {0, 8, 1, "none", false},
                                            {-9600, 8, 1, "none", false},
                                            {9600, 4, 1, "none", false},
                                            {9600, 9, 1, "none", false},
                                            {9600, 5, 0, "none", false},
                                            {9600, 5, 3, "none", false},
                                            {9600, 5, 2, std::string(32, 'p'), true},
                                            {9600, 5, 2, std::string(33, 'p'), false},
                                            {9600, 5, 2, multiByte32, true},
                                            {9600, 5, 2, multiByte32 + "x", false},
                                            {9600, 5, 2, "", true}}) {
    SerialSettings settings;
    settings.baudRate = test.baudRate;
    settings.dataBits = test.dataBits;
    settings.stopBits = test.stopBits;
    settings.parity = test.parity;
    EXPECT_EQ(settings.isValid(), test.valid)
        << test.baudRate << " " << test.dataBits << " " << test.stopBits;
  }
  SerialSettings mark;
  mark.parity = "mark";
  EXPECT_TRUE(mark.isValid());
  EXPECT_FALSE(mark.parityValue());
  EXPECT_EQ(mark.summary(), "115200 8?1");
  mark.flowControl = "xonXoff";
  EXPECT_EQ(mark.flowControlValue(), SerialSettings::FlowControl::xonXoff);
}

TEST(MoshSettings, Validity) {
  std::string threeByte;
  for (int i = 0; i < 342; ++i) threeByte += "\u20ac";
  struct Case {
    std::optional<std::string> serverPath;
    std::optional<std::string> portRange;
    bool valid;
    bool empty;
  };
  for (const auto& test : std::vector<Case>{{std::string(1024, 'a'), std::nullopt, true, false},
                                            {std::string(1025, 'a'), std::nullopt, false, false},
                                            {threeByte, std::nullopt, false, false},
                                            {"mosh\rserver", std::nullopt, false, false},
                                            {"mosh\nserver", std::nullopt, false, false},
                                            {"mosh\u2028server", std::nullopt, false, false},
                                            {"mosh\u0085server", std::nullopt, false, false},
                                            {"mosh\tserver", std::nullopt, true, false},
                                            {std::nullopt, std::string(32, '6'), true, false},
                                            {std::nullopt, std::string(33, '6'), false, false},
                                            {std::nullopt, std::nullopt, true, true},
                                            {"", std::nullopt, true, true},
                                            {" ", std::nullopt, true, false}}) {
    MoshSettings settings{test.serverPath, test.portRange};
    EXPECT_EQ(settings.isValid(), test.valid) << test.serverPath.value_or("-");
    EXPECT_EQ(settings.isEmpty(), test.empty) << test.serverPath.value_or("-");
  }
  auto decoded = decodeJSON<MoshSettings>({{"portRange", "60000:61000"}});
  EXPECT_FALSE(decoded.serverPath);
  EXPECT_EQ(encodeJSON(decoded), (json{{"portRange", "60000:61000"}}));
}

json minimalKey() {
  return {{"id", "6F2A1B3C-0000-4000-8000-000000000002"},
          {"name", "laptop"},
          {"keyType", "ed25519"},
          {"publicKey", "ssh-ed25519 AAAA"},
          {"privateKeySecretRef", "rqp-waguul-6F2A1B3C-0000-4000-8000-000000000003"},
          {"hasPassphrase", false},
          {"thisDeviceOnly", true},
          {"updatedAt", 1.0},
          {"version", 1}};
}

TEST(SSHKeyRecord, CodedForm) {
  auto key = SSHKeyRecord::decode(minimalKey());
  EXPECT_EQ(key.storage, "software");
  EXPECT_FALSE(key.userVerification);
  EXPECT_FALSE(key.certificate);
  auto document = key.encode();
  EXPECT_FALSE(document.contains("certificate"));
  EXPECT_FALSE(document.contains("deletedAt"));
  EXPECT_EQ(document["storage"], "software");
  EXPECT_EQ(document["userVerification"], false);
  auto badType = minimalKey();
  badType["keyType"] = "dsa";
  EXPECT_THROW(SSHKeyRecord::decode(badType), DatabaseError);
  auto oddStorage = minimalKey();
  oddStorage["storage"] = "tpm";
  EXPECT_EQ(SSHKeyRecord::decode(oddStorage).encode()["storage"], "tpm");
}

TEST(SSHKeyRecord, StorageViews) {
  struct Case {
    std::string storage;
    SSHKeyStorage kind;
    bool hardware, enclave, syncs;
  };
  for (const auto& test :
       std::vector<Case>{{"software", SSHKeyStorage::software, false, false, true},
                         {"secureEnclave", SSHKeyStorage::secureEnclave, true, true, false},
                         {"securityKey", SSHKeyStorage::securityKey, true, false, true},
                         {"tpm", SSHKeyStorage::software, false, false, true}}) {
    SSHKeyRecord key;
    key.storage = test.storage;
    EXPECT_EQ(key.storageKind(), test.kind) << test.storage;
    EXPECT_EQ(key.isHardwareBacked(), test.hardware) << test.storage;
    EXPECT_EQ(key.isInSecureEnclave(), test.enclave) << test.storage;
    EXPECT_EQ(key.canLeaveDevice(), !test.enclave) << test.storage;
    EXPECT_EQ(isSyncEligible(key), test.syncs) << test.storage;
  }
  SSHKeyRecord created(UUID(), "k", SSHKeyType::rsa, "ssh-rsa AAAA", "ref", false, false,
                       SSHKeyStorage::securityKey, true, someDate, 0, std::nullopt);
  EXPECT_FALSE(created.certificate);
  EXPECT_EQ(created.storage, "securityKey");
}

TEST(Identity, OptionalReferencesAreLeftOut) {
  Identity identity{UUID(), "ops", "deploy", std::nullopt, std::nullopt, someDate, 2, std::nullopt};
  auto document = identity.encode();
  EXPECT_FALSE(document.contains("passwordSecretRef"));
  EXPECT_FALSE(document.contains("keyID"));
  EXPECT_EQ(Identity::decode(document), identity);
}

TEST(Snippet, CodedForm) {
  json document{{"id", UUID().uuidString()}, {"name", "uptime"}, {"script", "uptime"},
                {"tagIDs", json::array()},   {"updatedAt", 5.0}, {"version", 1}};
  auto snippet = decodeJSON<Snippet>(document);
  EXPECT_EQ(snippet.summary, "");
  EXPECT_FALSE(snippet.deletedAt);
  document.erase("tagIDs");
  EXPECT_THROW(decodeJSON<Snippet>(document), DatabaseError);
  auto other = snippet;
  other.tagIDs = {UUID(), UUID()};
  snippet.tagIDs = {other.tagIDs[1], other.tagIDs[0]};
  EXPECT_NE(snippet, other);
}

TEST(Tag, DeletionMarkIsWrittenOnlyWhenSet) {
  Tag tag{UUID(), "prod", someDate, 1, std::nullopt};
  EXPECT_FALSE(encodeJSON(tag).contains("deletedAt"));
  tag.deletedAt = someDate;
  EXPECT_TRUE(encodeJSON(tag).contains("deletedAt"));
  EXPECT_TRUE(isDeleted(tag));
  auto document = encodeJSON(tag);
  document.erase("name");
  EXPECT_THROW(decodeJSON<Tag>(document), DatabaseError);
}

TEST(Tag, MillisecondDatesPastAnyDateAreClamped) {
  struct Case {
    double milliseconds;
    Date expected;
  };
  for (const auto& test :
       std::vector<Case>{{1e300, Date::max()}, {-1e300, Date::min()}, {1700000000123.0, someDate}}) {
    json document{
        {"id", UUID().uuidString()}, {"name", "t"}, {"updatedAt", test.milliseconds}, {"version", 1}};
    EXPECT_EQ(decodeJSON<Tag>(document, JSONDateForm::millisecondsSince1970).updatedAt, test.expected)
        << test.milliseconds;
  }
}

TEST(CustomTheme, References) {
  auto id = *UUID::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  CustomTheme theme{id, "Dusk", "{}", someDate, 0, std::nullopt};
  EXPECT_EQ(theme.themeReference(), "custom:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(theme.themeReference().size(), 43u);
  EXPECT_EQ(CustomTheme::idFromReference(theme.themeReference()), id);
  EXPECT_FALSE(CustomTheme::idFromReference(std::string("Solarized Dark")));
  EXPECT_FALSE(CustomTheme::idFromReference(std::string("custom:nope")));
  EXPECT_FALSE(CustomTheme::idFromReference(std::nullopt));
}

TEST(AppSettings, DefaultsAndNormalization) {
  AppSettings defaults;
  EXPECT_EQ(defaults.id.uuidString(), "00000000-0000-0000-0000-00000000A5E7");
  EXPECT_FALSE(defaults.appLockEnabled);
  EXPECT_EQ(defaults.autoLockMinutes, 5);
  EXPECT_TRUE(defaults.lockOnBackground);

  struct Case {
    std::optional<std::int64_t> minutes, expectedMinutes;
    std::optional<double> size, expectedSize;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& test : std::vector<Case>{{0, std::nullopt, 4, 6},
                                            {-3, std::nullopt, 100, 72},
                                            {1441, 1440, 12.5, 12.5},
                                            {1440, 1440, inf, std::nullopt},
                                            {1, 1, std::nan(""), std::nullopt}}) {
    AppSettings settings;
    settings.autoLockMinutes = test.minutes;
    settings.terminalFontSize = test.size;
    settings.normalize();
    EXPECT_EQ(settings.autoLockMinutes, test.expectedMinutes);
    EXPECT_EQ(settings.terminalFontSize, test.expectedSize);
  }
  for (auto [name, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"  Menlo \n", "Menlo"},
           {"   ", std::nullopt},
           {std::string(300, 'm'), std::string(128, 'm')},
           {std::string(127, 'm') + "  x", std::string(127, 'm') + " "}}) {
    AppSettings settings;
    settings.terminalFontName = name;
    settings.normalize();
    EXPECT_EQ(settings.terminalFontName, expected) << name;
  }
  for (auto [reference, kept] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {std::string(201, 'r'), false}, {std::string(200, 'r'), true}, {" Dusk ", true}}) {
    AppSettings settings;
    settings.defaultThemeRef = reference;
    settings.normalize();
    EXPECT_EQ(settings.defaultThemeRef.has_value(), kept) << reference.size();
  }
  AppSettings made(false, 0, true, false, false, std::nullopt, std::nullopt, 3.0, false, someDate);
  EXPECT_FALSE(made.autoLockMinutes);
  EXPECT_EQ(made.terminalFontSize, 6.0);
}

TEST(AppSettings, Decoding) {
  auto before = std::chrono::system_clock::now();
  auto decoded = decodeJSON<AppSettings>({{"id", UUID().uuidString()}, {"pinEnabled", true}});
  EXPECT_EQ(decoded.id, AppSettings::fixedID());
  EXPECT_EQ(decoded.autoLockMinutes, 5);
  EXPECT_TRUE(decoded.pinEnabled);
  EXPECT_EQ(decoded.version, 0u);
  EXPECT_GE(decoded.updatedAt, before);
  EXPECT_FALSE(decodeJSON<AppSettings>({{"autoLockMinutes", nullptr}}).autoLockMinutes);
  EXPECT_EQ(decodeJSON<AppSettings>({{"autoLockMinutes", 90000}}).autoLockMinutes, 1440);
  EXPECT_THROW(decodeJSON<AppSettings>({{"pinEnabled", "yes"}}), DatabaseError);

  AppSettings never;
  never.autoLockMinutes.reset();
  auto document = encodeJSON(never);
  EXPECT_FALSE(document.contains("autoLockMinutes"));
  EXPECT_EQ(decodeJSON<AppSettings>(document).autoLockMinutes, 5);
  EXPECT_FALSE(decodeRow<AppSettings>(rowOf(encodeRow(never))).autoLockMinutes);
  auto other = never;
  other.version = 1;
  EXPECT_NE(never, other);
}

TEST(PortForwardRule, CodedFormDefaults) {
  auto rule = decodeJSON<PortForwardRule>({{"id", UUID().uuidString()},
                                           {"hostID", UUID().uuidString()},
                                           {"kind", "tunnel"},
                                           {"bindPort", 8080},
                                           {"updatedAt", 1.0},
                                           {"version", 1}});
  EXPECT_EQ(rule.label, "");
  EXPECT_EQ(rule.bindAddress, "127.0.0.1");
  EXPECT_FALSE(rule.autoStart);
  EXPECT_FALSE(rule.forwardKind());
  EXPECT_TRUE(rule.isValid());
  EXPECT_EQ(rule.summary(), "? 127.0.0.1:8080");
  auto document = encodeJSON(rule);
  EXPECT_FALSE(document.contains("destinationHost"));
  document.erase("bindPort");
  EXPECT_THROW(decodeJSON<PortForwardRule>(document), DatabaseError);
}

PortForwardRule rule(PortForwardKind kind, std::string bindAddress, std::int64_t bindPort,
                     std::optional<std::string> destinationHost = std::nullopt,
                     std::optional<std::int64_t> destinationPort = std::nullopt, std::string label = "") {
  return PortForwardRule(UUID(), UUID(), kind, std::move(label), std::move(bindAddress), bindPort,
                         std::move(destinationHost), destinationPort, false, someDate, 0, std::nullopt);
}

TEST(PortForwardRule, ValiditySummaryAndLoopback) {
  auto local = rule(PortForwardKind::local, "127.0.0.1", 15432, "dbserver", 5432);
  EXPECT_TRUE(local.isValid());
  EXPECT_EQ(local.summary(), "L 127.0.0.1:15432 \u2192 dbserver:5432");
  EXPECT_EQ(rule(PortForwardKind::dynamic, "::1", 1080).summary(), "D [::1]:1080");
  EXPECT_EQ(rule(PortForwardKind::dynamic, "[::1]", 1080).summary(), "D [::1]:1080");
  EXPECT_EQ(rule(PortForwardKind::remote, "0.0.0.0", 80).summary(), "R 0.0.0.0:80 \u2192 :0");

  struct Case {
    PortForwardRule rule;
    bool valid;
  };
  for (const auto& test : std::vector<Case>{
           {rule(PortForwardKind::dynamic, "127.0.0.1", 0), true},
           {rule(PortForwardKind::dynamic, "127.0.0.1", 65536), false},
           {rule(PortForwardKind::dynamic, "127.0.0.1", -1), false},
           {rule(PortForwardKind::dynamic, std::string(255, 'a'), 1), true},
           {rule(PortForwardKind::dynamic, std::string(256, 'a'), 1), false},
           {rule(PortForwardKind::dynamic, "", 1), false},
           {rule(PortForwardKind::dynamic, "h", 1, std::nullopt, std::nullopt, std::string(1024, 'l')), true},
           {rule(PortForwardKind::dynamic, "h", 1, std::nullopt, std::nullopt, std::string(1025, 'l')),
            false},
           {rule(PortForwardKind::remote, "h", 1, "d", std::nullopt), false},
           {rule(PortForwardKind::remote, "h", 1, "d", 0), false},
           {rule(PortForwardKind::remote, "h", 1, "d", 65536), false},
           {rule(PortForwardKind::local, "h", 1, "", 22), false},
           {rule(PortForwardKind::local, "h", 1, std::string(256, 'd'), 22), false}}) {
    EXPECT_EQ(test.rule.isValid(), test.valid) << test.rule.summary();
  }
  for (auto [address, loopback] : std::vector<std::pair<std::string, bool>>{{"LOCALHOST", true},
                                                                            {"127.8.9.10", true},
                                                                            {"[::1]", true},
                                                                            {"::1", true},
                                                                            {"0.0.0.0", false},
                                                                            {"10.0.0.1", false},
                                                                            {"::2", false},
                                                                            {"", false}}) {
    EXPECT_EQ(rule(PortForwardKind::local, address, 1).isLoopbackBind(), loopback) << address;
  }
}

TEST(PortForwardRule, ListOrder) {
  auto web2 = rule(PortForwardKind::dynamic, "h", 9, std::nullopt, std::nullopt, "web2");
  auto web10 = rule(PortForwardKind::dynamic, "h", 1, std::nullopt, std::nullopt, "web10");
  EXPECT_TRUE(PortForwardRule::sortsBefore(web2, web10));
  EXPECT_FALSE(PortForwardRule::sortsBefore(web10, web2));
  auto low = rule(PortForwardKind::dynamic, "h", 1, std::nullopt, std::nullopt, "same");
  auto high = rule(PortForwardKind::dynamic, "h", 2, std::nullopt, std::nullopt, "same");
  EXPECT_TRUE(PortForwardRule::sortsBefore(low, high));
  auto twin = low;
  twin.id = UUID();
  EXPECT_EQ(PortForwardRule::sortsBefore(low, twin), low.id.uuidString() < twin.id.uuidString());
}

}  // namespace
}  // namespace cvl
