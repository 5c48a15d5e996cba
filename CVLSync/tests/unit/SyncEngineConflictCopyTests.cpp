#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/tests/SyncTestSupport.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

TEST(ConflictCopyNames, TheToolsNamingsGiveTheBlobTheyCopy) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
      {"index.sync-conflict-20250101-120000-ABCDEFG", "index"},
      {"keyring.sync-conflict-20251231-235959-7Q2XK4M", "keyring"},
      {"index (conflicted copy 2025-01-01 120000)", "index"},
      {"index (Ann's conflicted copy 2025-01-01)", "index"},
      {"index (Ann's conflicted copy 2025-01-01) (1)", "index"},
      {"index", std::nullopt},
      {"index.sync-conflict-2025-120000-ABCDEFG", std::nullopt},
      {".index.sync-conflict-20250101-120000-ABCDEFG", std::nullopt},
      {"in/dex (conflicted copy 2025-01-01 120000)", std::nullopt},
      {"index (copy 2025-01-01)", std::nullopt},
  };
  for (const auto& [name, original] : table) EXPECT_EQ(ConflictCopies::originalName(name), original) << name;
}

// Two devices, each over a folder of its own that the test keeps in step by hand, as an outside
// tool would: it copies files between them, replaces one device's index with the other's and
// keeps the replaced one as a conflict copy.
class FoldersInStep : public testing::Test {
 protected:
  static std::shared_ptr<LocalFolderProvider> folder(const fs::path& path) {
    LocalFolderProvider::Options options;
    options.keptInStepByOutsideTools = true;
    return std::make_shared<LocalFolderProvider>(path, options);
  }
  void SetUp() override {
    auto code = a.engine.createVault();
    copyMissing(aFolder, bFolder);
    b.engine.connectWithRecoveryCode(RecoveryCode::parse(code.formatted()));
    a.engine.sync();
    b.engine.sync();
    copyMissing(bFolder, aFolder);
    copyFile(bFolder, aFolder, "index");
    a.engine.sync();
  }
  static void copyFile(const fs::path& from, const fs::path& to, const std::string& name,
                       const std::optional<std::string>& as = std::nullopt) {
    fs::copy_file(from / name, to / as.value_or(name), fs::copy_options::overwrite_existing);
  }
  // The files of `from` that `to` lacks, the index among them only when `to` has none.
  static void copyMissing(const fs::path& from, const fs::path& to) {
    for (const auto& entry : fs::directory_iterator(from)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".") || fs::exists(to / name)) continue;
      copyFile(from, to, name);
    }
  }
  std::vector<std::string> conflictCopies(const fs::path& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
      if (ConflictCopies::originalName(entry.path().filename().string()))
        names.push_back(entry.path().filename().string());
    return names;
  }

  TemporaryDirectory directory{"cvl-sync-in-step"};
  fs::path aFolder = directory / "a", bFolder = directory / "b";
  TestClock clock;
  TestDevice a{folder(aFolder), "A", AppDatabase::inMemoryDatabase(), clock};
  TestDevice b{folder(bFolder), "B", AppDatabase::inMemoryDatabase(), clock};
};

TEST_F(FoldersInStep, AConflictCopyOfTheIndexIsMergedAndRemoved) {
  a.addTag("from a");
  b.addTag("from b");
  a.engine.sync();
  b.engine.sync();
  // The tool keeps A's index under the name and B's beside it, in both folders.
  const std::string copy = "index.sync-conflict-20250101-120000-BBBBBBB";
  copyFile(bFolder, aFolder, "index", copy);
  copyFile(bFolder, bFolder, "index", copy);
  copyFile(aFolder, bFolder, "index");
  copyMissing(aFolder, bFolder);
  copyMissing(bFolder, aFolder);

  auto merged = b.engine.sync();
  EXPECT_EQ(merged.conflictCopiesMerged, 1);
  EXPECT_TRUE(conflictCopies(bFolder).empty());
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"from a", "from b"}));
  copyFile(bFolder, aFolder, "index");
  fs::remove(aFolder / copy);
  a.engine.sync();
  EXPECT_EQ(a.tagNames(), (std::vector<std::string>{"from a", "from b"}));
}

// The copy names a blob that is there but does not open to its record: the index keeps what it
// held, says which record it met damaged, and later passes run.
TEST_F(FoldersInStep, AConflictCopyWhoseBlobIsDamagedLeavesTheLastGoodEntry) {
  a.addTag("from a");
  const auto fromB = b.addTag("from b");
  a.engine.sync();
  b.engine.sync();
  const std::string copy = "index.sync-conflict-20250101-120000-BBBBBBB";
  copyFile(bFolder, aFolder, "index", copy);
  copyMissing(bFolder, aFolder);
  std::string damaged;
  for (const auto& entry : b.engine.loadIndex(b.engine.loadKeyBundle()).body.entries)
    if (entry.id == fromB.id) damaged = entry.name;
  ASSERT_FALSE(damaged.empty());
  damageBlobFile(aFolder / damaged);

  const auto merged = a.engine.sync();
  EXPECT_EQ(merged.conflictCopiesMerged, 1);
  EXPECT_EQ(merged.damaged, (std::vector<SyncReport::Record>{{SyncRecordKind::tag, ""}}));
  for (const auto& entry : a.engine.loadIndex(a.engine.loadKeyBundle()).body.entries)
    EXPECT_NE(entry.name, damaged);
  EXPECT_NO_THROW(a.engine.sync());
  EXPECT_EQ(a.tagNames(), (std::vector<std::string>{"from a"}));
}

// A copy at the last counter no index could follow: it is left aside, and sync goes on.
TEST_F(FoldersInStep, ACopyAtTheLastCounterDoesNotStopSync) {
  b.addTag("from b");
  b.engine.sync();
  auto loaded = b.engine.loadIndex(b.engine.loadKeyBundle());
  loaded.body.counter = UINT64_MAX;
  IndexEnvelope envelope{1, loaded.body.vaultID, loaded.body.generation, {}};
  envelope.sealed = loaded.crypto.sealIndex(loaded.body.encode(), envelope);
  const auto sealed = envelope.encode();
  writeTextFile(aFolder / "index.sync-conflict-20250101-120000-BBBBBBB",
                std::string(sealed.begin(), sealed.end()));
  copyMissing(bFolder, aFolder);
  a.addTag("from a");
  EXPECT_NO_THROW(a.engine.sync());
  EXPECT_NO_THROW(a.engine.sync());
}

// Both computers renamed one tag: the later rename is kept, and the merge says the other was
// replaced, naming the tag as it is kept.
TEST_F(FoldersInStep, AMergeSaysWhichEditWasKeptAndThatTheOtherWasReplaced) {
  const auto shared = a.addTag("shared");
  a.engine.sync();
  copyMissing(aFolder, bFolder);
  copyFile(aFolder, bFolder, "index");
  b.engine.sync();
  a.renameTag(*a.tag(shared.id), "renamed on a");
  a.engine.sync();
  clock.advance(std::chrono::seconds(5));
  b.renameTag(*b.tag(shared.id), "renamed on b");
  b.engine.sync();
  const std::string copy = "index.sync-conflict-20250101-120000-AAAAAAA";
  copyFile(aFolder, bFolder, "index", copy);
  copyMissing(aFolder, bFolder);

  const auto merged = b.engine.sync();
  EXPECT_EQ(merged.conflictCopiesMerged, 1);
  EXPECT_EQ(merged.editsReplaced, (std::vector<SyncReport::Record>{{SyncRecordKind::tag, "renamed on b"}}));
  EXPECT_EQ(b.tagNames(), std::vector<std::string>{"renamed on b"});
}

TEST_F(FoldersInStep, AWriteReplacedWithoutACopyIsWrittenAgain) {
  const auto edited = a.addTag("edited on a");
  a.engine.sync();
  copyMissing(aFolder, bFolder);
  copyFile(aFolder, bFolder, "index");
  b.engine.sync();
  b.renameTag(*b.tag(edited.id), "renamed on b");
  b.addTag("new on b");
  b.engine.sync();
  // A's older index silently replaces B's: B's rename and new tag went with it.
  copyFile(aFolder, bFolder, "index");
  EXPECT_NO_THROW(b.engine.sync()) << "an index another machine's replaced is no rollback here";
  copyMissing(bFolder, aFolder);
  copyFile(bFolder, aFolder, "index");
  a.engine.sync();
  EXPECT_EQ(a.tagNames(), (std::vector<std::string>{"new on b", "renamed on b"}));
  EXPECT_EQ(b.tagNames(), a.tagNames());
}

TEST_F(FoldersInStep, BlobsThatHaveNotArrivedAreWaitedFor) {
  a.addTag("late");
  a.engine.sync();
  // The index travels first.
  copyFile(aFolder, bFolder, "index");
  b.addTag("meanwhile on b");
  EXPECT_NO_THROW(b.engine.sync());
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"meanwhile on b"}));
  copyMissing(aFolder, bFolder);
  b.engine.sync();
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"late", "meanwhile on b"}));
}

TEST(LocalFolderConflictCopies, ListedApartOnlyWhereOutsideToolsKeepTheFolder) {
  TemporaryDirectory directory{"cvl-folder-copies"};
  const auto path = directory / "vault";
  LocalFolderProvider plain(path);
  plain.write("index", bytesFromString("mine"), WriteCondition::overwrite());
  const std::string syncthing = "index.sync-conflict-20250101-120000-ABCDEFG";
  const std::string nextcloud = "index (conflicted copy 2025-01-01 120000)";
  for (const auto& name : {syncthing, nextcloud}) std::ofstream(path / name) << "theirs";
  EXPECT_TRUE(plain.listConflictCopies().empty());

  LocalFolderProvider::Options options;
  options.keptInStepByOutsideTools = true;
  LocalFolderProvider kept(path, options);
  ASSERT_EQ(kept.list().size(), 1u);
  EXPECT_EQ(kept.listNames(), std::vector<std::string>{"index"});
  EXPECT_EQ(kept.listConflictCopies(),
            (std::vector<ConflictCopies::Copy>{{nextcloud, "index"}, {syncthing, "index"}}));
  EXPECT_EQ(kept.readConflictCopy(syncthing), bytesFromString("theirs"));
  kept.removeConflictCopy(syncthing);
  kept.removeConflictCopy(syncthing);
  EXPECT_EQ(kept.listConflictCopies().size(), 1u);
  for (const std::string name : {"index", "../index (conflicted copy 2025-01-01 120000)", ".lock"})
    EXPECT_THROW(kept.readConflictCopy(name), SyncProviderError) << name;
}

}  // namespace
}  // namespace cvl
