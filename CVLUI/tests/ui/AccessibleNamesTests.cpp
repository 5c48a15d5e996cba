#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLUI/Hosts/HostDraft.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Lock/AppLock.h"
#include "CVLUI/Lock/LockCover.h"
#include "CVLUI/Lock/LockScreen.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

bool isInteractive(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ToolBar:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
      return true;
    default:
      return false;
  }
}

// What a screen reader would read wrongly: every shown interactive element without a name of its
// own, as "role: name (value)".
void collectUnnamed(QAccessibleInterface* accessible, QStringList& unnamed) {
  if (!accessible || accessible->state().invisible) return;
  const QString name = accessible->text(QAccessible::Name).trimmed();
  const QString value = accessible->text(QAccessible::Value).trimmed();
  const bool glyph = name.size() == 1 && !name[0].isLetterOrNumber();
  if (isInteractive(accessible->role()) && (name.isEmpty() || glyph || (!value.isEmpty() && name == value))) {
    unnamed << QString("%1: '%2' ('%3') %4")
                   .arg(accessible->role())
                   .arg(name, value, accessible->object() ? accessible->object()->objectName() : QString());
  }
  for (int i = 0; i < accessible->childCount(); ++i) collectUnnamed(accessible->child(i), unnamed);
}

QStringList unnamedIn(QWidget& widget) {
  QStringList unnamed;
  collectUnnamed(QAccessible::queryAccessibleInterface(&widget), unnamed);
  return unnamed;
}

class AccessibleNamesTest : public ::testing::Test, public testing::MainWindowFixture {};

TEST_F(AccessibleNamesTest, MainWindowWithASession) {
  RootView root(*model);
  root.resize(1100, 700);
  root.show();
  addSession("router");
  settle();
  EXPECT_EQ(unnamedIn(root), QStringList()) << unnamedIn(root).join("\n").toStdString();
}

TEST_F(AccessibleNamesTest, HostEditor) {
  HostEditorView editor(*model, HostDraft::empty());
  editor.show();
  settle();
  EXPECT_EQ(unnamedIn(editor), QStringList()) << unnamedIn(editor).join("\n").toStdString();
}

TEST_F(AccessibleNamesTest, Settings) {
  SettingsView settings(*model);
  settings.resize(800, 2400);
  settings.show();
  settle();
  EXPECT_EQ(unnamedIn(settings), QStringList()) << unnamedIn(settings).join("\n").toStdString();
}

TEST_F(AccessibleNamesTest, LockScreenWithAPIN) {
  auto secrets = std::make_shared<InMemorySecretStore>();
  PINVault vault(secrets, 10);
  vault.setPIN("246802");
  AppSettings settings;
  settings.appLockEnabled = true;
  settings.pinEnabled = true;
  AppLock lock(vault, std::make_shared<testing::FixedAuthenticator>(false, DeviceAuthResult::unavailable()),
               settings);
  LockScreen::install(lock);
  RootView root(*model);
  root.resize(900, 600);
  root.setLock(&lock);
  root.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.pinAvailable(); }, 30000));
  settle();
  QWidget* cover = LockCover::coverOf(&root);
  ASSERT_TRUE(cover);
  EXPECT_EQ(unnamedIn(*cover), QStringList()) << unnamedIn(*cover).join("\n").toStdString();
}

}  // namespace
}  // namespace cvl
