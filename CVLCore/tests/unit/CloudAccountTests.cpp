#include <gtest/gtest.h>

#include <functional>

#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLCore/Database/AppDatabase.h"

namespace cvl {
namespace {

CloudAccount validAccount() {
  return CloudAccount(UUID(), CloudProviderKind::aws, "prod", "rqp-waguul-CREDS", {"eu-west-1"}, {},
                      std::nullopt, DateCoding::fromMillisecondsSince1970(1750000000000), 1);
}

TEST(CloudAccount, ValidityLimitsCountUTF8Bytes) {
  using Edit = std::function<void(CloudAccount&)>;
  struct Case {
    std::string name;
    Edit edit;
    bool valid;
  };
  const std::string threeBytes = "\xE2\x82\xAC";
  std::string euros;
  for (int i = 0; i < 400; ++i) euros += threeBytes;
  const std::vector<Case> cases = {
      {"valid", [](CloudAccount&) {}, true},
      {"unknown provider", [](CloudAccount& a) { a.provider = "gcp"; }, true},
      {"empty provider", [](CloudAccount& a) { a.provider = ""; }, false},
      {"provider of 33 bytes", [](CloudAccount& a) { a.provider = std::string(33, 'p'); }, false},
      {"empty label", [](CloudAccount& a) { a.label = ""; }, true},
      {"label of 1024 bytes", [](CloudAccount& a) { a.label = std::string(1024, 'l'); }, true},
      {"label of 1025 bytes", [](CloudAccount& a) { a.label = std::string(1025, 'l'); }, false},
      {"400 characters of 3 bytes", [&](CloudAccount& a) { a.label = euros; }, false},
      {"500 scopes", [](CloudAccount& a) { a.scopes.assign(500, "s"); }, true},
      {"501 scopes", [](CloudAccount& a) { a.scopes.assign(501, "s"); }, false},
      {"empty scope", [](CloudAccount& a) { a.scopes.push_back(""); }, false},
      {"scope of 257 bytes", [](CloudAccount& a) { a.scopes.push_back(std::string(257, 's')); }, false},
      {"10000 exclusions", [](CloudAccount& a) { a.options.excludedInstanceIDs.assign(10000, ""); }, true},
      {"10001 exclusions", [](CloudAccount& a) { a.options.excludedInstanceIDs.assign(10001, "i"); }, false},
      {"exclusion of 513 bytes",
       [](CloudAccount& a) { a.options.excludedInstanceIDs = {std::string(513, 'i')}; }, false},
      {"user name of 257 bytes", [](CloudAccount& a) { a.options.defaultUsername = std::string(257, 'u'); },
       false},
      {"user name of 256 bytes", [](CloudAccount& a) { a.options.defaultUsername = std::string(256, 'u'); },
       true},
  };
  for (const auto& row : cases) {
    auto account = validAccount();
    row.edit(account);
    EXPECT_EQ(account.isValid(), row.valid) << row.name;
  }
  auto unknown = validAccount();
  unknown.provider = "gcp";
  EXPECT_FALSE(unknown.providerKind());
  EXPECT_EQ(validAccount().providerKind(), CloudProviderKind::aws);
  EXPECT_EQ(displayName(CloudProviderKind::digitalOcean), "DigitalOcean");
  EXPECT_EQ(rawValue(CloudProviderKind::digitalOcean), "digitalocean");
}

TEST(CloudAccount, DeterministicIDsFollowTheDigest) {
  EXPECT_EQ(CloudAccount::deterministicID({"abc"}).uuidString(), "BA7816BF-8F01-8FEA-8141-40DE5DAE2223");
  auto account = validAccount();
  account.id = *UUID::fromString("00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(account.hostID("i-0123456789abcdef0").uuidString(), "6FB757CD-4E32-8A10-B1A0-95B92C999124");
  EXPECT_EQ(account.hostID("i-0123456789abcdef0"),
            CloudAccount::deterministicID({account.id.uuidString(), "host", "i-0123456789abcdef0"}));
  EXPECT_NE(
      account.hostID("i-0123456789abcdef0"),
      CloudAccount::deterministicID({"00000000-0000-0000-0000-000000000001", "host", "I-0123456789ABCDEF0"}));
  EXPECT_EQ(account.importGroupID(), CloudAccount::deterministicID({"00000000-0000-0000-0000-000000000001"
                                                                    "\x1F"
                                                                    "group"
                                                                    "\x1F"}));
  EXPECT_NE(account.linkID("i-1"), account.hostID("i-1"));
  EXPECT_EQ(account.regionGroupID("eu"),
            CloudAccount::deterministicID({account.id.uuidString(), "region", "eu"}));
}

TEST(CloudAccount, DecodingFillsDefaultsAndReadsOptionsLeniently) {
  auto document = encodeJSON(validAccount());
  EXPECT_FALSE(document.contains("lastRefreshAt"));
  EXPECT_FALSE(document.contains("deletedAt"));
  EXPECT_EQ(document["options"].size(), 7u);  // no defaultUsername

  auto lean = document;
  lean.erase("label");
  lean.erase("scopes");
  lean["options"] = nullptr;
  auto read = decodeJSON<CloudAccount>(lean);
  EXPECT_EQ(read.label, "");
  EXPECT_TRUE(read.scopes.empty());
  EXPECT_EQ(read.options, CloudAccountOptions());

  auto odd = document;
  odd["options"] = {{"addressPreference", "PublicIP"},
                    {"includeStopped", "no"},
                    {"importTags", false},
                    {"defaultUsername", 7},
                    {"excludedInstanceIDs", {"a", 1}}};
  auto lenient = decodeJSON<CloudAccount>(odd).options;
  EXPECT_EQ(lenient.addressPreference, CloudAddressPreference::publicDNS);
  EXPECT_TRUE(lenient.includeStopped);
  EXPECT_FALSE(lenient.importTags);
  EXPECT_FALSE(lenient.defaultUsername);
  EXPECT_TRUE(lenient.excludedInstanceIDs.empty());
  odd["options"]["addressPreference"] = "privateIP";
  EXPECT_EQ(decodeJSON<CloudAccount>(odd).options.addressPreference, CloudAddressPreference::privateIP);

  for (auto [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"label", 1}, {"options", "{}"}, {"provider", nullptr}, {"scopes", "eu"}}) {
    auto broken = document;
    broken[key] = value;
    EXPECT_THROW(decodeJSON<CloudAccount>(broken), DatabaseError) << key;
  }
  auto withoutVersion = document;
  withoutVersion.erase("version");
  EXPECT_THROW(decodeJSON<CloudAccount>(withoutVersion), DatabaseError);
}

TEST(CloudAccount, RowsRoundTripAndTheOptionsColumnDefaults) {
  auto database = AppDatabase::inMemoryDatabase();
  auto account = validAccount();
  account.options.defaultUsername = "ec2-user";
  account.lastRefreshAt = DateCoding::fromMillisecondsSince1970(1750000001000);
  auto saved = database.saveRecord(account, account.updatedAt);
  EXPECT_EQ(database.fetchRecord<CloudAccount>(account.id), saved);
  database.writer().write([&](Database& db) {
    db.execute(
        "INSERT INTO cloudAccount (id, provider, updatedAt) VALUES (?, 'azure', '2025-01-01 00:00:00.000')",
        {UUID().uuidString()});
  });
  auto accounts = database.fetchRecords<CloudAccount>();
  ASSERT_EQ(accounts.size(), 2u);
  auto bare = accounts[0].id == account.id ? accounts[1] : accounts[0];
  EXPECT_EQ(bare.options, CloudAccountOptions());
  EXPECT_EQ(bare.providerKind(), CloudProviderKind::azure);
  EXPECT_EQ(bare.label, "");
}

}  // namespace
}  // namespace cvl
