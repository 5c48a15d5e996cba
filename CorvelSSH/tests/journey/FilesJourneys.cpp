/*
 * Takes one 10 MiB file through a host's file browser: upload, download, rename and delete, each
 * started from the toolbar or the file list's context menu. The fixture turns labels and file
 * names into the points to right-click. Results are checked on disk, in the server's home
 * directory and in a downloads folder of the profile, by size and SHA-256, and the list is checked
 * as well. The steps build on each other: the download needs the uploaded file, and the deletion
 * looks for the renamed one.
 */
#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QToolBar>
#include <QTreeView>
#include <fstream>
#include <random>

#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/SFTP/SFTPFileListView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

namespace fs = std::filesystem;

// Reads the file through the device in pieces and returns the digest as 64 hex characters, or an
// empty array if the file cannot be opened.
QByteArray sha256(const fs::path& file) {
  QFile opened(QString::fromStdString(file.string()));
  if (!opened.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&opened);
  return hash.result().toHex();
}

class FilesJourney : public ServerJourney {
 protected:
  // Right-clicks the host's row in the list and picks a command of its menu.
  void chooseHostCommand(const QString& label, const QString& command) {
    auto* list = root().findChild<HostListView*>();
    ASSERT_NE(list, nullptr);
    // Stays -1 when no label matches, which the check after the loop turns into a failure. If
    // labels repeat, the last one wins.
    int row = -1;
    for (std::size_t index = 0; index < list->rows().size(); ++index)
      if (list->rows()[index]->label == label.toStdString()) row = static_cast<int>(index);
    ASSERT_GE(row, 0);
    auto* view = list->list();
    // visualRect gives viewport coordinates, so the menu is asked for on the viewport and not on
    // the view. The index found in rows() serves as the model's row too.
    chooseFromContextMenu(view->viewport(), view->visualRect(view->model()->index(row, 0)).center(), command);
  }

  // The file list's row of that name, once the browser lists it.
  QPoint fileRow(SFTPBrowserView* browser, const std::string& name) {
    // Gives the centre of the name's cell in viewport coordinates, or (-1, -1) if the name does
    // not turn up in time; callers test y for that.
    auto* table = browser->fileList()->table();
    QPoint found(-1, -1);
    waitUntil([&] {
      // Fetched anew on each try, so rows that arrive or change during the wait are seen.
      auto* model = table->model();
      for (int row = 0; row < model->rowCount(); ++row) {
        const auto index = model->index(row, 0);
        if (index.data(Qt::DisplayRole).toString().toStdString() == name) {
          found = table->visualRect(index).center();
          return true;
        }
      }
      return false;
    });
    return found;
  }

};

TEST_F(FilesJourney, TheBrowserAsksItsQuestionsAndMovesAFileBothWays) {
  constexpr std::size_t size = 10 * 1024 * 1024;
  fs::path local;
  fs::path downloads;
  {
    auto work = ownWork();
    local = profile().home() / "payload.bin";
    downloads = profile().home() / "downloads";
    fs::create_directories(downloads);
    // The fixed seed gives the same bytes on every run. Each byte is the low eight bits of one
    // draw, so a draw ending in 0x1234 gives 0x34.
    std::mt19937_64 random(59);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // upload reads it.
    std::ofstream(local, std::ios::binary) << bytes;
  }
  // Unlike a host added with its password, this one makes the browser ask for it, which the test
  // answers further down.
  ASSERT_NO_FATAL_FAILURE(addHost("Files", *server));
  chooseHostCommand("Files", "Files (SFTP)");
  auto* browser = waitForView<SFTPBrowserView>();
  ASSERT_NE(browser, nullptr) << "no file browser opened";
  auto* window = browser->window();

  // Both questions show in the browser's own window.
  auto* trust = waitForView<HostKeyPromptView>(window, Seconds(30));
  ASSERT_NE(trust, nullptr) << "the browser's window did not ask about the host key";
  ASSERT_NO_FATAL_FAILURE(clickButton(trust, "Trust and Connect"));
  ASSERT_NO_FATAL_FAILURE(answerPasswordIn(window, server->password()))
      << "the browser's window did not ask for the password";
  ASSERT_TRUE(waitUntil([&] { return browser->browser().isConnected(); }))
      << "the browser did not connect:\n" << server->log();

  // Upload through the toolbar's file dialog.
  QAbstractButton* uploadButton = nullptr;
  // A toolbar action is not a widget, so the button that stands for it is looked up in its
  // toolbar. The pointer stays null if no action has this text.
  for (auto* toolbar : browser->findChildren<QToolBar*>())
    for (auto* action : toolbar->actions())
      if (action->text() == "Upload…") uploadButton = qobject_cast<QAbstractButton*>(toolbar->widgetForAction(action));
  ASSERT_NE(uploadButton, nullptr);
  ASSERT_NO_FATAL_FAILURE(answerFileDialog(local, [&] { click(uploadButton); }));
  const fs::path remote = server->homeDirectory() / "payload.bin";
  ASSERT_TRUE(waitUntil([&] {
    std::error_code error;
    // With an error code, a file not there yet gives the largest unsigned value instead of an
    // exception, so the wait goes on. Full size alone is not enough: the transfer must also have
    // ended before the contents are compared.
    return fs::file_size(remote, error) == size && !browser->browser().transfers().isBusy();
  }, Seconds(120))) << "the upload did not arrive";
  {
    auto work = ownWork();
    EXPECT_EQ(sha256(remote), sha256(local));
  }
  // The list shows what the server holds.
  auto* table = browser->fileList()->table();
  const QPoint uploaded = fileRow(browser, "payload.bin");
  ASSERT_GE(uploaded.y(), 0) << "the uploaded file is not listed";
  // The listing taken while the upload ran may show it empty for a moment; the one after it may not.
  QString sizeText;
  EXPECT_TRUE(waitUntil([&] {
    // The row is located again on every try, because a new listing may move it. Column 1 holds the
    // size text.
    const QPoint row = fileRow(browser, "payload.bin");
    sizeText = table->model()->index(table->indexAt(row).row(), 1).data().toString();
    return !sizeText.isEmpty() && sizeText != "0 bytes";
  }, Seconds(30))) << "the list shows the uploaded file as " << sizeText.toStdString();

  // Download to a folder of the profile.
  const fs::path downloaded = downloads / "payload.bin";
  // The download goes to another folder under the same name, which leaves the local original
  // intact for the comparison.
  ASSERT_NO_FATAL_FAILURE(answerFileDialog(downloaded, [&] { chooseFromContextMenu(table->viewport(), uploaded, "Download…"); }));
  ASSERT_TRUE(waitUntil([&] {
    std::error_code error;
    return fs::file_size(downloaded, error) == size && !browser->browser().transfers().isBusy();
  }, Seconds(120))) << "the download did not arrive";
  {
    auto work = ownWork();
    EXPECT_EQ(sha256(downloaded), sha256(local));
  }

  // Rename, then delete.
  ASSERT_NO_FATAL_FAILURE(chooseFromContextMenu(table->viewport(), fileRow(browser, "payload.bin"), "Rename…"));
  QDialog* rename = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (rename = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(type(rename->findChild<QLineEdit*>(), "renamed.bin"));
  ASSERT_NO_FATAL_FAILURE(clickButton(rename, "Rename"));
  // Both halves matter: a copy under the new name would leave the old file in place and fail here.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(server->homeDirectory() / "renamed.bin") && !fs::exists(remote); }));
  // Waits until the list itself shows the new name, which can come later than the change on disk.
  const QPoint renamed = fileRow(browser, "renamed.bin");
  ASSERT_GE(renamed.y(), 0);
  ASSERT_NO_FATAL_FAILURE(chooseFromContextMenu(table->viewport(), renamed, "Delete…"));
  QDialog* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (confirm = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(clickButton(confirm, "Delete"));
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(server->homeDirectory() / "renamed.bin"); }));
}

}  // namespace
}  // namespace cvl::testing
