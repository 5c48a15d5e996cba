/*
 * Drives the recovery code sheet through its buttons and menu actions and checks what reaches the
 * screen, the clipboard, the disk and the printer. Each test builds a sheet on the fixture's model
 * and code, and where a dialog would block, it replaces the sheet's hook for the save path or the
 * printer with a lambda that answers at once. Saves run in the background, so a test waits for
 * them before it looks at files or errors; a print is checked right after the click. The PDFs are
 * read back with the poppler tools, which have to be on the path for those checks to pass.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "CVLTestSupport/Process/SyncRecorder.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUI/tests/ui/SyncViewsWorld.h"
#include "CVLUIModel/Session/SecureClipboard.h"

namespace cvl {
namespace {

class RecoveryCodeSheetTest : public testing::SyncViewsWorld {
 protected:
  void SetUp() override {
    SyncViewsWorld::SetUp();
    makeModel();
  }
  // Made with the fixture object, which gtest builds anew for each test, so expectations compare
  // with this member and not with a literal.
  const std::string code = RecoveryCode::generate().formatted();

  // Waits until the files the sheet saves are written.
  static void waitForSaves(const RecoveryCodeSheet& sheet) {
    // A failed ASSERT returns from this helper only: after a timeout the calling test goes on with
    // the failure recorded. qWaitFor handles events while it polls, so work posted to the main
    // thread still runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isSaving(); }, 60000));
  }
};

// What a poppler tool prints for the file.
QString popplerOutput(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  // False on a timeout and also when the tool cannot be started. The empty result then fails the
  // caller's contains() check.
  if (!process.waitForFinished(30'000)) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

std::string fileText(const std::filesystem::path& path) {
  // Binary mode leaves the bytes as they are on disk for an exact comparison. A file that cannot
  // be opened reads as an empty string.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

mode_t permissions(const std::filesystem::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  // Drops the file type bits and keeps the nine permission bits: a regular file's 0100600 becomes
  // 0600.
  return status.st_mode & 0777;
}

TEST_F(RecoveryCodeSheetTest, ShowsTheCodeOnFourLinesAndDoneFollowsTheSavedTick) {
  int done = 0;
  RecoveryCodeSheet sheet(model->syncScreens(), code, [&] { ++done; });
  sheet.show();
  const auto labels = sheet.codeLabels();
  ASSERT_EQ(labels.size(), 4u);
  QStringList joined;
  for (std::size_t line = 0; line < labels.size(); ++line) {
    // The first three lines hold four groups each, so three dashes, and the last holds two, so one
    // dash: 14 groups in all. The dash between two lines is not shown.
    EXPECT_EQ(labels[line]->text().count('-'), line < 3 ? 3 : 1) << line;
    joined << labels[line]->text();
  }
  // Putting a dash back at each of the three line breaks must give the exact code, which also
  // proves the order of the labels.
  EXPECT_EQ(joined.join('-').toStdString(), code);
  EXPECT_EQ(sheet.windowTitle(), "Save Your Recovery Code");
  EXPECT_FALSE(sheet.copiedNote()->isVisibleTo(&sheet));
  snapshot(sheet, "recovery-code-sheet");

  EXPECT_FALSE(sheet.doneButton()->isEnabled());
  sheet.savedToggle()->setChecked(true);
  EXPECT_TRUE(sheet.doneButton()->isEnabled());
  sheet.savedToggle()->setChecked(false);
  EXPECT_FALSE(sheet.doneButton()->isEnabled());
  // click() on a disabled button does nothing, so the callback count has to stay at 0.
  sheet.doneButton()->click();
  EXPECT_EQ(done, 0);
  sheet.savedToggle()->setChecked(true);
  sheet.doneButton()->click();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(sheet.isVisible()) << "the presenter closes it, not the sheet";
}

TEST_F(RecoveryCodeSheetTest, CopyPutsTheCodeOnTheClipboardAsASecret) {
  ASSERT_NE(model->clipboard(), nullptr);
  RecoveryCodeSheet sheet(model->syncScreens(), code, [] {});
  sheet.show();
  // Lets the first layout finish, so that the position measured next is the final one and a later
  // difference can only come from the copy.
  QCoreApplication::processEvents();
  const auto savedAt = sheet.savedToggle()->mapTo(&sheet, QPoint(0, 0));
  sheet.copyButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet.savedToggle()->mapTo(&sheet, QPoint(0, 0)), savedAt) << "the note pushed the box down";
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), code);
  EXPECT_TRUE(model->clipboard()->hasPending()) << "cleared again after its lifetime";
  EXPECT_TRUE(sheet.copied());
  EXPECT_TRUE(sheet.copiedNote()->isVisibleTo(&sheet));
  // The note stays once the clipboard is cleared.
  model->clipboard()->clearPending();
  sheet.copyButton()->click();
  EXPECT_TRUE(sheet.copiedNote()->isVisibleTo(&sheet));
  snapshot(sheet, "recovery-code-sheet-copied");
}

TEST_F(RecoveryCodeSheetTest, SavesTheOnePagePDFAndTheTextReadableByTheOwnerOnly) {
  TemporaryDirectory folder("cvl-recovery-export");
  RecoveryCodeSheet sheet(model->syncScreens(), code, [] {});
  QString suggested, filter;
  // The hook below captures this by reference, so assigning it steers the next save: a path
  // accepts the dialog and nullopt cancels it. This first path has no extension, and the file is
  // expected as kept.pdf.
  std::optional<QString> answer = QString::fromStdString((folder / "kept").string());
  sheet.chooseSavePath = [&](const QString& name, const QString& types) {
    suggested = name;
    filter = types;
    return answer;
  };
  const SyncRecorder syncs(folder.path());
  sheet.savePDFButton()->click();
  // The file is written and synced off the main thread, under the busy cursor.
  EXPECT_TRUE(sheet.isSaving());
  EXPECT_EQ(sheet.cursor().shape(), Qt::BusyCursor);
  waitForSaves(sheet);
  EXPECT_NE(sheet.cursor().shape(), Qt::BusyCursor);
  // Without this check the next one would also pass if no sync had been recorded at all.
  EXPECT_FALSE(syncs.threads().empty());
  EXPECT_FALSE(syncs.syncedOn(std::this_thread::get_id()));
  EXPECT_EQ(suggested, "CorvelSSH Recovery Code");
  EXPECT_TRUE(filter.contains("*.pdf")) << filter.toStdString();
  const auto pdf = folder / "kept.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(permissions(pdf), 0600u);
  const QString info = popplerOutput("pdfinfo", {QString::fromStdString(pdf.string())});
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
  const QString text = popplerOutput("pdftotext", {QString::fromStdString(pdf.string()), "-"});
  // The date does not matter here, as only the lines of the code are looked up in the page's text.
  for (const auto& line : RecoveryCodeExport(code, QDateTime()).lines())
    EXPECT_TRUE(text.contains(QString::fromStdString(line))) << line;

  // The share menu offers the PDF, then the text, then printing.
  const auto actions = sheet.shareButton()->menu()->actions();
  // The separator counts as an action, so three entries make four and printing sits at index 3.
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "CorvelSSH Recovery Code.pdf");
  EXPECT_EQ(actions[1]->text(), "CorvelSSH Recovery Code.txt");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "Print…");
  const QDateTime created(QDate(2026, 3, 7), QTime(9, 30));
  // With the clock fixed, the saved text can be compared byte for byte with an export made for the
  // same moment.
  sheet.now = [&] { return created; };
  answer = QString::fromStdString((folder / "kept.txt").string());
  actions[1]->trigger();
  waitForSaves(sheet);
  EXPECT_EQ(suggested, "CorvelSSH Recovery Code.txt");
  EXPECT_EQ(permissions(folder / "kept.txt"), 0600u);
  EXPECT_EQ(fileText(folder / "kept.txt"), RecoveryCodeExport(code, created).text());

  // A cancelled dialog writes nothing; a failed write is reported, the sheet stays.
  answer = std::nullopt;
  sheet.savePDFButton()->click();
  EXPECT_EQ(model->lastError(), std::nullopt);
  // The folder "missing" is never created, so the write itself fails. The error is known only once
  // the background save has ended, hence the wait before the check.
  answer = QString::fromStdString((folder / "missing" / "kept.pdf").string());
  sheet.savePDFButton()->click();
  waitForSaves(sheet);
  EXPECT_TRUE(model->lastError().has_value());
}

TEST_F(RecoveryCodeSheetTest, PrintsThePageDatedAtThePrintAndCancelPrintsNothing) {
  TemporaryDirectory folder("cvl-recovery-print");
  const auto output = folder / "printed.pdf";
  RecoveryCodeSheet sheet(model->syncScreens(), code, [] {});
  sheet.show();
  const QDateTime printedAt(QDate(2031, 11, 5), QTime(14, 10));
  sheet.now = [&] { return printedAt; };
  // The sheet's own hook is kept so that the last part can put it back and open the real dialog.
  const auto printDialog = sheet.choosePrinter;
  // What the print dialog hands back when accepted: here a printer that writes a PDF file.
  bool accept = false;
  int asked = 0;
  sheet.choosePrinter = [&](QPrinter& printer) {
    ++asked;
    // The output is set even when the answer is a refusal. A missing file then shows that the
    // sheet did not print, not that it had nowhere to print to.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(output.string()));
    return accept;
  };
  EXPECT_EQ(sheet.printButton()->text(), "Print…");
  auto* menu = sheet.shareButton()->menu();
  // popup() returns at once, while exec() would block here before the snapshots are taken.
  menu->popup(sheet.shareButton()->mapToGlobal(QPoint(0, sheet.shareButton()->height())));
  snapshot(sheet, "recovery-code-sheet-with-print");
  snapshot(*menu, "recovery-code-share-menu");
  menu->hide();

  sheet.printButton()->click();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(std::filesystem::exists(output)) << "a cancelled dialog prints nothing";

  accept = true;
  // The menu's last action is the other way to print; the count going from 1 to 2 shows that it
  // asks for a printer as the button does.
  sheet.shareButton()->menu()->actions().back()->trigger();
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(std::filesystem::exists(output));
  const QString file = QString::fromStdString(output.string());
  const QString info = popplerOutput("pdfinfo", {file});
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
  const QString text = popplerOutput("pdftotext", {file, "-"});
  EXPECT_TRUE(text.contains("CorvelSSH recovery code")) << text.toStdString();
  for (const auto& line : RecoveryCodeExport(code, QDateTime()).lines())
    EXPECT_TRUE(text.contains(QString::fromStdString(line))) << line;
  EXPECT_TRUE(text.contains("2031")) << "dated at the print: " << text.toStdString();
  EXPECT_EQ(model->lastError(), std::nullopt);

  // The real dialog opens over the sheet; closing it prints nothing.
  sheet.choosePrinter = printDialog;
  QWidget* dialogParent = nullptr;
  bool shown = false;
  QTimer poll;
  // print() blocks in the dialog's own event loop, so the dialog can only be inspected and closed
  // from a timer that fires inside that loop. The timer has to be started before the call.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    // Ticks before the dialog is up are skipped, and so are later ones, for instance if the
    // snapshot handles events and lets the timer fire again.
    if (shown || !dialog) return;
    shown = true;
    dialogParent = dialog->parentWidget();
    snapshot(*dialog, "recovery-code-print-dialog");
    dialog->reject();
  });
  poll.start(20);
  EXPECT_FALSE(sheet.print());
  EXPECT_TRUE(shown);
  EXPECT_EQ(dialogParent, &sheet);
}

}  // namespace
}  // namespace cvl
