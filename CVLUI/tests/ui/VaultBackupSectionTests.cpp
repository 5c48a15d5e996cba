/*
 * Checks reading a backup file, first by itself and then through the section that opens the
 * restore and export sheets. The first test uses real files in a temporary folder and compares
 * refusals with the envelope's errors. The second swaps the section's file chooser for scripted
 * answers, clicks its buttons and follows the picked file from importFile() into the restore
 * sheet.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CVLBase/System/RegularFile.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Vault/VaultBackupSection.h"
#include "CVLUI/Vault/VaultExportView.h"
#include "CVLUI/Vault/VaultRestoreView.h"
#include "CVLUI/tests/ui/VaultBackupWorld.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

TEST(VaultBackupFiles, NamesAndReadsOnlyRegularFilesWithinTheLimit) {
  EXPECT_EQ(VaultBackup::defaultFileName(DateCoding::fromInternetDateTime("2026-03-07T23:59:59Z").value()),
            "CorvelSSH-2026-03-07.corvel");
  TemporaryDirectory folder("cvl-backup-files");
  const auto plain = folder.writeFile("backup.bin", "sealed");
  const VaultBackupFile file = VaultBackup::readBackupFile(plain);
  EXPECT_EQ(file.name, "backup.bin");
  EXPECT_EQ(file.data, (Bytes{'s', 'e', 'a', 'l', 'e', 'd'}));
  // Reading the same path again gives a new id; the widget test below relies on that to tell two
  // picks of one file apart.
  EXPECT_NE(VaultBackup::readBackupFile(plain).id, file.id);

  const auto fifo = folder / "pipe";
  // No process writes to this pipe, so a plain blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto large = folder / "large";
  const int fd = ::open(large.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // One byte past the limit, made by setting the length without writing any content.
  ASSERT_EQ(::ftruncate(fd, CorvelEnvelope::Limits::defaultLimits().maxFileBytes + 1), 0);
  ::close(fd);
  // Nothing of these is read; the restore tells why it cannot open them.
  const auto limit = CorvelEnvelope::Limits::defaultLimits().maxFileBytes;
  const std::vector<std::pair<std::filesystem::path, CorvelEnvelope::Error>> refused{
      {fifo, CorvelEnvelope::Error::notACorvelFile()},
      {"/dev/zero", CorvelEnvelope::Error::notACorvelFile()},
      {folder.path(), CorvelEnvelope::Error::notACorvelFile()},
      {large, CorvelEnvelope::Error::fileTooLarge(limit)},
  };
  for (const auto& [path, expected] : refused) {
    const auto refusedFile = VaultBackup::readBackupFile(path);
    EXPECT_TRUE(refusedFile.data.empty()) << path;
    ASSERT_TRUE(refusedFile.problem) << path;
    EXPECT_EQ(ErrorText::message(refusedFile.problem), ErrorText::message(expected)) << path;
  }
}

class VaultBackupSectionTest : public testing::VaultWorld {};

TEST_F(VaultBackupSectionTest, EachPickPresentsAFreshRestoreSheetAndExportOpensItsSheet) {
  TemporaryDirectory folder("cvl-backup-section");
  const auto picked = folder.writeFile("old-backup.bin", "not sealed");
  VaultBackupSection section(*model);
  // Answers are used up from the front, one per restore click: a cancelled pick, then the same
  // path twice. A further click would need a further answer, since front() must not be called on
  // an empty vector.
  std::vector<std::optional<QString>> answers{std::nullopt, QString::fromStdString(picked.string()),
                                              QString::fromStdString(picked.string())};
  section.chooseFile = [&]() {
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  section.resize(480, 220);
  section.show();
  snapshot(section, "vault-backup-section");
  EXPECT_EQ(section.title(), "Backup");

  section.restoreButton()->click();
  testing::MainWindowFixture::settle();
  EXPECT_EQ(section.restoreSheet(), nullptr) << "a cancelled pick presents nothing";

  std::optional<UUID> firstID;
  for (int pick = 0; pick < 2; ++pick) {
    section.restoreButton()->click();
    // In the first round firstID is empty, so whichever file arrives ends the wait. In the second
    // the path is the same, and a changed id is the sign that the new pick has replaced the old
    // one.
    ASSERT_TRUE(waitFor([&] { return section.importFile() && section.importFile()->id != firstID; }));
    ASSERT_NE(section.restoreSheet(), nullptr);
    EXPECT_EQ(section.restoreSheet()->file().name, "old-backup.bin");
    EXPECT_EQ(section.restoreSheet()->file().id, section.importFile()->id);
    firstID = section.importFile()->id;
  }
  section.restoreSheet()->reject();
  EXPECT_FALSE(section.importFile()) << "closing the sheet forgets the file";

  section.exportButton()->click();
  ASSERT_NE(section.exportSheet(), nullptr);
  EXPECT_TRUE(section.exportSheet()->isVisible());
  EXPECT_TRUE(section.exportSheet()->passwordField()->text().isEmpty());
  section.exportSheet()->close();
}

}  // namespace
}  // namespace cvl
