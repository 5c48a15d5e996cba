#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <limits>

#include "CVLBase/Text/Text.h"
#include "CVLTerminal/SessionLogs/SessionLogError.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTerminal/SessionLogs/SessionLogStore.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

constexpr std::int64_t now = 1766143800;
constexpr std::int64_t day = 86400;

class SessionLogStoreTest : public ::testing::Test {
 protected:

  void SetUp() override { SessionLogStore::ensureDirectory(store_.directory); }

  static void writeFile(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  }
  static void setModified(const std::filesystem::path& path, std::int64_t seconds) {
    struct utimbuf times {
      static_cast<time_t>(seconds), static_cast<time_t>(seconds)
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
  }

  // One stored part: metadata plus a text file of `textBytes`.
  SessionLogInfo addPart(std::int64_t started, std::optional<std::int64_t> ended, std::size_t textBytes,
                         std::int64_t part = 1, bool hasRaw = false) {
    auto info = SessionLogInfo::make(UUID(), UUID(), part, std::nullopt, "host", at(started), true, hasRaw);
    if (ended) info.endedAt = at(*ended);
    std::ofstream(store_.fileURL(info.id, SessionLogStore::FileKind::metadata)) << info.encoded();
    writeFile(store_.fileURL(info.id, SessionLogStore::FileKind::text), textBytes);
    info.textBytes = textBytes;
    return info;
  }

  TemporaryDirectory folder_;
  SessionLogStore store_{folder_.path() / "SessionLogs"};
};

TEST_F(SessionLogStoreTest, FileNamesAndKinds) {
  const auto id = *UUID::fromString("ABCDEF01-2345-4678-89AB-CDEF01234567");
  EXPECT_EQ(store_.fileURL(id, SessionLogStore::FileKind::text).filename(), "abcdef01-2345-4678-89ab-cdef01234567.log");
  EXPECT_EQ(store_.fileURL(id, SessionLogStore::FileKind::raw).extension(), ".raw");
  EXPECT_EQ(store_.fileURL(id, SessionLogStore::FileKind::metadata).extension(), ".json");
  EXPECT_EQ(SessionLogStore::fileKind("json"), SessionLogStore::FileKind::metadata);
  EXPECT_EQ(SessionLogStore::fileKind("txt"), std::nullopt);
}

TEST_F(SessionLogStoreTest, ListsReadablePartsNewestFirst) {
  const auto older = addPart(now - 100, now - 50, 10);
  const auto part1 = addPart(now, std::nullopt, 20, 1);
  const auto part2 = addPart(now, std::nullopt, 30, 2);
  writeFile(store_.directory / "notes.txt", 3);
  writeFile(store_.directory / "x.json", 3);
  std::filesystem::copy_file(store_.fileURL(older.id, SessionLogStore::FileKind::metadata),
                             store_.directory / (Text::lowercased(UUID().uuidString()) + ".JSON"));
  // A document naming another id does not count.
  std::filesystem::copy_file(store_.fileURL(older.id, SessionLogStore::FileKind::metadata),
                             store_.fileURL(UUID(), SessionLogStore::FileKind::metadata));
  writeFile(store_.directory / (Text::lowercased(UUID().uuidString()) + ".json"), 10);

  const auto listed = store_.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, part2.id);
  EXPECT_EQ(listed[1].id, part1.id);
  EXPECT_EQ(listed[2], older);
  EXPECT_EQ(listed[0].textBytes, 30u);

  EXPECT_TRUE(SessionLogStore(folder_.path() / "missing").list().empty());
  EXPECT_TRUE(SessionLogStore(folder_.path() / "missing").prune({1, 0}, at(now)).empty());
}

TEST_F(SessionLogStoreTest, RawSizeOnlyWithRaw) {
  const auto without = addPart(now, now, 5, 1, false);
  writeFile(store_.fileURL(without.id, SessionLogStore::FileKind::raw), 99);
  const auto with = addPart(now, now, 5, 1, true);
  writeFile(store_.fileURL(with.id, SessionLogStore::FileKind::raw), 77);
  EXPECT_EQ(store_.readInfo(without.id)->rawBytes, 0u);
  EXPECT_EQ(store_.readInfo(with.id)->rawBytes, 77u);
  EXPECT_EQ(store_.readInfo(with.id)->totalBytes(), 82u);
  EXPECT_TRUE(store_.remove(without.id));
  EXPECT_FALSE(std::filesystem::exists(store_.fileURL(without.id, SessionLogStore::FileKind::raw)));
  EXPECT_TRUE(store_.remove(UUID()));
}

TEST_F(SessionLogStoreTest, OversizedMetadataIsUnreadable) {
  const auto info = addPart(now, now, 1);
  std::string padded = info.encoded();
  padded.insert(padded.size() - 1, ",\"pad\":\"" + std::string(SessionLogStore::maxMetadataBytes, 'p') + "\"");
  std::ofstream(store_.fileURL(info.id, SessionLogStore::FileKind::metadata)) << padded;
  EXPECT_FALSE(store_.readInfo(info.id));
}

TEST_F(SessionLogStoreTest, ActivePartsAreNeverDeleted) {
  const auto info = addPart(now - 100 * day, now - 100 * day, 50);
  SessionLogRegistry::insert(info.id);
  EXPECT_TRUE(SessionLogStore::isActive(info.id));
  EXPECT_FALSE(store_.remove(info.id));
  EXPECT_TRUE(store_.prune({1, 0}, at(now)).empty());
  SessionLogRegistry::remove(info.id);
  for (auto kind : {SessionLogStore::FileKind::text, SessionLogStore::FileKind::metadata})
    EXPECT_TRUE(std::filesystem::exists(store_.fileURL(info.id, kind)));
  EXPECT_EQ(store_.prune({1, std::nullopt}, at(now)), std::vector<UUID>{info.id});
}

TEST_F(SessionLogStoreTest, AgePassUsesActivityDate) {
  const auto atCutoff = addPart(now - 40 * day, now - 30 * day, 1);
  const auto justBefore = addPart(now - 40 * day, now - 30 * day - 1, 1);
  // Without an end: the text file's modification time, then the start.
  const auto openOld = addPart(now - 2 * day, std::nullopt, 1);
  setModified(store_.fileURL(openOld.id, SessionLogStore::FileKind::text), now - 31 * day);
  const auto openNoText = addPart(now - 31 * day, std::nullopt, 1);
  std::filesystem::remove(store_.fileURL(openNoText.id, SessionLogStore::FileKind::text));
  const auto fresh = addPart(now - 1, std::nullopt, 1);

  EXPECT_EQ(store_.activityDate(*store_.readInfo(openNoText.id)), at(now - 31 * day));
  // An age beyond what a Date reaches keeps everything rather than wrapping into the future.
  for (const std::int64_t days : std::initializer_list<std::int64_t>{0, -5, 106752, std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_TRUE(store_.prune({days, std::nullopt}, at(now)).empty()) << days;
  }
  const auto deleted = store_.prune({30, std::nullopt}, at(now));
  EXPECT_EQ(deleted.size(), 3u);
  const auto left = store_.list();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, fresh.id);
  EXPECT_EQ(left[1].id, atCutoff.id);
  EXPECT_FALSE(store_.readInfo(justBefore.id));
}

TEST_F(SessionLogStoreTest, SizePassOverAFolderOfHundreds) {
  std::vector<SessionLogInfo> parts;
  for (int i = 0; i < 300; ++i) parts.push_back(addPart(now - 1000 + i, now - 1000 + i, 100));
  // Exactly at the limit: nothing goes.
  EXPECT_TRUE(store_.prune({std::nullopt, 300 * 100}, at(now)).empty());
  const auto deleted = store_.prune({std::nullopt, 250 * 100 + 50}, at(now));
  ASSERT_EQ(deleted.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(deleted[i], parts[i].id);
  EXPECT_EQ(store_.list().size(), 250u);

  // The age pass runs first and its parts are not counted again.
  const auto both = store_.prune({1, 100 * 100}, at(now + day - 900));
  EXPECT_EQ(both.size(), 150u);
  EXPECT_EQ(both.front(), parts[99].id);
  EXPECT_EQ(both[50], parts[100].id);
}

TEST_F(SessionLogStoreTest, ZeroLimitKeepsEmptyPartsOnceTheTotalIsZero) {
  const auto big = addPart(now - 10, now - 10, 100);
  const auto empty = addPart(now - 5, now - 5, 0);
  const auto active = addPart(now - 1, now - 1, 40);
  SessionLogRegistry::insert(active.id);
  const auto deleted = store_.prune({std::nullopt, 0}, at(now));
  SessionLogRegistry::remove(active.id);
  // The active part keeps the total above 0, so the empty part goes as well.
  EXPECT_EQ(deleted, (std::vector<UUID>{big.id, empty.id}));

  const auto zeroAfter = addPart(now, now, 0);
  const auto first = addPart(now - 100, now - 100, 10);
  std::filesystem::remove(store_.fileURL(active.id, SessionLogStore::FileKind::metadata));
  EXPECT_EQ(store_.prune({std::nullopt, 0}, at(now)), std::vector<UUID>{first.id});
  EXPECT_TRUE(store_.readInfo(zeroAfter.id));
}

TEST_F(SessionLogStoreTest, RetentionCoding) {
  EXPECT_EQ((SessionLogRetention{30, std::nullopt}).encoded(), R"({"maxAgeDays":30})");
  EXPECT_EQ(SessionLogRetention::decode(R"({"maxAgeDays":null,"maxTotalBytes":5})"),
            (SessionLogRetention{std::nullopt, 5}));
  EXPECT_EQ(SessionLogRetention::decode("{}"), SessionLogRetention{});
}

TEST_F(SessionLogStoreTest, FoldersArePrivate) {
  const auto nested = folder_.path() / "a" / "b" / "logs";
  SessionLogStore::ensureDirectory(nested);
  struct stat status {};
  ASSERT_EQ(::stat(nested.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder_.path() / "a").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  const auto loose = folder_.path() / "loose";
  std::filesystem::create_directory(loose);
  std::filesystem::permissions(loose, std::filesystem::perms::all);
  SessionLogStore::ensureDirectory(loose);
  ASSERT_EQ(::stat(loose.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  const auto link = folder_.path() / "link";
  std::filesystem::create_directory_symlink(nested, link);
  EXPECT_THROW(SessionLogStore::ensureDirectory(link), SessionLogError);
  writeFile(folder_.path() / "file", 1);
  EXPECT_THROW(SessionLogStore::ensureDirectory(folder_.path() / "file"), SessionLogError);
}

}  // namespace
}  // namespace cvl
