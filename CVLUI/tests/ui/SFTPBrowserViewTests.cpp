/*
 * Drives the SFTP browser window's widgets and checks the texts, states and local files that
 * result. The lighter fixture opens a browser whose connector throws, which is enough for the
 * failed page, the dialogs and the file panels. The derived fixture prepares files on a real SSH
 * server and waits for the first listing, so its tests start from a connected browser. Model, view
 * and test share the main thread: asynchronous answers arrive only while events are processed, so
 * a check placed before a pump sees the immediate effect of a call and one placed after it sees
 * the outcome.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <set>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTestSupport/Process/SyncRecorder.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/SFTP/SFTPBrowserDialogs.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/SFTP/SFTPEditsBar.h"
#include "CVLUI/SFTP/SFTPFileListView.h"
#include "CVLUI/SFTP/SFTPPathBar.h"
#include "CVLUI/SFTP/SFTPTransfersView.h"
#include "CVLUI/SFTP/SFTPViewSupport.h"
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"

namespace cvl {
namespace {

using namespace cvl::testing;
namespace fs = std::filesystem;
using Simple = SFTPBrowserModel::Phase::Simple;

// Runs the event loop until the condition holds or 60 seconds have passed. A fatal assertion
// returns only from this helper, so a caller that depends on the result must wrap the call in
// ASSERT_NO_FATAL_FAILURE, or it carries on after a timeout.
void pumpUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool met = false;
  // The condition is evaluated before the clock, so one that became true during the last round of
  // events still counts even if the deadline passed meanwhile.
  while (!(met = condition()) && std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_TRUE(met);
}

// Saves into CVL_ARTIFACT_DIR, or the working directory when that is unset. The directory must
// exist; a failed save is reported but lets the test go on.
void saveScreenshot(QWidget& widget, const QString& name) {
  const QString directory = qEnvironmentVariable("CVL_ARTIFACT_DIR", QDir::currentPath());
  const QString path = directory + "/" + name;
  EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// The mode carries the file type as well as the permissions: 0100644 is a regular file, 040755 a
// directory and 0120777 a symbolic link. Omitting the type bits would leave the folder checks
// nothing to go by.
SFTPEntry entry(const std::string& name, std::uint32_t mode) {
  SFTPEntry result{name, "/d/" + name, {}, std::nullopt};
  result.attributes.mode = mode;
  return result;
}

class SFTPBrowserViewTest : public ::testing::Test {
 protected:
  void SetUp() override { QtMainExecutor::install(); }

  // The factory hands the model to the store, so the returned pointer is borrowed. The connector
  // throws at once, and callers pump events until the phase carries a failure message.
  SFTPBrowserModel* openFailing() {
    return store.open(UUID(), [] {
      return std::make_unique<SFTPBrowserModel>(
          UUID(), UUID(), "web-01",
          [](std::stop_token) -> SFTPConnection { throw SSHError::authenticationFailed(); });
    });
  }

  // Views are locals of the test bodies, so they are destroyed before the store they refer to.
  SFTPBrowserStore store;
};

TEST_F(SFTPBrowserViewTest, PhasesShowConnectingFailedWithReconnectAndClosed) {
  SFTPBrowserModel idle(UUID(), UUID(), "web-01",
                        [](std::stop_token) -> SFTPConnection { throw CancellationError(); });
  SFTPBrowserView idleView(store, idle);
  // No events have been processed since the view was built, so these checks cover the page and
  // actions it sets up at construction.
  auto* connecting = idleView.currentPage()->findChild<QLabel*>();
  ASSERT_NE(connecting, nullptr);
  EXPECT_EQ(connecting->text(), "Connecting to web-01…");
  EXPECT_FALSE(idleView.upAction()->isVisible());
  EXPECT_FALSE(idleView.transfersAction()->isVisible());
  EXPECT_TRUE(idleView.closeAction()->isVisible());

  auto* browser = openFailing();
  // The view is created before the pump, so it has to follow the change of phase to the failed
  // page by itself.
  SFTPBrowserView view(store, *browser);
  pumpUntil([&] { return browser->phase().failureMessage() != nullptr; });
  EXPECT_EQ(view.currentPage(), view.failedPage());
  EXPECT_EQ(view.failedPage()->titleLabel()->text(), "Not Connected");
  EXPECT_EQ(view.failedPage()->descriptionLabel()->text().toStdString(), *browser->phase().failureMessage());
  auto* reconnect = view.failedPage()->findChild<QPushButton*>();
  ASSERT_NE(reconnect, nullptr);
  EXPECT_EQ(reconnect->text(), "Reconnect");
  view.resize(900, 640);
  view.show();
  saveScreenshot(view, "sftp-browser-failed.png");
  reconnect->click();
  // Checked before any further events run; after a pump the second failure could already have
  // replaced the connecting phase.
  EXPECT_EQ(browser->phase(), SFTPBrowserModel::Phase::connecting());
  pumpUntil([&] { return browser->phase().failureMessage() != nullptr; });

  // A closed browser's page has no button at all, so it offers no Reconnect as the failed page
  // does.
  idle.close();
  EXPECT_FALSE(idleView.currentPage()->findChild<QPushButton*>());
}

// Setting a dialog's state opens the dialog, and rejecting the dialog must clear that state again;
// otherwise the state would still claim an open question.
TEST_F(SFTPBrowserViewTest, DialogTextsAndTheirStates) {
  auto* browser = openFailing();
  SFTPBrowserView view(store, *browser);
  auto& dialogs = view.dialogs();
  EXPECT_EQ(SFTPBrowserDialogs::deleteTitle({entry("notes.txt", 0100644)}), "Delete “notes.txt”?");
  EXPECT_EQ(SFTPBrowserDialogs::deleteTitle({entry("a", 0100644), entry("b", 0100644), entry("c", 0100644)}),
            "Delete 3 items?");
  // Neither a symbolic link nor an entry without attributes counts as a folder, so the warning
  // about contents is left out. One entry with directory type bits is enough to bring it in below.
  EXPECT_EQ(SFTPBrowserDialogs::deleteMessage({entry("a", 0100644), entry("l", 0120777), SFTPEntry{}}),
            "This cannot be undone.");
  EXPECT_EQ(SFTPBrowserDialogs::deleteMessage({entry("a", 0100644), entry("d", 040755)}),
            "Folders are deleted with everything in them. This cannot be undone.");
  EXPECT_EQ(SFTPBrowserDialogs::replaceMessage({"a", "b", "c"}),
            "These already exist in this folder: a, b, c");

  // An empty string is a value and opens the dialog with an empty field; only nullopt means that
  // no new folder is being asked for.
  dialogs.setNewFolder("");
  ASSERT_NE(dialogs.current(), nullptr);
  EXPECT_EQ(dialogs.current()->findChild<QLineEdit*>("field")->text(), "");
  EXPECT_EQ(dialogs.current()->findChild<QLineEdit*>("field")->placeholderText(), "Name");
  dialogs.current()->reject();
  EXPECT_EQ(dialogs.newFolder(), std::nullopt);

  dialogs.setRenaming(SFTPBrowserDialogs::Renaming{entry("old", 0100644), "old"});
  EXPECT_EQ(dialogs.current()->findChild<QLineEdit*>("field")->text(), "old");
  dialogs.current()->reject();
  EXPECT_EQ(dialogs.renaming().has_value(), false);

  dialogs.setDeleting({entry("a", 0100644)});
  ASSERT_NE(dialogs.current(), nullptr);
  dialogs.current()->reject();
  EXPECT_TRUE(dialogs.deleting().empty());

  // Rejecting the question about replacing must drop the whole upload, which is why the transfer
  // queue is also checked to be empty.
  dialogs.setPendingUploads(SFTPBrowserDialogs::PendingUploads{{"/tmp/a"}, true, {"a"}});
  dialogs.current()->reject();
  EXPECT_EQ(dialogs.pendingUploads().has_value(), false);
  EXPECT_TRUE(browser->transfers().items().empty());
}

// A single item is changed step by step, so fields set earlier stay in force until they are
// overwritten or reset.
TEST_F(SFTPBrowserViewTest, TransferAndEditStatusTexts) {
  SFTPTransferQueue::Item item;
  item.state = SFTPTransferQueue::State::queued();
  EXPECT_EQ(SFTPTransferRow::statusText(item), "Waiting");
  item.state = SFTPTransferQueue::State::running();
  // With no total known, only the position is shown. Units are decimal: 1000 bytes read as 1.0 kB.
  // A start offset above zero, here 500, adds the word resumed.
  item.position = 1000;
  EXPECT_EQ(SFTPTransferRow::statusText(item), "1.0 kB");
  item.totalBytes = 4000;
  item.startOffset = 500;
  EXPECT_EQ(SFTPTransferRow::statusText(item), "1.0 kB of 4.0 kB · resumed");
  // The position is still 1000 here, so the 4.0 kB in the text comes from the total, not from the
  // position.
  item.state = SFTPTransferQueue::State::completed();
  item.startOffset = 0;
  EXPECT_EQ(SFTPTransferRow::statusText(item), "Done · 4.0 kB");
  item.state = SFTPTransferQueue::State::cancelled();
  item.totalBytes.reset();
  EXPECT_EQ(SFTPTransferRow::statusText(item), "Stopped");
  item.state = SFTPTransferQueue::State::failed("It broke.");
  EXPECT_EQ(SFTPTransferRow::statusText(item), "Failed: It broke.");

  SFTPExternalEditor::EditedFile file;
  file.state = SFTPExternalEditor::State::watching();
  EXPECT_EQ(SFTPEditRow::statusText(file), "Editing. Every save in your editor is uploaded to the server.");
  // An edit row shows the failure message bare, whereas a transfer row puts "Failed: " in front of
  // it.
  file.state = SFTPExternalEditor::State::failed("No space left.");
  EXPECT_EQ(SFTPEditRow::statusText(file), "No space left.");
}

// A full path typed into the save and upload panels, then Return, chooses that file from any
// folder; a typed folder opens the folder and chooses nothing. Keys that reach the name field
// before it has the focus (as when typing starts while the panel opens) must not change that.
TEST_F(SFTPBrowserViewTest, TypedFullPathAndReturnChooseInTheFilePanels) {
  // The targets lie under "other" while each panel is moved to "start", so a typed path only works
  // if it is taken as a full path and not looked up in the panel's folder.
  TemporaryDirectory local;
  const auto existing = local.writeFile("other/existing.txt", "x");
  fs::create_directories(local / "other" / "sub");
  fs::create_directories(local / "start");
  const QString other = QString::fromStdString((local / "other").string());
  auto* browser = openFailing();
  SFTPBrowserView view(store, *browser);
  view.show();

  const auto upload = [&] { view.chooseUploads(); };
  const auto saveNotes = [&] { view.requestDownload({entry("notes.txt", 0100644)}); };
  struct Case {
    const char* panel;
    std::function<void()> open;
    QString typed;
    QStringList chosen;
  };
  // The save panel may name a file that does not exist yet, but the upload case needs one on disk.
  // An empty list of chosen files marks the cases that type a folder.
  const QString fresh = other + "/saved.txt";
  const QString file = QString::fromStdString(existing.string());
  const Case cases[] = {
      {"save, new file elsewhere", saveNotes, fresh, {fresh}},
      {"upload, file elsewhere", upload, file, {file}},
      {"save, folder", saveNotes, other + "/sub", {}},
      {"upload, folder", upload, other + "/sub", {}},
  };
  // Four cases, each with and without focus, give eight rounds.
  for (const bool focused : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.panel) + (focused ? ", field focused" : ", field not yet focused"));
      c.open();
      // Return may close and delete the panel, so it is held by a QPointer, which turns null on
      // deletion and can be tested afterwards.
      QPointer<QFileDialog> panel;
      pumpUntil([&] {
        panel = view.findChild<QFileDialog*>();
        return panel && panel->isVisible();
      });
      panel->setDirectory(QString::fromStdString((local / "start").string()));
      auto* field = panel->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(field, nullptr);
      if (focused) {
        panel->activateWindow();
        // Window activation is asynchronous and focus cannot settle before it, so setting the
        // focus is repeated until the field reports it.
        ASSERT_TRUE(QTest::qWaitFor([&] {
          field->setFocus();
          return field->hasFocus();
        }));
      } else {
        field->clearFocus();
      }
      QStringList chosen;
      // The handler writes to a local of this round. The wait for the panel's deletion at the end
      // of the round keeps that local alive for as long as the connection exists.
      QObject::connect(panel, &QFileDialog::filesSelected, panel,
                       [&](const QStringList& files) { chosen = files; });
      // Selecting everything makes the typed path replace whatever name the field already holds
      // instead of being added to it.
      field->selectAll();
      QTest::keyClicks(field, c.typed);
      QTest::keyClick(field, Qt::Key_Return);
      EXPECT_EQ(chosen, c.chosen);
      if (c.chosen.isEmpty()) {
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible()) << "a folder is opened, not chosen";
        EXPECT_EQ(panel->directory().absolutePath(), other + "/sub");
      } else {
        EXPECT_TRUE(!panel || !panel->isVisible());
      }
      if (panel) panel->reject();
      // The old panel must be gone before the next round, or findChild could return it in place of
      // the new one.
      pumpUntil([&] { return panel.isNull(); });
    }
  }
}

// The browser on a real server, with transfers and an edited file.
class SFTPBrowserWindowTest : public SFTPBrowserViewTest {
 protected:
  // The files are created before the browser is opened, so the first listing already contains
  // them. The wait needs both conditions: connected alone does not mean that the entries have
  // arrived, and the tests read them straight away.
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    SFTPBrowserViewTest::SetUp();
    server = std::make_unique<SshdServer>(withConfig({"Subsystem sftp internal-sftp"}));
    shell = transport.connect(endpointOf(*server), passwordOf(*server), acceptAll);
    home = server->homeDirectory().string();
    // The commands are joined with &&, so a failure in any step ends in a non-zero exit status,
    // which remote() reports. "site" is a symbolic link to the folder "srv".
    remote("mkdir -p " + ShellQuote::quote(home + "/srv/www") + " && cd " + ShellQuote::quote(home) +
           " && printf hello > notes.txt && head -c 3000000 /dev/zero > archive.tar.gz && ln -s srv site && "
           "printf 'key: 1\\n' > config.yml && mkdir logs");
    browser = store.open(UUID(), [this] {
      // The browser gets a session of its own, apart from the shell that prepares files, and the
      // connection carries that session along with the SFTP client opened on it.
      auto connector = [this](std::stop_token) {
        auto session = transport.connect(endpointOf(*server), passwordOf(*server), acceptAll);
        return SFTPConnection{session->openSFTP(), session};
      };
      return std::make_unique<SFTPBrowserModel>(UUID(), UUID(), "web-01", connector, edits.path());
    });
    pumpUntil([&] { return browser->phase().is(Simple::connected) && !browser->isLoading(); });
  }

  void remote(const std::string& command) {
    const auto result = shell->execute(command);
    EXPECT_EQ(result.exitStatus, 0) << command << stringFromBytes(result.output);
  }

  // Searches the listing currently loaded, by the name as the browser shows it. Files made on the
  // server since the last load are not found, so callers that dereference the result must load the
  // right folder first.
  std::optional<SFTPEntry> listed(const std::string& name) {
    for (const auto& each : browser->entries()) {
      if (each.name == name) return each;
    }
    return std::nullopt;
  }

  // Members are destroyed in reverse order, so the shell's reference to its session is dropped
  // before the server goes, and the transport outlasts both.
  LibSSH2Transport transport;
  std::unique_ptr<SshdServer> server;
  std::shared_ptr<SSHSession> shell;
  std::string home;
  TemporaryDirectory edits;
  TemporaryDirectory local;
  // Borrowed from the store, and no longer usable once the store has closed the browser.
  SFTPBrowserModel* browser = nullptr;
};

TEST_F(SFTPBrowserWindowTest, PathBarFileListAndTransfersPanel) {
  SFTPBrowserView view(store, *browser);
  view.resize(900, 640);
  view.show();
  auto* bar = view.pathBar();
  const auto crumbs = SFTPPath::crumbs(home);
  ASSERT_EQ(bar->steps().size(), crumbs.size());
  EXPECT_EQ(bar->steps().front()->text(), "/");
  // Separators stand only between steps: three crumbs have two. The last step is the current
  // folder and is the one in heavier type.
  EXPECT_EQ(bar->separatorCount(), static_cast<int>(crumbs.size()) - 1);
  EXPECT_EQ(bar->steps().back()->font().weight(), QFont::DemiBold);
  EXPECT_EQ(bar->steps().front()->font().weight(), QFont::Normal);
  EXPECT_TRUE(view.upAction()->isEnabled());

  auto* list = view.fileList();
  const auto& rows = list->tableModel()->rows();
  ASSERT_FALSE(rows.empty());
  // By name alone "archive.tar.gz" would come before "logs", "site" and "srv", so a folder in
  // front shows that folders are grouped ahead of files.
  EXPECT_TRUE(rows.front().isDirectory);
  const QModelIndex site = list->tableModel()->index(
      static_cast<int>(std::find_if(rows.begin(), rows.end(),
                                    [](const SFTPRow& row) { return row.entry.name == "site"; }) -
                       rows.begin()),
      SFTPFileTableModel::size);
  EXPECT_EQ(site.data().toString(), "—");

  // The context menu of one file offers the edit items; several entries only download and delete.
  list->select({listed("notes.txt")->path});
  // The menu has the view as parent but is owned here. It is destroyed before the view and so
  // removes itself from the view's children, which avoids a second deletion.
  std::unique_ptr<QMenu> one(list->menuFor(list->selection(), &view));
  QStringList texts;
  for (auto* action : one->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  EXPECT_EQ(texts, (QStringList{"Edit in Default App", "Edit With…", "Download…", "Rename…", "Copy Path",
                                "Delete…"}));
  std::unique_ptr<QMenu> two(list->menuFor({listed("notes.txt")->path, listed("logs")->path}, &view));
  texts.clear();
  for (auto* action : two->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  EXPECT_EQ(texts, (QStringList{"Download…", "Delete…"}));

  // Sorting by size from the header reaches the model.
  list->sortChanged(SFTPFileTableModel::size, Qt::DescendingOrder);
  EXPECT_EQ(browser->sortKey(), SFTPListing::SortKey::size);
  EXPECT_FALSE(browser->ascending());
  list->sortChanged(SFTPFileTableModel::name, Qt::AscendingOrder);

  // Folders go through the path bar: clicking "/" lists the root and disables going up.
  bar->steps().front()->click();
  pumpUntil([&] { return browser->path() == "/" && !browser->isLoading(); });
  EXPECT_FALSE(view.upAction()->isEnabled());
  // At the root the only step is both the first and the current one, so "/" now has the heavier
  // type it lacked in the home folder.
  ASSERT_EQ(bar->steps().size(), 1u);
  EXPECT_EQ(bar->steps().front()->font().weight(), QFont::DemiBold);
  // The home folder has to be loaded again because listed() and the name conflicts below depend on
  // the current folder's entries.
  bool back = false;
  browser->load(home, [&](bool) { back = true; });
  pumpUntil([&] { return back; });

  // An upload whose name exists asks first; a new name starts at once with the panel shown.
  const auto existing = local.writeFile("notes.txt", "new notes");
  view.requestUpload({existing}, false);
  // The conflict is known as soon as the call returns, without pumping events. Rejecting the
  // question leaves the transfers panel closed.
  ASSERT_TRUE(view.dialogs().pendingUploads().has_value());
  EXPECT_EQ(view.dialogs().pendingUploads()->conflicts, std::vector<std::string>{"notes.txt"});
  view.dialogs().current()->reject();
  EXPECT_FALSE(view.showingTransfers());
  // 2 << 20 is 2,097,152 bytes. The count and the tooltip are read before events are processed,
  // while the transfer still counts as active.
  const auto fresh = local.writeFile("fresh.bin", std::string(2 << 20, 'x'));
  view.requestUpload({fresh}, false);
  EXPECT_TRUE(view.showingTransfers());
  EXPECT_EQ(view.transfersAction()->text(), "Transfers (1)");
  EXPECT_EQ(view.closeAction()->toolTip(), "Transfers continue in the background.");
  pumpUntil([&] { return !browser->transfers().isBusy(); });
  EXPECT_EQ(view.transfersAction()->text(), "Transfers");
  EXPECT_NE(view.closeAction()->toolTip(), "Transfers continue in the background.");
  browser->downloadFile(*listed("archive.tar.gz"),
                        SFTPBrowserModel::uniqueLocalURL(local.path(), "archive.tar.gz"));
  // This path does not exist on the server, which gives the failed row that is checked below.
  browser->transfers().enqueueDownload(home + "/missing.txt", local / "missing.txt", std::nullopt);
  pumpUntil([&] { return !browser->transfers().isBusy(); });

  // A completed download of which the server's digest differs is shown in red, not as plain success.
  auto items = browser->transfers().items();
  // Items keep the order in which they were queued: 0 is the upload, 1 the archive download and 2
  // the failed download.
  ASSERT_EQ(items.size(), 3u);
  // The mismatch is made by editing a copy of the items and putting it back. The ids stay the
  // same, so the row can still be looked up by id.
  items[1].verified = false;
  items[1].startOffset = 1000;
  browser->transfers().setItems(items);
  auto* mismatch = view.transfersView()->row(items[1].id);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->verifiedLabel()->property("symbol").toString(), "exclamationmark.triangle.fill");
  EXPECT_EQ(mismatch->verifiedLabel()->toolTip(), "The server's checksum does not match.");
  const QImage warning = mismatch->verifiedLabel()->pixmap().toImage();
  ASSERT_FALSE(warning.isNull());
  int drawn = 0, red = 0;
  for (int y = 0; y < warning.height(); ++y) {
    for (int x = 0; x < warning.width(); ++x) {
      const QColor pixel = warning.pixelColor(x, y);
      // Transparent and faint edge pixels are left out, and all the others must be red. A pixel of
      // red 200 and green 60 passes; an orange one of red 255 and green 149 does not.
      if (pixel.alpha() < 128) continue;
      ++drawn;
      if (pixel.red() > 150 && pixel.green() < 100) ++red;
    }
  }
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(red, drawn) << "drawn in red";
  // isHidden() tells whether the button itself was hidden, whatever the state of the widgets
  // around it, which isVisible() would mix in.
  EXPECT_FALSE(mismatch->revealButton()->isHidden());
  auto* failed = view.transfersView()->row(items[2].id);
  EXPECT_TRUE(failed->statusLabel()->text().startsWith("Failed: "));
  EXPECT_FALSE(failed->retryButton()->isHidden());
  auto* upload = view.transfersView()->row(items[0].id);
  EXPECT_TRUE(upload->revealButton()->isHidden());

  // An edited file shows in the edits bar.
  browser->edits().setPollInterval(std::chrono::milliseconds(50));
  // The outer optional tells that the callback has run, the inner one whether it delivered a local
  // path. A single optional could not tell a failure from an answer still to come.
  std::optional<std::optional<fs::path>> opened;
  browser->edits().open(*listed("config.yml"), [&](auto url) { opened = url; });
  pumpUntil([&] { return opened.has_value(); });
  ASSERT_TRUE(opened->has_value());
  ASSERT_NE(view.editsBar()->row(browser->edits().files().front().id), nullptr);
  EXPECT_FALSE(view.editsBar()->isHidden());
  browser->setMessage("The server refused the operation on “/etc/shadow” (SFTP status 3).");
  QApplication::processEvents();
  saveScreenshot(view, "sftp-browser-with-transfers.png");

  browser->edits().closeAll();
  EXPECT_TRUE(view.editsBar()->isHidden());
  // The queue holds two completed downloads or uploads and one failed download; the empty state
  // afterwards shows that failed items are cleared as finished too.
  browser->transfers().clearFinished();
  EXPECT_TRUE(view.transfersView()->emptyStateShown());
}

// Names from the server with bidirectional overrides or bytes that are not UTF-8 show as
// escapes in the list and the transfer rows, keep their bytes through the list's selection, and
// download under local names without them.
// This process has not opened GIO yet; the loader is pointed at a file that does not exist. The
// copy is made, and the banner says why no application opens it.
TEST_F(SFTPBrowserWindowTest, EditingWithoutGIOSaysWhichLibraryIsMissing) {
  ::setenv("CVL_LIBRARY_LIBGIO_2_0", "/nonexistent/libgio-2.0.so.0", 1);
  SFTPBrowserView view(store, *browser);
  view.show();
  for (const bool chooseApplication : {false, true}) {
    // The message is cleared in each round, or the wait below would end at once on the one left by
    // the round before.
    browser->setMessage(std::nullopt);
    view.edit(*listed("notes.txt"), chooseApplication);
    // The next line dereferences the message, so a timeout has to end the test here.
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return browser->message().has_value(); }));
    EXPECT_EQ(*browser->message(),
              "Opening a file in an application needs libgio-2.0.so.0, which is not installed.");
    EXPECT_TRUE(view.banner()->isVisible());
    QStringList shown;
    for (auto* label : view.banner()->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QString::fromStdString(*browser->message()))) << shown.join("|").toStdString();
    EXPECT_FALSE(QApplication::activeModalWidget()) << "no editor list";
  }
  ::unsetenv("CVL_LIBRARY_LIBGIO_2_0");
}

TEST_F(SFTPBrowserWindowTest, HostileNamesShowAsEscapesAndDownloadUnderSafeNames) {
  // The remote printf turns the octal escapes into raw bytes: \377\376 becomes FF FE, which is not
  // valid UTF-8, and \342\200\256 becomes E2 80 AE, the UTF-8 form of U+202E, which reverses the
  // direction of the text after it.
  remote("cd " + ShellQuote::quote(home) + " && printf 1 > \"$(printf 'bad-utf8-\\377\\376.bin')\" && " +
         "printf 22 > \"$(printf 'bidi-\\342\\200\\256gpj.exe')\" && " +
         "mkdir \"$(printf 'in-\\342\\200\\256')\"");
  bool loaded = false;
  // The listing from SetUp is older than these files, so the folder is loaded again before the
  // names are looked up.
  browser->load(home, [&](bool) { loaded = true; });
  pumpUntil([&] { return loaded; });
  SFTPBrowserView view(store, *browser);
  view.show();
  auto* list = view.fileList();
  // In the local name each backslash of the shown escape becomes an underscore: "\xff\xfe" is
  // stored as "_xff_xfe".
  const struct {
    std::string shown;
    std::string localName;
    std::string content;
  } cases[] = {{"bad-utf8-\\xff\\xfe.bin", "bad-utf8-_xff_xfe.bin", "1"},
               {"bidi-\\u202Egpj.exe", "bidi-_u202Egpj.exe", "22"}};
  for (const auto& c : cases) {
    const auto entry = listed(c.shown);
    ASSERT_TRUE(entry) << c.shown;
    const auto& rows = list->tableModel()->rows();
    // Rows are matched by path because the path identifies the file on the server, while the name
    // is the escaped form for display.
    const auto at = std::find_if(rows.begin(), rows.end(),
                                 [&](const SFTPRow& row) { return row.entry.path == entry->path; });
    ASSERT_NE(at, rows.end());
    EXPECT_EQ(list->tableModel()
                  ->index(static_cast<int>(at - rows.begin()), SFTPFileTableModel::name)
                  .data()
                  .toString()
                  .toStdString(),
              c.shown);
    list->select({entry->path});
    EXPECT_EQ(list->selection(), std::set<std::string>{entry->path});
    bool queued = false;
    browser->download({*entry}, local.path(), [&](auto) { queued = true; });
    // An idle queue alone proves nothing, as it is also idle before the download is queued; the
    // flag from the callback closes that gap.
    pumpUntil([&] { return queued && !browser->transfers().isBusy(); });
    EXPECT_EQ(readTextFile(local / c.localName), c.content);
    const auto items = browser->transfers().items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(view.transfersView()->row(items.back().id)->nameLabel()->text().toStdString(), c.shown);
  }
  // The path bar shows a folder's name the same way.
  loaded = false;
  // The requested path holds the real U+202E character, while the expected label spells it out as
  // a backslash escape.
  browser->load(home + "/in-\u202E", [&](bool) { loaded = true; });
  pumpUntil([&] { return loaded; });
  EXPECT_EQ(view.pathBar()->steps().back()->text().toStdString(), "in-\\u202E");
}

// Written text replaces the local copy and syncs it off the main thread; the answer comes once that
// is done. A copy in conflict is written and nothing is sent; one that cannot be written fails.
TEST(SFTPExternalEditorTest, WrittenTextReplacesTheCopyOffTheMainThread) {
  using State = SFTPExternalEditor::State;
  // There is no fixture here, so the executor that brings answers back to the main thread is
  // installed by the test itself.
  QtMainExecutor::install();
  TemporaryDirectory folder;
  // The client factory returns null, so the test runs without a server and covers only the local
  // copy.
  SFTPExternalEditor edits([] { return std::shared_ptr<SFTPClient>(); }, folder.path());
  SFTPExternalEditor::EditedFile held;
  held.remotePath = "/srv/conf.yml";
  held.name = "conf.yml";
  held.localURL = folder / "conf.yml";
  held.state = State::conflict();
  // Copying also copies the id, so a new one is needed to keep the two files apart. The folder
  // "gone" is never created, which makes writing this copy fail.
  SFTPExternalEditor::EditedFile lost = held;
  lost.id = UUID();
  lost.localURL = folder / "gone" / "conf.yml";
  lost.state = State::watching();
  writeTextFile(held.localURL, "v1\n");
  edits.setFiles({held, lost});
  // Starts after the first version is written, so it covers the writes made through the editor and
  // not the setup.
  const SyncRecorder syncs(folder.path());
  std::vector<std::optional<State>> answers;
  const auto answer = [&](std::optional<State> state) { answers.push_back(std::move(state)); };

  edits.writeText(held.id, "v2\n", answer);
  // No events have run since the call, so an answer already present would mean that it was given
  // from inside writeText.
  EXPECT_TRUE(answers.empty()) << "answered before the copy was written";
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 1; }, 60000));
  EXPECT_EQ(answers[0], State::conflict());
  EXPECT_EQ(readTextFile(held.localURL), "v2\n");
  EXPECT_FALSE(syncs.threads().empty());
  // The check for a non-empty record comes first, because with no sync recorded at all this one
  // would pass without proving anything.
  EXPECT_FALSE(syncs.syncedOn(std::this_thread::get_id()));

  edits.writeText(lost.id, "v2\n", answer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 60000));
  ASSERT_TRUE(answers[1]);
  EXPECT_NE(answers[1]->failureMessage(), nullptr);
  // The failure is given to the caller and also kept as the file's state, so both have to agree.
  EXPECT_EQ(edits.file(lost.id)->state, *answers[1]);
}

// More transfers than the panel holds: each new row is scrolled into view whole.
TEST(SFTPTransfersViewTest, NewestRowIsShownWhole) {
  SFTPTransferQueue queue;
  SFTPTransfersView view(queue);
  view.resize(420, 150);
  view.show();
  // visibleRegion() is empty for a widget that is not shown, so the window has to be on screen
  // before rows are measured.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  for (int index = 0; index < 6; ++index) {
    SFTPTransferQueue::Item item;
    item.direction = SFTPTransferQueue::Direction::download;
    item.name = "missing-" + std::to_string(index);
    item.remotePath = "/tmp/" + item.name;
    item.localURL = fs::temp_directory_path() / item.name;
    item.state = SFTPTransferQueue::State::failed("No such file.");
    queue.append(item);
    // Layout and scrolling can post further events while they are handled, so one pass may not be
    // enough for the new row to settle.
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    auto* newest = view.row(item.id);
    ASSERT_NE(newest, nullptr);
    // The visible region is clipped by the widgets around the row, so its bounds equal the row's
    // own rectangle only when no edge is cut off.
    EXPECT_EQ(newest->visibleRegion().boundingRect(), newest->rect())
        << "row " << index << " is cut by the panel's edge";
  }
}

// A finished download says where on this computer it was saved; no other row does.
TEST(SFTPTransfersViewTest, AFinishedDownloadShowsWhereItWasSaved) {
  using State = SFTPTransferQueue::State;
  using Direction = SFTPTransferQueue::Direction;
  const struct {
    Direction direction;
    State state;
    bool showsSaved;
  } cases[] = {
      {Direction::download, State::completed(), true},
      {Direction::download, State::running(), false},
      {Direction::download, State::failed("No such file."), false},
      {Direction::upload, State::completed(), false},
  };
  SFTPTransferQueue queue;
  SFTPTransfersView view(queue);
  std::vector<UUID> ids;
  for (const auto& c : cases) {
    SFTPTransferQueue::Item item;
    item.direction = c.direction;
    item.name = "report.pdf";
    item.remotePath = "/srv/reports/report.pdf";
    // The local file name differs from the item's name, so the expected text can only come from
    // the local path.
    item.localURL = "/home/me/Downloads/report (1).pdf";
    item.state = c.state;
    ids.push_back(item.id);
    queue.append(item);
  }
  view.show();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    QStringList shown;
    for (auto* label : view.row(ids[i])->findChildren<QLabel*>()) {
      // Visibility is judged relative to the view, so labels a row has hidden are left out even if
      // the window itself is not on screen yet.
      if (label->isVisibleTo(&view)) shown << label->text();
    }
    EXPECT_EQ(shown.contains("Saved to /home/me/Downloads/report (1).pdf"), cases[i].showsSaved)
        << i << ": " << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("/srv/reports/report.pdf")) << i << ": the server's path stays";
  }
}

TEST_F(SFTPBrowserWindowTest, PresentedWindowClosesTheBrowserThroughTheStore) {
  QDialog* window = presentSFTPBrowser(store, nullptr);
  ASSERT_NE(window, nullptr);
  // Only direct children are counted, so an overlay nested inside another widget of the window
  // would not satisfy this.
  EXPECT_EQ(window->findChildren<SecurityKeyPromptOverlay*>(Qt::FindDirectChildrenOnly).size(), 1)
      << "a modal window carries its own security-key prompts";
  QPointer<QDialog> guard(window);
  window->close();
  // Closing empties the store at once, before events are processed; the window itself is deleted
  // later, which the guard waits for. The fixture's browser pointer must not be used from here on.
  EXPECT_EQ(store.presentedID(), std::nullopt);
  EXPECT_TRUE(store.browsers().empty());
  pumpUntil([&] { return guard.isNull(); });
}

}  // namespace
}  // namespace cvl
