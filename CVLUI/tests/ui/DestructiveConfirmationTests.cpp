/*
 * Presses Return in dialogs that would delete or overwrite something, and checks that nothing
 * happens. The first test covers the two confirmation helpers and compares button roles before the
 * key press. The second drives the file browser's own dialogs through their pending state, with a
 * browser whose connection attempt throws, so no server is needed.
 */
#include "CVLUI/Widgets/DestructiveConfirmation.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "CVLSSH/Transport/SSHError.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLUI/Hosts/HostViewSupport.h"
#include "CVLUI/SFTP/SFTPBrowserDialogs.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"

namespace cvl {
namespace {

// Return in a shown dialog: what a user presses without looking.
void pressReturn(QDialog& dialog) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The key goes to the focused widget, as a real key press would; the dialog itself receives it
  // only when nothing has focus.
  QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
  QTest::keyClick(target, Qt::Key_Return);
}

TEST(DestructiveConfirmation, ReturnCancelsAndTheDestructiveButtonKeepsItsRole) {
  QWidget window;
  window.show();
  bool deleted = false;
  struct Case {
    const char* name;
    std::function<QMessageBox*()> open;
  };
  const std::vector<Case> cases{
      {"the shared confirmation",
       [&] {
         auto* box = destructiveConfirmation(&window, "Delete?", "Delete?", "This cannot be undone.");
         QObject::connect(box->addButton("Delete", QMessageBox::DestructiveRole), &QPushButton::clicked,
                          [&] { deleted = true; });
         box->open();
         return box;
       }},
      {"a library item's deletion",
       [&] { return openDeleteConfirmation(&window, "Delete this host?", {}, "Delete Host", [&] { deleted = true; }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share this flag, so it is reset before each one.
    deleted = false;
    // The pointer turns null if the box deletes itself on closing, so both the wait and the final
    // delete work either way.
    QPointer<QMessageBox> box = c.open();
    ASSERT_TRUE(box);
    // With one button as default and escape button, Return and Escape both cancel.
    EXPECT_EQ(box->defaultButton(), box->escapeButton());
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    ASSERT_EQ(box->buttons().size(), 2);
    // Takes whichever of the two buttons is not the default, so the test does not depend on their
    // order.
    const auto* destructive = box->buttons()[0] == box->defaultButton() ? box->buttons()[1] : box->buttons()[0];
    EXPECT_EQ(box->buttonRole(const_cast<QAbstractButton*>(destructive)), QMessageBox::DestructiveRole);
    pressReturn(*box);
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box || !box->isVisible(); }));
    delete box.data();
  }
}

TEST(DestructiveConfirmation, ReturnInTheFileBrowsersDeleteAndReplaceDialogsChangesNothing) {
  QtMainExecutor::install();
  SFTPBrowserStore store;
  auto* browser = store.open(UUID(), [] {
    return std::make_unique<SFTPBrowserModel>(
        UUID(), UUID(), "web-01", [](std::stop_token) -> SFTPConnection { throw SSHError::authenticationFailed(); });
  });
  SFTPBrowserView view(store, *browser);
  view.show();
  auto& dialogs = view.dialogs();
  SFTPEntry entry{"notes.txt", "/notes.txt", {}, std::nullopt};
  // In octal, a regular file that its owner can read and write and others can only read.
  entry.attributes.mode = 0100644;

  dialogs.setDeleting({entry});
  ASSERT_NE(dialogs.current(), nullptr);
  // The spy has to exist before the key press, because finished is emitted while the key is
  // handled.
  QSignalSpy deleteClosed(dialogs.current(), &QDialog::finished);
  pressReturn(*dialogs.current());
  ASSERT_EQ(deleteClosed.count(), 1);
  EXPECT_EQ(deleteClosed.at(0).at(0).toInt(), QDialog::Rejected);

  dialogs.setPendingUploads(SFTPBrowserDialogs::PendingUploads{{"/tmp/notes.txt"}, false, {"notes.txt"}});
  ASSERT_NE(dialogs.current(), nullptr);
  pressReturn(*dialogs.current());
  // Cancelling has to drop the pending upload as well as close the dialog, and the transfer list
  // shows that none was started.
  EXPECT_EQ(dialogs.pendingUploads().has_value(), false);
  EXPECT_TRUE(browser->transfers().items().empty()) << "nothing was uploaded over the existing file";
}

}  // namespace
}  // namespace cvl
