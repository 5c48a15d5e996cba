/*
 * Pins the stored form of the sync preferences: the raw text of each provider choice, the keys in
 * UserDefaults, and what comes back for values that do not fit. One test writes through
 * UserDefaultsSyncPreferences and reads through a second UserDefaults on the same path, then
 * plants bad values under the keys directly. The last test covers the in-memory store.
 */
#include <gtest/gtest.h>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/Sync/SyncPreferences.h"

namespace cvl {
namespace {

TEST(SyncPreferences, ChoicesRoundTripByTheirExactRawValue) {
  for (auto choice : allSyncProviderChoices) EXPECT_EQ(syncProviderChoiceFromRawValue(rawValue(choice)), choice);
  EXPECT_EQ(rawValue(SyncProviderChoice::googleDrive), "googleDrive");
  // Matching is exact: "GoogleDrive", "icloud" and "OFF" differ from real values only in case and
  // are still refused.
  for (const char* other : {"", "dropbox", "GoogleDrive", "icloud", "OFF"})
    EXPECT_EQ(syncProviderChoiceFromRawValue(other), std::nullopt) << other;
  EXPECT_EQ(title(SyncProviderChoice::off), "Off");
  EXPECT_EQ(title(SyncProviderChoice::iCloud), "Sync Folder");
  EXPECT_EQ(rawValue(SyncProviderChoice::iCloud), "iCloud") << "the stored value of the sync folder";
  EXPECT_EQ(title(SyncProviderChoice::googleDrive), "Google Drive");
}

TEST(SyncPreferences, UserDefaultsHoldTheRawValueAndADate) {
  TemporaryDirectory folder;
  auto defaults = std::make_shared<UserDefaults>(folder / "preferences.json");
  UserDefaultsSyncPreferences preferences(defaults);
  EXPECT_EQ(preferences.choice(), SyncProviderChoice::off);
  EXPECT_EQ(preferences.lastSyncAt(), std::nullopt);

  preferences.setChoice(SyncProviderChoice::googleDrive);
  // Key and value are spelled out since they are the persisted form. Renaming either would make an
  // existing choice read as off.
  EXPECT_EQ(defaults->object("sync.provider"), nlohmann::json("googleDrive"));
  // The half second shows that fractions survive storage; .5 is exact in binary, so plain equality
  // holds.
  const auto when = DateCoding::fromSecondsSinceReferenceDate(790'000'000.5);
  preferences.setLastSyncAt(when);
  UserDefaultsSyncPreferences reread(std::make_shared<UserDefaults>(folder / "preferences.json"));
  EXPECT_EQ(reread.choice(), SyncProviderChoice::googleDrive);
  EXPECT_EQ(reread.lastSyncAt(), when);

  // Wrong case, empty text and a number all read as off instead of throwing. The value is planted
  // behind the preferences object, so choice() must look at the store again and not at a copy it
  // kept.
  for (const auto& stored : {nlohmann::json("GoogleDrive"), nlohmann::json(""), nlohmann::json(2)}) {
    defaults->setObject(stored, "sync.provider");
    EXPECT_EQ(preferences.choice(), SyncProviderChoice::off) << stored.dump();
  }
  for (const auto& stored : {nlohmann::json("2025-01-01"), nlohmann::json(12.5)}) {
    defaults->setObject(stored, "sync.lastSyncAt");
    EXPECT_EQ(preferences.lastSyncAt(), std::nullopt) << stored.dump();
  }
  // Clearing takes the key away, which a reader then sees as never synced.
  preferences.setLastSyncAt(std::nullopt);
  EXPECT_FALSE(defaults->object("sync.lastSyncAt"));

  EXPECT_EQ(preferences.syncFolder(), std::nullopt);
  preferences.setSyncFolder("/mnt/share/CorvelSSH");
  EXPECT_EQ(UserDefaultsSyncPreferences(std::make_shared<UserDefaults>(folder / "preferences.json")).syncFolder(),
            "/mnt/share/CorvelSSH");
  // An empty text counts as no folder, so callers need not handle an empty path apart from a
  // missing one.
  for (const auto& stored : {nlohmann::json(""), nlohmann::json(3)}) {
    defaults->setObject(stored, "sync.folder");
    EXPECT_EQ(preferences.syncFolder(), std::nullopt) << stored.dump();
  }
  preferences.setSyncFolder(std::nullopt);
  EXPECT_FALSE(defaults->object("sync.folder"));
}

TEST(SyncPreferences, HoldersOfOneInMemoryStoreSeeEachOthersWrites) {
  auto store = std::make_shared<InMemorySyncPreferences>();
  std::shared_ptr<SyncPreferenceStore> other = store;
  other->setChoice(SyncProviderChoice::iCloud);
  EXPECT_EQ(store->choice(), SyncProviderChoice::iCloud);
}

}  // namespace
}  // namespace cvl
