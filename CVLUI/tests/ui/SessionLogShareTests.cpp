/*
 * Builds the share menu for a real file, triggers its copy action and checks what lands on the
 * clipboard and in the tooltip. Actions are found by their visible text, so a changed label fails
 * the test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>
#include <QWidget>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/SessionLogs/SessionLogBrowserView.h"

namespace cvl {
namespace {

// Compares the whole text and returns the first match, or null when there is none. The action
// still belongs to the menu.
QAction* actionNamed(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

TEST(SessionLogShare, OffersTheFileManagerAndCopiesTheFileWithAConfirmation) {
  TemporaryDirectory folder("cvl-share");
  const auto file = folder.writeFile("web 1.log", "hello\n");
  QWidget owner;
  owner.resize(300, 200);
  owner.show();
  QMenu menu;
  QMenu* share = addShareMenu(menu, "Share", "square.and.arrow.up", file, &owner);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->menuAction()->text(), "Share");
  ASSERT_NE(actionNamed(*share, "Show in File Manager"), nullptr);
  QAction* copy = actionNamed(*share, "Copy File");
  ASSERT_NE(copy, nullptr);

  copy->trigger();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), file.string());
  EXPECT_EQ(data->text().toStdString(), file.string());
  // The space in the file name tells the forms apart: the local path and the plain text keep it,
  // while the encoded URL after "copy" has %20 in its place.
  EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + data->urls().front().toEncoded());
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Copied \u201Cweb 1.log\u201D. Paste it into a file manager, a mail or a chat.");
}

}  // namespace
}  // namespace cvl
