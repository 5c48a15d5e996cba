#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "CVLUI/Settings/DevicePasswordDialog.h"

namespace cvl {
namespace {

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
  std::vector<std::optional<SecretBytes>> answers;
  auto ask = [&] {
    DevicePasswordDialog::askPassword(
        &window, "Confirm it is you.",
        [&](std::optional<SecretBytes> password) { answers.push_back(std::move(password)); });
    return openDialog<QDialog>();
  };
  auto* dialog = ask();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>()->setText("secret");
  dialog->accept();
  dialog = ask();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>()->setText("typed");
  dialog->reject();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], SecretBytes(std::string_view("secret")));
  EXPECT_EQ(answers[1], std::nullopt);
}

}  // namespace
}  // namespace cvl
