#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/tests/SyncTestSupport.h"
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

}  // namespace
}  // namespace cvl
