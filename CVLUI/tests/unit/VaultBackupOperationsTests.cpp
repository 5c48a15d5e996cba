/*
 * Tests exporting and restoring a vault backup from the outside: the suggested file name, what a
 * write leaves in the folder, the password sentences, and the sentence shown for each restore
 * failure. Restores run on real exports from the fixture's library. Export and restore answer
 * through callbacks, so the helpers pump the main executor until the answer is there and return it
 * as a plain value.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Vault/VaultBackup.h"

namespace cvl {
namespace {

const std::string strong = "correct horse battery staple 42";

TEST(VaultBackupOperations, DefaultFileNameCarriesTheUTCDay) {
  // 2025-03-09 23:30 UTC is already 10 March east of UTC and still the 9th west of it.
  const auto lateEvening = DateCoding::fromMillisecondsSince1970(1'741'563'000'000);
  EXPECT_EQ(VaultBackup::defaultFileName(lateEvening), "CorvelSSH-2025-03-09.corvel");
  // One hour later is 00:30 UTC on the 10th, so the name changes at UTC midnight whatever the
  // local zone is.
  EXPECT_EQ(VaultBackup::defaultFileName(lateEvening + std::chrono::hours(1)), "CorvelSSH-2025-03-10.corvel");
}

// A user's own file named like a fixed temporary name is left alone; what a killed export left
// is removed, but not the file another export is writing at the moment.
TEST(VaultBackupOperations, WritingLeavesOnlyTheBackupBehind) {
  TemporaryDirectory folder;
  const auto target = folder / "CorvelSSH-2025-03-09.corvel";
  const auto own = folder.writeFile("CorvelSSH-2025-03-09.corvel.tmp", "the user's own notes");
  const auto abandoned = folder.writeFile(".CorvelSSH-export-Ab12Cd.partial", "half a backup");
  const auto writing = folder.writeFile(".CorvelSSH-export-Zz99Yy.partial", "another export");
  // The lock marks the file as being written. flock() locks belong to the open file description,
  // so the writer's own attempt conflicts with this one even inside the same process, and the test
  // can play the other export.
  const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE((CorvelDocument{bytesFromString("sealed")}.write(target)));
  ::close(held);
  EXPECT_EQ(readTextFile(target), "sealed");
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(readTextFile(own), "the user's own notes");
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(writing));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
  // The backup, the user's notes and the locked file; the writer's own temporary file is gone as
  // well.
  EXPECT_EQ(files, 3u);

  // A folder it cannot write to: nothing is left, and the old file stays.
  std::filesystem::remove(writing);
  EXPECT_FALSE((CorvelDocument{bytesFromString("x")}.write(folder / "missing" / "b.corvel")));
  EXPECT_EQ(readTextFile(target), "sealed");
}

TEST(VaultBackupOperations, PasswordProblems) {
  struct Row {
    std::string password, confirmation;
    std::optional<std::string> problem;
  };
  // Length is judged before the match, so "short" with a different confirmation gets the length
  // sentence. An empty password gives no sentence at all, so an empty result does not by itself
  // mean the password can be used. The two spellings of é, one code point or e with a combining
  // accent, count as the same password.
  const std::vector<Row> table = {
      {"", "anything", std::nullopt},
      {"short", "short", "Use at least 12 characters."},
      {"short", "different", "Use at least 12 characters."},
      {strong, "Correct horse battery staple 42", "The two passwords are different."},
      {"caf\u00e9 horse battery 42", "cafe\u0301 horse battery 42", std::nullopt},
      {strong, strong, std::nullopt},
  };
  for (const auto& row : table)
    EXPECT_EQ(VaultBackup::passwordProblem(row.password, row.confirmation), row.problem) << row.password;
}

class VaultBackupRestore : public ::testing::Test, protected testing::LibraryFixture {
 protected:
  void SetUp() override { MainExecutor::install(main); }
  void TearDown() override { MainExecutor::install(nullptr); }

  // The callback writes into a local variable by reference, so the function must not return before
  // the callback has run; pumping sees to that.
  Bytes exported() {
    std::optional<TaskResult<VaultExport>> result;
    VaultBackup::exportVault(database, secrets, SecretBytes(strong), false, [&](TaskResult<VaultExport> r) { result = r; });
    EXPECT_TRUE(testing::pumpUntil(*main, [&] { return result.has_value(); }));
    return result->value().data;
  }
  // Returns "restored" or the sentence for the failure. Rethrowing recovers the type of the stored
  // exception; one other than VaultImportError passes through and fails the test.
  std::string restoreError(Bytes data, bool merge, const AppDatabase& into) {
    std::optional<TaskResult<VaultImportReport>> result;
    VaultBackup::restore(std::move(data), SecretBytes(strong), into, secrets, merge,
                         [&](TaskResult<VaultImportReport> r) { result = r; });
    EXPECT_TRUE(testing::pumpUntil(*main, [&] { return result.has_value(); }));
    if (result->hasValue()) return "restored";
    try {
      std::rethrow_exception(result->error());
    } catch (const VaultImportError& error) {
      return ErrorText::message(error);
    }
  }

  std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
};

TEST_F(VaultBackupRestore, RestoreFailuresHaveTheirSentences) {
  addHost("web", "web.example.com");
  const auto file = exported();
  auto trailing = file;
  trailing.push_back(0);
  auto flipped = file;
  // Changes one bit and leaves the length alone, so the file still reads as a backup and fails
  // only when it is opened with the password. That cannot be told from a wrong password, hence the
  // shared sentence. The added byte above already breaks the format.
  flipped[flipped.size() - 20] ^= 0x01;
  const auto empty = AppDatabase::inMemoryDatabase();
  EXPECT_EQ(restoreError(trailing, false, empty), "This is not a CorvelSSH backup file, or it is damaged.");
  EXPECT_EQ(restoreError(flipped, false, empty), "Wrong password, or the file was modified.");
  EXPECT_EQ(restoreError(file, false, database),
            "The vault is not empty. Choose \u201cMerge\u201d to combine the backup with your data.");
  // Without merging, only an empty vault is accepted, so this success also shows that the two
  // failed restores wrote nothing into `empty`.
  EXPECT_EQ(restoreError(file, false, empty), "restored");
  EXPECT_EQ(empty.fetchRecords<SSHHost>().size(), 1u);
}

}  // namespace
}  // namespace cvl
