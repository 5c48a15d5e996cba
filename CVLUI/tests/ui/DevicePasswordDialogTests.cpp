/*
 * Drives the password and confirmation dialogs with synthetic keys and clicks, and checks what
 * their callbacks receive. The first two tests open a dialog over a shown parent window, find it
 * among the application's top-level widgets, close it and expect the answer to be there at once.
 * The last test connects a LocalDeviceAuthenticator, whose password check is a lambda, to the real
 * password dialog and plays one refusal followed by one success. Dialogs are looked up by type and
 * visibility, so one has to be closed before the next is looked up.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLUI/Settings/DevicePasswordDialog.h"
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"

namespace cvl {
namespace {

// Gives the first visible match, or null. Visibility is tested because a closed dialog can stay in
// Qt's widget list until it is deleted. A QMessageBox is a QDialog too, so asking for QDialog
// would also match a confirmation box.
template <class T>
T* openDialog() {
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

TEST(DevicePasswordDialog, ConfirmationRefusesUnlessAllowed) {
  QWidget window;
  window.show();
  std::optional<bool> answer;
  DevicePasswordDialog::confirm(&window, "Allow the recovery code to be shown?",
                                [&](bool allowed) { answer = allowed; });
  auto* box = openDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(answer, false);

  // Both of the first two dialogs should answer false. Without the reset, the old value would
  // satisfy the next check even if the callback never ran.
  answer.reset();
  DevicePasswordDialog::confirm(&window, "Again?", [&](bool allowed) { answer = allowed; });
  box = openDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(answer, false) << "the default button refuses";

  answer.reset();
  DevicePasswordDialog::confirm(&window, "Once more?", [&](bool allowed) { answer = allowed; });
  box = openDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  for (auto* button : box->buttons()) {
    if (button->text() == "Allow") button->click();
  }
  EXPECT_EQ(answer, true);
}

TEST(DevicePasswordDialog, PasswordIsGivenOnlyWhenAccepted) {
  QWidget window;
  window.show();
  // A list instead of one optional keeps the order of the answers and exposes a callback that runs
  // twice for one dialog: the size would then not be 2.
  std::vector<std::optional<SecretBytes>> answers;
  auto ask = [&] {
    DevicePasswordDialog::askPassword(
        &window, {"Confirm it is you.", "ana", false},
        [&](std::optional<SecretBytes> password) { answers.push_back(std::move(password)); });
    return openDialog<QDialog>();
  };
  auto* dialog = ask();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>()->setText("secret");
  dialog->accept();
  dialog = ask();
  ASSERT_NE(dialog, nullptr);
  // Text is entered before the rejection to show that it is dropped: the answer is nullopt, not
  // "typed".
  dialog->findChild<QLineEdit*>()->setText("typed");
  dialog->reject();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], SecretBytes(std::string_view("secret")));
  EXPECT_EQ(answers[1], std::nullopt);
}

// The dialog the desktop's own authentication dialogs would show: whose password and what for,
// a refused one asked again with a word, the title whole.
TEST(DevicePasswordDialog, AWrongLoginPasswordIsAskedAgainAndTheRightOneConfirms) {
  QtMainExecutor::install();
  const std::string user = "ana";
  // Accepts just "right", so the first answer below fails and makes the authenticator ask a second
  // time.
  LocalDeviceAuthenticator authenticator(user, true, [](const std::string&, const SecretBytes& password) {
    return password == SecretBytes(std::string_view("right"))
               ? DeviceAuthResult::success()
               : DeviceAuthResult::failed("Authentication failure");
  });
  QWidget window;
  window.show();
  authenticator.askPassword = [&](const OwnerPasswordRequest& request, auto answer) {
    DevicePasswordDialog::askPassword(&window, request, std::move(answer));
  };
  std::optional<DeviceAuthResult> result;
  authenticator.authenticate("Sign in with work", [&](DeviceAuthResult answer) { result = answer; });
  // Dialog size and field rectangle from each round, kept outside the lambda so that the second
  // round can be compared with the first. In the first round front and back are the same entry,
  // and the comparison holds trivially.
  std::vector<std::pair<QSize, QRect>> places;

  const auto answer = [&](const QString& password, bool retry) {
    QDialog* dialog = nullptr;
    // The dialog may appear only after events have run. Assigning inside the condition leaves the
    // pointer that ended the wait in dialog.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog<QDialog>()) != nullptr; }, 30000));
    if (!dialog) return;
    EXPECT_EQ(dialog->findChild<QLabel*>("reason")->text(), "Sign in with work");
    EXPECT_EQ(dialog->findChild<QLabel*>("explanation")->text().toStdString(),
              "Enter this computer's login password for \"" + user + "\" to allow this.");
    auto* problem = dialog->findChild<QLabel*>("problem");
    // Inside a lambda this returns from the lambda alone; the test body goes on with its next
    // step.
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text(), retry ? "That password was not accepted. Try again." : "");
    auto* field = dialog->findChild<QLineEdit*>();
    // Asked again, the dialog keeps its size and the field its place; the refusal is below it.
    places.emplace_back(dialog->size(), QRect(field->mapTo(dialog, QPoint()), field->size()));
    // Both positions are in dialog coordinates, since labels and field may have different parents.
    EXPECT_GE(problem->mapTo(dialog, QPoint()).y(), places.back().second.bottom()) << "the refusal shows below";
    EXPECT_EQ(places.back(), places.front());
    const auto title = dialog->windowTitle() + " \u2014 " + QApplication::applicationDisplayName();
    EXPECT_GT(dialog->width(), dialog->fontMetrics().horizontalAdvance(title)) << "the title is not cut";
    // heightForWidth is the height the layout needs at this width, so a larger dialog would have
    // spare space.
    EXPECT_LE(dialog->height(), dialog->heightForWidth(dialog->width())) << "no empty band under the buttons";
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 30000)) << "the field takes the typing";
    field->setText(password);
    QTest::keyClick(field, Qt::Key_Return);
    // The next round searches for a visible dialog and could pick up this one if it were still
    // showing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 30000));
  };
  answer("not-the-password", false);
  answer("right", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
  EXPECT_EQ(*result, DeviceAuthResult::success());
}

}  // namespace
}  // namespace cvl
