#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <functional>
#include <set>

#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/tests/SyncTestSupport.h"
#include "CVLTestSupport/Process/FillableFilesystem.h"
#include "CVLTestSupport/Process/RemovableDrive.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// A folder that notes which record blobs are read.
class ReadNotingFolder : public LocalFolderProvider {
 public:
  using LocalFolderProvider::LocalFolderProvider;
  std::optional<RemoteBlob> read(const std::string& name) override {
    if (name != "index" && name != "keyring") recordsRead.insert(name);
    return LocalFolderProvider::read(name);
  }
  std::set<std::string> recordsRead;
};

// One device over a local folder, which lists blob names without looking at each file.
class SyncEngineFolder : public testing::Test {
 protected:
  TemporaryDirectory directory{"cvl-sync-engine-folder"};
  std::shared_ptr<ReadNotingFolder> store = std::make_shared<ReadNotingFolder>(directory / "vault");
  TestClock clock;
  TestDevice a{store, "A", AppDatabase::inMemoryDatabase(), clock};

  void SetUp() override {
    // Times the index cannot hold to the nanosecond.
    *clock.now += std::chrono::nanoseconds(123'456'789);
    a.engine.createVault();
  }
  std::filesystem::path blobPath(const std::string& name) const { return directory / "vault" / name; }
};

// The body kept from this device's own write is the one its bytes open to.
TEST_F(SyncEngineFolder, KeptIndexIsWhatAFreshLoadOpens) {
  auto tag = a.addTag("one");
  a.addTag("two");
  a.engine.sync();
  clock.advance(std::chrono::seconds(3));
  a.renameTag(tag, "uno");
  a.engine.sync();
  auto bundle = a.engine.loadKeyBundle();
  auto kept = a.engine.loadIndex(bundle);
  SyncEngine fresh(a.database, a.secrets, store, a.engine.configuration(), clock.function());
  auto opened = fresh.loadIndex(bundle);
  EXPECT_EQ(kept.body, opened.body);
  EXPECT_EQ(kept.digest, opened.digest);
  EXPECT_EQ(kept.body.counter, 3u);
}

// Old blobs no index names are swept by their file times, young ones kept; a named blob gone
// behind the engine fails the pass.
TEST_F(SyncEngineFolder, OrphansSweptByAgeAndMissingBlobsCaught) {
  auto tag = a.addTag("one");
  a.engine.sync();
  directory.writeFile("vault/oldOrphan", "x");
  directory.writeFile("vault/youngOrphan", "x");
  std::filesystem::last_write_time(blobPath("oldOrphan"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  a.renameTag(tag, "uno");
  EXPECT_EQ(a.engine.sync().pushed, 1);
  EXPECT_FALSE(std::filesystem::exists(blobPath("oldOrphan")));
  EXPECT_TRUE(std::filesystem::exists(blobPath("youngOrphan")));

  auto entries = a.engine.loadIndex(a.engine.loadKeyBundle()).body.entries;
  ASSERT_EQ(entries.size(), 1u);
  std::filesystem::remove(blobPath(entries[0].name));
  EXPECT_EQ(syncFailure([&] { a.engine.sync(); }), SyncError::Case::missingRemoteFile);
}

// What this device wrote is known sound without reading it back, and an untouched folder is not
// looked at blob by blob; a blob changed behind it is read and written again.
TEST_F(SyncEngineFolder, OwnBlobsAreReadOnlyWhenTheFolderSaysTheyChanged) {
  auto one = a.addTag("one");
  a.addTag("two");
  a.engine.sync();
  a.engine.sync();
  a.renameTag(one, "uno");
  EXPECT_EQ(a.engine.sync().pushed, 1);
  a.engine.sync();
  EXPECT_EQ(store->recordsRead, std::set<std::string>{});

  auto entries = a.engine.loadIndex(a.engine.loadKeyBundle()).body.entries;
  ASSERT_EQ(entries.size(), 2u);
  damageBlobFile(blobPath(entries[0].name));
  EXPECT_EQ(a.engine.sync().rewritten, 1);
  EXPECT_EQ(store->recordsRead, std::set<std::string>{entries[0].name});
  EXPECT_EQ(a.engine.sync().rewritten, 0);
}

// How an operation failed: the message of the store's error, else the engine's case.
std::string failureText(const std::function<void()>& body) {
  try {
    body();
  } catch (const SyncError& error) {
    return error.providerError() ? error.providerError()->text() : error.what();
  } catch (const std::exception& error) {
    return std::string("no SyncError: ") + error.what();
  }
  return "no failure";
}

// A deletion of the synced data on another device leaves the mark: the data reads as deleted.
TEST_F(SyncEngineFolder, SyncedDataDeletedOnAnotherDeviceStillReadsAsDeleted) {
  a.addTag("one");
  a.engine.sync();
  TestDevice b{std::make_shared<LocalFolderProvider>(directory / "vault"), "B"};
  b.receiveKeyFrom(a);
  b.engine.connectWithStoredKey();
  b.engine.deleteAllSyncedData();
  EXPECT_TRUE(std::filesystem::exists(blobPath(LocalFolderProvider::markName)));
  EXPECT_EQ(syncFailure([&] { a.engine.sync(); }), SyncError::Case::noRemoteVault);
  EXPECT_EQ(a.engine.status(), SyncStatus::noRemoteVault);
}

// A folder synced before folders were marked holds its synced data without the mark: it is
// marked by the next pass, and syncs on.
TEST_F(SyncEngineFolder, AFolderWithSyncedDataButNoMarkIsMarked) {
  EXPECT_TRUE(std::filesystem::exists(blobPath(LocalFolderProvider::markName)));
  std::filesystem::remove(blobPath(LocalFolderProvider::markName));
  a.addTag("one");
  EXPECT_EQ(a.engine.sync().pushed, 1);
  EXPECT_TRUE(std::filesystem::exists(blobPath(LocalFolderProvider::markName)));
  SyncEngine restarted(a.database, a.secrets, std::make_shared<LocalFolderProvider>(directory / "vault"),
                       a.engine.configuration(), clock.function());
  std::filesystem::remove(blobPath(LocalFolderProvider::markName));
  EXPECT_EQ(restarted.status(), SyncStatus::connected);
  EXPECT_TRUE(std::filesystem::exists(blobPath(LocalFolderProvider::markName)));
}

// A sync folder on a drive, the mount point itself or a folder on it, as the application opens it.
class SyncEngineOnADrive : public testing::TestWithParam<const char*> {
 protected:
  std::shared_ptr<LocalFolderProvider> openFolder() const {
    LocalFolderProvider::Options options;
    options.createOnFirstUse = true;
    options.keptInStepByOutsideTools = true;
    return std::make_shared<LocalFolderProvider>(folder, options);
  }

  TemporaryDirectory directory{"cvl-sync-drive"};
  RemovableDrive drive{directory / "disk", directory / "drive"};
  std::filesystem::path folder = drive.path() / GetParam();
  TestDevice a{openFolder(), "A"};
};

// While the drive is out, the folder is not there: nothing is read as deleted or written where it
// was, by this engine or one started afresh; once the drive is back, sync goes on.
TEST_P(SyncEngineOnADrive, AnUnmountedFolderIsAbsentAndSyncGoesOnOnceItIsBack) {
  if (!drive.mounted()) GTEST_SKIP() << "mounting is not permitted here";
  a.engine.createVault();
  a.addTag("one");
  a.engine.sync();
  drive.pull();
  a.addTag("two");
  const auto absent = std::string(FolderMark::absentText) + folder.string();
  EXPECT_EQ(failureText([&] { a.engine.sync(); }), absent);
  EXPECT_EQ(failureText([&] { a.engine.status(); }), absent);
  SyncEngine restarted(a.database, a.secrets, openFolder(), a.engine.configuration(), a.clock.function());
  EXPECT_EQ(failureText([&] { restarted.status(); }), absent);
  EXPECT_EQ(failureText([&] { restarted.sync(); }), absent);
  EXPECT_EQ(failureText([&] { restarted.deleteAllSyncedData(); }), absent);
  EXPECT_TRUE(std::filesystem::is_empty(drive.path()));
  drive.plugIn();
  ASSERT_TRUE(drive.mounted());
  EXPECT_EQ(restarted.sync().pushed, 1);
  EXPECT_EQ(a.engine.status(), SyncStatus::connected);
  EXPECT_EQ(a.engine.sync().pushed, 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, SyncEngineOnADrive, testing::Values("", "synced"));

// A folder that cannot take a write fails the pass with a message naming it, and the pass after
// the folder can be written again carries what waited.
struct RefusedWrite {
  const char* what;
  std::string_view message;
  std::function<void(FillableFilesystem&)> refuse, allow;
};

void PrintTo(const RefusedWrite& row, std::ostream* out) { *out << row.what; }

void remount(const FillableFilesystem& disk, unsigned long readOnly) {
  ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | readOnly, "size=256k,mode=0700"), 0);
}

class SyncEngineRefusedWrite : public testing::TestWithParam<RefusedWrite> {
 protected:
  FillableFilesystem disk;
  std::filesystem::path folder = disk.path() / "vault";
  TestDevice a{std::make_shared<LocalFolderProvider>(folder, LocalFolderProvider::Options{true, true}), "A"};
};

TEST_P(SyncEngineRefusedWrite, FailsWithTheFolderNamedAndGoesOnOnceItCanWrite) {
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  a.engine.createVault();
  a.addTag("one");
  a.engine.sync();
  a.addTag("two");
  GetParam().refuse(disk);
  EXPECT_EQ(failureText([&] { a.engine.sync(); }), std::string(GetParam().message) + folder.string());
  GetParam().allow(disk);
  EXPECT_EQ(a.engine.sync().pushed, 1);
}

INSTANTIATE_TEST_SUITE_P(Folders, SyncEngineRefusedWrite,
                         testing::Values(RefusedWrite{
                                             "ReadOnly", LocalFolderProvider::unwritableText,
                                             [](FillableFilesystem& disk) { remount(disk, MS_RDONLY); },
                                             [](FillableFilesystem& disk) { remount(disk, 0); }},
                                         RefusedWrite{"Full", LocalFolderProvider::fullText,
                                                      [](FillableFilesystem& disk) { disk.fill(); },
                                                      [](FillableFilesystem& disk) { disk.empty(); }}));

// The blobs of a pass that ended before its index was written are removed by the next pass; a
// pass that finds another index standing leaves them to the sweep of old blobs.
TEST_F(SyncEngineFolder, BlobsOfAPassThatNeverWroteItsIndexAreCollected) {
  // The same device, through a store whose index writes are cut off.
  auto faulty = std::make_shared<FaultProvider>(store);
  faulty->setBefore([](FaultProvider::Op op, const std::string& name) {
    if (op == FaultProvider::Op::write && name == "index") throw SyncProviderError::transport("cut off");
  });
  SyncEngine cutOff(a.database, a.secrets, faulty, a.engine.configuration(), clock.function());
  auto blobFiles = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory / "vault"))
      if (!entry.path().filename().string().starts_with(".")) names.insert(entry.path().filename().string());
    return names;
  };
  auto indexed = [&] {
    std::set<std::string> names{"index", "keyring"};
    for (const auto& entry : a.engine.loadIndex(a.engine.loadKeyBundle()).body.entries)
      names.insert(entry.name);
    return names;
  };
  for (auto* name : {"one", "two", "three"}) a.addTag(name);
  EXPECT_EQ(syncFailure([&] { cutOff.sync(); }), SyncError::Case::provider);
  EXPECT_EQ(blobFiles().size(), indexed().size() + 3);
  EXPECT_EQ(a.engine.sync().pushed, 3);
  EXPECT_EQ(blobFiles(), indexed());

  // Another device's index stands on the folder by the next pass: the leftovers stay.
  a.addTag("four");
  EXPECT_EQ(syncFailure([&] { cutOff.sync(); }), SyncError::Case::provider);
  TestDevice b{std::make_shared<LocalFolderProvider>(directory / "vault"), "B",
               AppDatabase::inMemoryDatabase(), clock};
  b.receiveKeyFrom(a);
  b.engine.connectWithStoredKey();
  b.addTag("five");
  b.engine.sync();
  EXPECT_EQ(a.engine.sync().pushed, 1);
  EXPECT_EQ(blobFiles().size(), indexed().size() + 1);
}

}  // namespace
}  // namespace cvl
