#include <gtest/gtest.h>

#include <functional>

#include "CVLCore/Cloud/CloudHostLink.h"
#include "CVLCore/Database/AppDatabase.h"

namespace cvl {
namespace {

CloudHostLink validLink() {
  CloudHostLink link;
  link.instanceID = "i-1";
  link.updatedAt = DateCoding::fromMillisecondsSince1970(1750000000000);
  return link;
}

TEST(CloudHostLink, LimitsCoverTheInstanceScopeStateAndTags) {
  struct Case {
    std::string name;
    std::function<void(CloudHostLink&)> edit;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"valid", [](CloudHostLink&) {}, true},
      {"empty instance", [](CloudHostLink& l) { l.instanceID = ""; }, false},
      {"instance of 512 bytes", [](CloudHostLink& l) { l.instanceID = std::string(512, 'i'); }, true},
      {"instance of 513 bytes", [](CloudHostLink& l) { l.instanceID = std::string(513, 'i'); }, false},
      {"state of 65 bytes", [](CloudHostLink& l) { l.state = std::string(65, 's'); }, false},
      {"region of 257 bytes", [](CloudHostLink& l) { l.region = std::string(257, 'r'); }, false},
      {"scope of 256 bytes", [](CloudHostLink& l) { l.scope = std::string(256, 's'); }, true},
      {"1000 tags", [](CloudHostLink& l) { l.imported.tagIDs.resize(1000); }, true},
      {"1001 tags", [](CloudHostLink& l) { l.imported.tagIDs.resize(1001); }, false},
      {"long imported texts", [](CloudHostLink& l) { l.imported.notes = std::string(100000, 'n'); }, true},
  };
  for (const auto& row : cases) {
    auto link = validLink();
    row.edit(link);
    EXPECT_EQ(link.isWithinLimits(), row.valid) << row.name;
    EXPECT_EQ(link.isValid(), row.valid) << row.name;
  }
}

TEST(CloudHostLink, EncodingLeavesAbsentValuesOut) {
  auto document = encodeJSON(validLink());
  EXPECT_EQ(document.size(), 10u);
  EXPECT_EQ(document["imported"].dump(), R"({"tagIDs":[]})");
  auto gone = validLink();
  gone.goneSince = gone.updatedAt;
  EXPECT_TRUE(gone.isGone());
  EXPECT_EQ(encodeJSON(gone).size(), 11u);
  auto bumped = validLink();
  bumped.version = 1;
  EXPECT_NE(bumped, validLink());
}

TEST(CloudHostLink, ImportedValuesDecodeOneByOne) {
  auto document = encodeJSON(validLink());
  document.erase("scope");
  document.erase("region");
  document.erase("state");
  auto group = UUID();
  document["imported"] = {{"label", "web"}, {"groupID", "not a uuid"}, {"notes", 5}, {"username", "root"}};
  auto link = decodeJSON<CloudHostLink>(document);
  EXPECT_EQ(link.scope, "");
  EXPECT_EQ(link.imported,
            (CloudImportedFields{"web", std::nullopt, "root", std::nullopt, std::nullopt, std::nullopt, {}}));
  document["imported"] = {{"groupID", group.uuidString()}, {"tagIDs", {UUID().uuidString(), "bad"}}};
  link = decodeJSON<CloudHostLink>(document);
  EXPECT_EQ(link.imported.groupID, group);
  EXPECT_TRUE(link.imported.tagIDs.empty());

  for (const char* required : {"version", "updatedAt", "accountID", "instanceID"}) {
    auto broken = encodeJSON(validLink());
    broken.erase(required);
    EXPECT_THROW(decodeJSON<CloudHostLink>(broken), DatabaseError) << required;
  }
  auto notAnObject = encodeJSON(validLink());
  notAnObject["imported"] = "{}";
  EXPECT_THROW(decodeJSON<CloudHostLink>(notAnObject), DatabaseError);
}

TEST(CloudHostLink, RowsRoundTripAndTheImportedColumnDefaults) {
  auto database = AppDatabase::inMemoryDatabase();
  auto link = validLink();
  link.imported.tagIDs = {UUID(), UUID()};
  link.imported.address = "10.0.0.1";
  auto saved = database.saveRecord(link, link.updatedAt);
  EXPECT_EQ(database.fetchRecord<CloudHostLink>(link.id), saved);
  auto bareID = UUID();
  database.writer().write([&](Database& db) {
    db.execute(
        "INSERT INTO cloudHostLink (id, accountID, hostID, instanceID, updatedAt) "
        "VALUES (?, ?, ?, 'i-2', '2025-01-01 00:00:00.000')",
        {bareID.uuidString(), UUID().uuidString(), UUID().uuidString()});
  });
  EXPECT_EQ(database.fetchRecord<CloudHostLink>(bareID)->imported, CloudImportedFields());
}

}  // namespace
}  // namespace cvl
