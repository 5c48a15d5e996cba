#include <gtest/gtest.h>

#include "CVLCore/Sync/SyncChange.h"
#include "CVLCore/Sync/SyncLocalRecord.h"

namespace cvl {
namespace {

TEST(SyncRecordKind, RawTextsTablesAndOrders) {
  EXPECT_EQ(allCases<SyncRecordKind>().size(), 13u);
  EXPECT_EQ(fromRawValue<SyncRecordKind>("settings"), SyncRecordKind::settings);
  EXPECT_FALSE(fromRawValue<SyncRecordKind>("appSetting"));
  EXPECT_EQ(SyncRecordKinds::tableName(SyncRecordKind::settings), "appSetting");
  EXPECT_EQ(SyncRecordKinds::tableName(SyncRecordKind::cloudHostLink), "cloudHostLink");
  std::vector<std::string_view> order;
  for (auto kind : SyncRecordKinds::syncOrder) order.push_back(rawValue(kind));
  EXPECT_EQ(order,
            (std::vector<std::string_view>{"tag", "hostGroup", "sshKey", "identity", "host", "portForward",
                                           "knownHost", "snippet", "customTheme", "settings", "hostAuthority",
                                           "cloudAccount", "cloudHostLink"}));
  for (auto kind : allCases<SyncRecordKind>()) {
    EXPECT_EQ(withRecordType(kind, []<class T>(RecordType<T>) { return std::string(T::databaseTableName); }),
              SyncRecordKinds::tableName(kind));
  }
}

TEST(SyncLocalRecord, SettingsBodyCarriesTheLockDefaults) {
  AppSettings settings;
  settings.appLockEnabled = true;
  settings.autoLockMinutes = 30;
  settings.lockOnBackground = false;
  settings.pinEnabled = true;
  settings.hideFromScreenCapture = true;
  settings.defaultThemeRef = "custom:ABC";
  settings.terminalFontName = "Menlo";
  settings.terminalFontSize = 14;
  settings.enforceMinimumContrast = true;
  settings.version = 4;
  auto body = nlohmann::json::parse(stringFromBytes(SyncLocalRecord::encodeBody(settings)));
  EXPECT_EQ(body["appLockEnabled"], false);
  EXPECT_EQ(body["autoLockMinutes"], 5);
  EXPECT_EQ(body["lockOnBackground"], true);
  EXPECT_EQ(body["pinEnabled"], false);
  EXPECT_EQ(body["hideFromScreenCapture"], false);
  EXPECT_EQ(body["defaultThemeRef"], "custom:ABC");
  EXPECT_EQ(body["terminalFontName"], "Menlo");
  EXPECT_EQ(body["terminalFontSize"], 14.0);
  EXPECT_EQ(body["enforceMinimumContrast"], true);
  EXPECT_EQ(body["version"], 4);
  EXPECT_EQ(body["id"], "00000000-0000-0000-0000-00000000A5E7");
}

TEST(SyncLocalRecord, BodiesAreStableWithSortedKeysAndDatesSince2001) {
  SSHHost host;
  host.label = "web";
  host.environment = {{"Z", "1"}, {"A", "2"}};
  host.serialSettings = SerialSettings();
  host.tagIDs = {UUID()};
  host.updatedAt = DateCoding::fromSecondsSinceReferenceDate(700000000.5);
  host.deletedAt = host.updatedAt;
  auto body = SyncLocalRecord::encodeBody(host);
  EXPECT_EQ(body, SyncLocalRecord::encodeBody(host));
  auto text = stringFromBytes(body);
  // A parsed document writes its objects' keys sorted; the body is already in that form.
  EXPECT_EQ(nlohmann::json::parse(text).dump(), text);
  auto document = nlohmann::json::parse(text);
  EXPECT_EQ(document["updatedAt"], 700000000.5);
  EXPECT_EQ(document["deletedAt"], 700000000.5);
  EXPECT_EQ(document["id"], host.id.uuidString());
}

TEST(SyncLocalRecord, SecretReferencesByKind) {
  SSHHost host;
  EXPECT_TRUE(SyncSecretRef::references(host).empty());
  host.proxyPasswordSecretRef = "rqp-waguul-PROXY";
  host.passwordSecretRef = "rqp-waguul-PW";
  EXPECT_EQ(SyncSecretRef::references(host),
            (std::vector<SyncSecretRef>{{"rqp-waguul-PW", false}, {"rqp-waguul-PROXY", false}}));
  SSHKeyRecord key;
  key.privateKeySecretRef = "rqp-waguul-KEY";
  key.thisDeviceOnly = true;
  EXPECT_EQ(SyncSecretRef::references(key), (std::vector<SyncSecretRef>{{"rqp-waguul-KEY", true}}));
  EXPECT_EQ(SyncSecretRef::references(AppSettings()),
            (std::vector<SyncSecretRef>{{"thd-eqbonf-cc-dbdcocaev-icw-whp", false}}));
  CloudAccount account;
  EXPECT_TRUE(SyncSecretRef::references(account).empty());
  account.credentialsSecretRef = "rqp-waguul-C";
  EXPECT_EQ(SyncSecretRef::references(account).size(), 1u);
  EXPECT_TRUE(SyncSecretRef::references(Tag()).empty());
  EXPECT_TRUE(SyncSecretRef::references(KnownHost()).empty());
  EXPECT_TRUE(SyncSecretRef::references(CloudHostLink()).empty());
  EXPECT_TRUE(SyncSecretRef::references(HostKeyAuthority()).empty());
  EXPECT_TRUE(SyncSecretRef::references(PortForwardRule()).empty());
}

TEST(SyncLocalRecord, MakeFindsTheShadowOfItsOwnKindOnly) {
  Snippet snippet;
  snippet.version = 3;
  snippet.deletedAt = DateCoding::fromSecondsSinceReferenceDate(1);
  SyncShadowIndex shadows;
  SyncShadow otherKind(SyncRecordKind::tag, snippet.id, 3, "blob-t");
  shadows.emplace(std::make_pair(otherKind.kind, otherKind.recordID), otherKind);
  auto local = SyncLocalRecord::make(SyncRecordKind::snippet, snippet, shadows);
  EXPECT_TRUE(local.isDeleted);
  EXPECT_FALSE(local.shadow);
  EXPECT_TRUE(local.needsUpload());
  SyncShadow own(SyncRecordKind::snippet, snippet.id, 2, "blob-s");
  shadows.emplace(std::make_pair(own.kind, own.recordID), own);
  local = SyncLocalRecord::make(SyncRecordKind::snippet, snippet, shadows);
  EXPECT_EQ(local.shadow, own);
  EXPECT_TRUE(local.needsUpload());
  local.shadow->syncedVersion = 3;
  EXPECT_FALSE(local.needsUpload());
}

TEST(SyncShadow, CodingLeavesAnAbsentDigestOut) {
  auto id = UUID();
  SyncShadow shadow(SyncRecordKind::settings, id, 9, "blob");
  EXPECT_EQ(shadow.recordID, id.uuidString());
  EXPECT_EQ(shadow.recordUUID(), id);
  auto document = encodeJSON(shadow);
  EXPECT_EQ(document.dump(), R"({"kind":"settings","recordID":")" + id.uuidString() +
                                 R"(","remoteName":"blob","syncedVersion":9})");
  EXPECT_EQ(decodeJSON<SyncShadow>(document), shadow);
  document["secretDigest"] = nullptr;
  EXPECT_EQ(decodeJSON<SyncShadow>(document), shadow);
  shadow.recordID = "not an id";
  EXPECT_FALSE(shadow.recordUUID());
  EXPECT_NE(SyncChange::purge(SyncRecordKind::tag, id), SyncChange::dropShadow(SyncRecordKind::tag, id));
  EXPECT_EQ(SyncChange::write(SyncRecordKind::tag, {1}, shadow),
            SyncChange::write(SyncRecordKind::tag, {1}, shadow));
}

}  // namespace
}  // namespace cvl
