#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "CVLBase/Date/DateMath.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/tests/SyncTestSupport.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using Reason = SkippedEntries::Entry::Reason;

// Something put into the shared folder behind both devices, and what they make of it.
struct Planted {
  const char* what;
  // Gets the folder and the blob of the record "damageable".
  std::function<void(const fs::path& folder, const std::string& blob)> plant;
  std::vector<SkippedEntries::Entry> skipped;
  // The record "damageable" does not reach a joining device until its writer mends it.
  bool damaged = false;
  // The folder is refused with this transport message: nothing is read or written through it.
  std::string_view refusal = {};
  // Why the damaged record's blob was passed over as no blob; none for one that does not open.
  std::optional<Reason> damagedAs = {};
};

// Puts `make` in place of the blob's file.
std::function<void(const fs::path&, const std::string&)> replacingBlob(
    std::function<void(const fs::path& blob)> make) {
  return [make = std::move(make)](const fs::path& folder, const std::string& blob) {
    fs::remove(folder / blob);
    make(folder / blob);
  };
}

// A link to a sound copy of the file, kept outside the folder.
void linkToCopyOutside(const fs::path& file) {
  const auto copy = file.parent_path().parent_path() / ("copy-of-" + file.filename().string());
  fs::copy_file(file, copy);
  fs::remove(file);
  fs::create_symlink(copy, file);
}

void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.what; }

// Two devices over one real folder: A made the vault and synced two tags, then B joins.
class SharedFolder : public testing::TestWithParam<Planted> {
 protected:
  void SetUp() override {
    code = a.engine.createVault().formatted();
    a.addTag("kept");
    const auto damageable = a.addTag("damageable");
    a.engine.sync();
    // Its next pass has found its own blobs sound: what changes now must be seen as a change.
    a.engine.sync();
    for (const auto& entry : a.engine.loadIndex(a.engine.loadKeyBundle()).body.entries)
      if (entry.id == damageable.id) damageableBlob = entry.name;
  }

  TemporaryDirectory directory{"cvl-sync-shared-folder"};
  fs::path folder = directory / "vault";
  TestClock clock;
  TestDevice a{std::make_shared<LocalFolderProvider>(folder), "A", AppDatabase::inMemoryDatabase(), clock};
  TestDevice b{std::make_shared<LocalFolderProvider>(folder), "B", AppDatabase::inMemoryDatabase(), clock};
  std::string code;
  std::string damageableBlob;
};

TEST_P(SharedFolder, AJoiningDeviceTakesWhatIsSoundAndTheWriterMendsItsOwn) {
  const auto& planted = GetParam();
  planted.plant(folder, damageableBlob);
  if (!planted.refusal.empty()) {
    auto refusal = [](const std::function<void()>& body) -> std::string {
      try {
        body();
      } catch (const SyncError& error) {
        return error.providerError() ? error.providerError()->text() : error.what();
      }
      return "no refusal";
    };
    EXPECT_EQ(refusal([&] { b.engine.connectWithRecoveryCode(RecoveryCode::parse(code)); }), planted.refusal);
    EXPECT_EQ(refusal([&] { a.engine.sync(); }), planted.refusal);
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory / "outside")));
    return;
  }
  b.engine.connectWithRecoveryCode(RecoveryCode::parse(code));
  const auto joined = b.engine.sync();
  EXPECT_EQ(joined.skipped, planted.skipped);
  if (planted.damaged) {
    EXPECT_EQ(joined.damaged,
              (std::vector<SyncReport::Record>{{SyncRecordKind::tag, "", planted.damagedAs}}));
    EXPECT_EQ(b.tagNames(), std::vector<std::string>{"kept"});
    EXPECT_EQ(a.engine.sync().rewritten, 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / damageableBlob)));
    EXPECT_TRUE(b.engine.sync().damaged.empty());
    EXPECT_EQ(a.engine.sync().rewritten, 0);
  } else {
    EXPECT_TRUE(joined.damaged.empty());
    EXPECT_EQ(a.engine.sync().rewritten, 0);
  }
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"damageable", "kept"}));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SharedFolder,
    testing::ValuesIn(std::vector<Planted>{
        {"FIFO",
         [](const fs::path& folder, const std::string&) {
           ASSERT_EQ(::mkfifo((folder / "stray").c_str(), 0600), 0);
         },
         {{"stray", Reason::notRegularFile}}},
        {"DeviceLink",
         [](const fs::path& folder, const std::string&) {
           fs::create_symlink("/dev/zero", folder / "stray");
         },
         {{"stray", Reason::notRegularFile}}},
        {"Oversized",
         [](const fs::path& folder, const std::string&) {
           std::ofstream(folder / "stray").put('x');
           fs::resize_file(folder / "stray", std::uintmax_t(maxBlobSize) + 1);
         },
         {{"stray", Reason::tooLarge}}},
        {"LockLink",
         [](const fs::path& folder, const std::string&) {
           fs::remove(folder / ".lock");
           fs::create_symlink(folder.parent_path() / "outside", folder / ".lock");
         },
         {},
         false,
         LocalFolderProvider::foreignLockText},
        {"IndexLink",
         [](const fs::path& folder, const std::string&) { linkToCopyOutside(folder / "index"); },
         {},
         false,
         SkippedEntries::indexPassedOverText},
        {"IndexOversized",
         [](const fs::path& folder, const std::string&) {
           fs::resize_file(folder / "index", std::uintmax_t(maxBlobSize) + 1);
         },
         {},
         false,
         SkippedEntries::indexTooLargeText},
        {"DamagedBlob",
         [](const fs::path& folder, const std::string& blob) { damageBlobFile(folder / blob); },
         {},
         true},
        {"BlobLink",
         [](const fs::path& folder, const std::string& blob) { linkToCopyOutside(folder / blob); },
         {},
         true,
         {},
         Reason::notRegularFile},
        {"BlobFIFO",
         replacingBlob([](const fs::path& blob) { ASSERT_EQ(::mkfifo(blob.c_str(), 0600), 0); }),
         {},
         true,
         {},
         Reason::notRegularFile},
        {"BlobOversized",
         [](const fs::path& folder, const std::string& blob) {
           fs::resize_file(folder / blob, std::uintmax_t(maxBlobSize) + 1);
         },
         {},
         true,
         {},
         Reason::tooLarge},
    }),
    [](const testing::TestParamInfo<Planted>& info) { return std::string(info.param.what); });

// A record this device holds whose next version arrives as no file: it is named as this device
// holds it, and said to be no file rather than damaged data.
TEST_F(SharedFolder, ARecordHeldHereWhoseNewBlobIsNoFileIsNamed) {
  b.engine.connectWithRecoveryCode(RecoveryCode::parse(code));
  b.engine.sync();
  b.engine.sync();
  clock.advance(std::chrono::seconds(3));
  std::optional<UUID> renamed;
  for (const auto& tag : a.database.fetchRecords<Tag>())
    if (tag.name == "damageable") renamed = a.renameTag(tag, "renamed").id;
  ASSERT_TRUE(renamed);
  a.engine.sync();
  std::string renamedBlob;
  for (const auto& entry : a.engine.loadIndex(a.engine.loadKeyBundle()).body.entries)
    if (entry.id == *renamed) renamedBlob = entry.name;
  ASSERT_NE(renamedBlob, damageableBlob);
  replacingBlob([](const fs::path& blob) { ASSERT_EQ(::mkfifo(blob.c_str(), 0600), 0); })(folder,
                                                                                          renamedBlob);
  EXPECT_EQ(b.engine.sync().damaged,
            (std::vector<SyncReport::Record>{{SyncRecordKind::tag, "damageable", Reason::notRegularFile}}));
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"damageable", "kept"}));
}

// File times as any device or tool may leave them: beyond what a Date holds, and in the future.
TEST(LocalFolderTimes, FarTimesAreHeldAndOnlyAnOldTemporaryIsRemoved) {
  TemporaryDirectory directory{"cvl-folder-times"};
  const auto folder = directory / "vault";
  LocalFolderProvider store(folder);
  store.write("blob", bytesFromString("x"), WriteCondition::overwrite());
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::int64_t year2400 = 13'569'465'600;
  auto date = [&](const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const struct {
    const char* name;
    std::int64_t modified;
    bool removed;
  } temporaries[] = {
      {".tmp-dead", now - 7200, true},
      {".tmp-writing", now - 60, false},
      {".tmp-tomorrow", now + 86'400, false},
      {".tmp-far", year2400, false},
  };
  for (const auto& temporary : temporaries)
    date(directory.writeFile(fs::path("vault") / temporary.name, "x"), temporary.modified);
  date(folder / "blob", year2400);

  const auto listed = store.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].modifiedAt, DateMath::fromFileTime(timespec{year2400, 0}));
  for (const auto& temporary : temporaries)
    EXPECT_EQ(fs::exists(folder / temporary.name), !temporary.removed) << temporary.name;
  // A file dated past a Date's range again, rewritten in place: read anew, not taken from before.
  writeTextFile(folder / "blob", "y");
  date(folder / "blob", year2400);
  EXPECT_EQ(store.list()[0].etag, LocalFolderProvider::contentEtag(bytesFromString("y")));
}

// A file changed in place within the clock tick of its last description keeps its size, inode
// and times. Where root may, the folder is a ramfs, whose times are the kernel's coarse tick, and
// the change is made within one tick; elsewhere the folder is tried as it is.
TEST(LocalFolderTimes, AChangeInPlaceWithinTheTickOfTheLastLookIsSeen) {
  TemporaryDirectory directory{"cvl-folder-tick"};
  const auto folder = directory / "vault";
  fs::create_directories(folder);
  struct Mount {
    fs::path at;
    bool mounted = ::mount("cvl-tick", at.c_str(), "ramfs", 0, "mode=0700") == 0;
    ~Mount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } mount{folder};
  LocalFolderProvider store(folder);
  const auto sound = bytesFromString("sound bytes"), changed = bytesFromString("Sound bytes");
  auto stampOf = [&] {
    struct stat status {};
    EXPECT_EQ(::lstat((folder / "blob").c_str(), &status), 0);
    return std::make_tuple(status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                           status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
  };
  for (int attempt = 1;; ++attempt) {
    store.write("blob", sound, WriteCondition::overwrite());
    ASSERT_EQ(store.describe({"blob"}).at(0).etag, LocalFolderProvider::contentEtag(sound));
    ASSERT_EQ(store.read("blob")->etag, LocalFolderProvider::contentEtag(sound));
    const auto before = stampOf();
    const int fd = ::open((folder / "blob").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, changed.data(), 1, 0), 1);
    ::close(fd);
    // A tick that ended in between gave the change times of its own: once more.
    if (mount.mounted && stampOf() != before && attempt < 100) continue;
    EXPECT_EQ(store.read("blob")->etag, LocalFolderProvider::contentEtag(changed)) << attempt;
    EXPECT_EQ(store.describe({"blob"}).at(0).etag, LocalFolderProvider::contentEtag(changed)) << attempt;
    EXPECT_EQ(store.list().at(0).etag, LocalFolderProvider::contentEtag(changed));
    break;
  }
}

}  // namespace
}  // namespace cvl
