/*
 * Walks the accessibility tree of whole windows and collects the interactive elements a screen
 * reader could not name or tell apart. Two recursive collectors fill string lists, and the tests
 * compare these with an empty list, so a failure prints the offending elements. A window has to be
 * shown and settled before the walk, because invisible elements are skipped. The tests differ
 * mainly in the setup that brings the rows, toolbars or covers of interest into view.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <map>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/Commands/KeyboardShortcutsView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Lock/LockCover.h"
#include "CVLUI/Lock/LockScreen.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/SFTP/SFTPFileListView.h"
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/ui/SyncViewsWorld.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Hosts/HostDraft.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/SFTP/SFTPBrowserStore.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"

namespace cvl {
namespace {

// Decides which roles both collectors check. An element of a role not listed here is passed over,
// though its children are still walked, which is why the tests look up lists and tables by
// themselves.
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
  // An invisible element ends the walk for everything below it too, so hidden pages are not
  // reported.
  if (!accessible || accessible->state().invisible) return;
  const QString name = accessible->text(QAccessible::Name).trimmed();
  const QString value = accessible->text(QAccessible::Value).trimmed();
  // A single symbol counts as no name: a button named "+" is reported, one named "A" is not.
  const bool glyph = name.size() == 1 && !name[0].isLetterOrNumber();
  // A name equal to the value says only what is chosen, not what the element is for: a picker
  // showing "English" and also named "English" is reported. An empty value is not compared, since
  // most buttons have none.
  if (isInteractive(accessible->role()) && (name.isEmpty() || glyph || (!value.isEmpty() && name == value))) {
    // The role appears as its number, and the object name helps to find the widget. The texts go
    // into one arg call, so a percent sign in a name is not taken for a placeholder.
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

// The title of the group box a widget stands in, if any.
QString groupTitleOf(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Starts at the parent, so a group box does not count as standing in itself, and the nearest
  // enclosing group wins. A null object or one that is not a widget gives an empty title.
  for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
    if (auto* group = qobject_cast<QGroupBox*>(up)) return group->title();
  }
  return {};
}

void collectNames(QAccessibleInterface* accessible, std::map<std::pair<int, QString>, int>& names,
                  QStringList& ambiguous) {
  if (!accessible || accessible->state().invisible) return;
  const QString name = accessible->text(QAccessible::Name).trimmed();
  // Elements without a name are left to collectUnnamed, so they are not also reported as sharing
  // an empty one.
  if (isInteractive(accessible->role()) && !name.isEmpty()) {
    const bool acting = accessible->role() == QAccessible::PushButton || accessible->role() == QAccessible::ComboBox;
    // Outside any group the title is empty and cannot match, as the name is known not to be empty
    // here.
    if (acting && name == groupTitleOf(accessible->object())) {
      ambiguous << QString("%1: '%2' is its group's title").arg(accessible->role()).arg(name);
    }
    // Reports a shared name once, at its second use: three buttons named "Remove" count 1, 2, 3
    // and add one entry. The role is part of the key, so a button and a check box may share a
    // name.
    if (++names[{accessible->role(), name}] == 2) {
      ambiguous << QString("%1: '%2' names more than one").arg(accessible->role()).arg(name);
    }
  }
  for (int i = 0; i < accessible->childCount(); ++i) collectNames(accessible->child(i), names, ambiguous);
}

// Shown interactive elements a screen reader cannot tell apart: two of one role with one name,
// or a button or picker named only after the group it stands in.
QStringList ambiguousIn(QWidget& widget) {
  // One count for the whole widget, so equal names clash even when they stand in different groups.
  std::map<std::pair<int, QString>, int> names;
  QStringList ambiguous;
  collectNames(QAccessible::queryAccessibleInterface(&widget), names, ambiguous);
  return ambiguous;
}

class AccessibleNamesTest : public ::testing::Test, public testing::MainWindowFixture {};

TEST_F(AccessibleNamesTest, MainWindowWithASession) {
  RootView root(*model);
  root.resize(1100, 700);
  root.show();
  // Added after the window is shown, so the walk covers what the window puts up for a new session.
  addSession("router");
  settle();
  // The second walk only builds the message, and GoogleTest evaluates it only when the comparison
  // fails.
  EXPECT_EQ(unnamedIn(root), QStringList()) << unnamedIn(root).join("\n").toStdString();
}

TEST_F(AccessibleNamesTest, HostEditor) {
  HostEditorView editor(*model, HostDraft::empty());
  editor.show();
  settle();
  EXPECT_EQ(unnamedIn(editor), QStringList()) << unnamedIn(editor).join("\n").toStdString();
  EXPECT_EQ(ambiguousIn(editor), QStringList()) << ambiguousIn(editor).join("\n").toStdString();
  // The lists of the route are named for what they hold.
  for (const char* list : {"jumpHosts", "forwardRules"}) {
    // A list is not among the interactive roles, so the walks above would not notice a missing
    // name. It is found by its object name instead.
    auto* widget = editor.findChild<QWidget*>(list);
    ASSERT_NE(widget, nullptr) << list;
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).isEmpty()) << list;
  }
}

// The browser connected to a real server, its toolbar and file list showing.
TEST_F(AccessibleNamesTest, SFTPBrowser) {
  CVL_REQUIRE_SSHD();
  using namespace cvl::testing;
  SshdServer server(withConfig({"Subsystem sftp internal-sftp"}));
  LibSSH2Transport transport;
  SFTPBrowserStore store;
  auto* browser = store.open(UUID(), [&] {
    auto connector = [&](std::stop_token) {
      auto session = transport.connect(endpointOf(server), passwordOf(server), acceptAll);
      return SFTPConnection{session->openSFTP(), session};
    };
    return std::make_unique<SFTPBrowserModel>(UUID(), UUID(), "web-01", connector);
  });
  // Being connected is not enough, since the listing may still be loading and the rows would then
  // be missing from the walk.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return browser->phase().is(SFTPBrowserModel::Phase::Simple::connected) && !browser->isLoading(); },
      60000));
  SFTPBrowserView view(store, *browser);
  view.resize(900, 640);
  view.show();
  settle();
  EXPECT_EQ(unnamedIn(view), QStringList()) << unnamedIn(view).join("\n").toStdString();
  EXPECT_EQ(ambiguousIn(view), QStringList()) << ambiguousIn(view).join("\n").toStdString();
  // Checked on its own because a table's role is not one the collectors look at.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view.fileList()->table())->text(QAccessible::Name), "Files");
  // The connector refers to the server and transport by reference, so the browser is closed while
  // both still exist.
  browser->close();
}

// With the sections the application adds: Sync, Session Logs and AI, the assistant on so that
// its rows show.
TEST_F(AccessibleNamesTest, Settings) {
  AICommandController ai(std::make_shared<InMemoryStore>(), AICommandController::defaultProviderFactory());
  // Sets the consent along with the switch, for the very provider that is selected, in place of
  // answering the alert.
  ai.update([](AISettings& settings) {
    settings.enabled = true;
    settings.consentedProvider = settings.provider;
  });
  AppModelAI assistant(*model, ai);
  auto logs = SessionLogController::makeTemporary();
  SettingsView settings(*model);
  settings.addSection(SettingsView::Slot::sync, new SyncSettingsSection(model->syncScreens()));
  settings.addSection(SettingsView::Slot::sessionLogs, new SessionLogSettingsSection(*logs));
  settings.addSection(SettingsView::Slot::assistant, new AISettingsSection(assistant));
  settings.resize(800, 3200);
  settings.show();
  settle();
  EXPECT_EQ(unnamedIn(settings), QStringList()) << unnamedIn(settings).join("\n").toStdString();
}

// Built on the sync world instead of the main window fixture, so its test makes the model itself.
class AccessibleNamesSyncTest : public testing::SyncViewsWorld {};

// The Sync section once sync is on, with the rows it shows then, in Settings as the application
// places it.
TEST_F(AccessibleNamesSyncTest, SyncSectionTurnedOn) {
  makeModel();
  SettingsView settings(*model);
  auto* section = new SyncSettingsSection(model->syncScreens());
  settings.addSection(SettingsView::Slot::sync, section);
  settings.resize(800, 3200);
  settings.show();
  // Sync is turned on with the window already showing, so the walk sees rows that appear later. A
  // fatal failure inside a helper returns only from the helper, and the wrapper makes it end the
  // test too.
  ASSERT_NO_FATAL_FAILURE(turnOn());
  testing::MainWindowFixture::settle();
  // Walks the section alone, so an unnamed element elsewhere in Settings does not fail this test.
  EXPECT_EQ(unnamedIn(*section), QStringList()) << unnamedIn(*section).join("\n").toStdString();
}

TEST_F(AccessibleNamesTest, KeyboardShortcuts) {
  // A changed shortcut brings its marker into the walk and gives the row below a known shortcut to
  // describe.
  ASSERT_FALSE(model->navigation().setShortcut(KeyShortcut::verbatim("j", {KeyShortcut::Modifier::command}),
                                               AppAction::quickConnect, false));
  KeyboardShortcutsView shortcuts(*model);
  shortcuts.resize(600, 900);
  shortcuts.show();
  settle();
  EXPECT_EQ(unnamedIn(shortcuts), QStringList()) << unnamedIn(shortcuts).join("\n").toStdString();
  // A row reads its command by name and its shortcut as the description.
  auto* row = QAccessible::queryAccessibleInterface(shortcuts.row(AppAction::quickConnect));
  EXPECT_EQ(row->text(QAccessible::Name).toStdString(), "Quick Connect");
  // Compared with the shortcut label's own text, so the check does not depend on how the keys are
  // written.
  EXPECT_EQ(row->text(QAccessible::Description), shortcuts.shortcutText(AppAction::quickConnect)->text());
}

TEST_F(AccessibleNamesTest, LockScreenWithAPIN) {
  auto secrets = std::make_shared<InMemorySecretStore>();
  PINVault vault(secrets, 10);
  // Stored before the lock is made over the same vault.
  vault.setPIN("246802");
  AppSettings settings;
  settings.appLockEnabled = true;
  settings.pinEnabled = true;
  // The device authenticator is unavailable here, which leaves the PIN as the way to unlock.
  AppLock lock(vault, std::make_shared<testing::FixedAuthenticator>(false, DeviceAuthResult::unavailable()),
               settings);
  LockScreen::install(lock);
  RootView root(*model);
  root.resize(900, 600);
  root.setLock(&lock);
  root.show();
  // The lock may learn of the PIN only after some turns of the event loop, so the cover is not
  // examined until it has.
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.pinAvailable(); }, 30000));
  settle();
  QWidget* cover = LockCover::coverOf(&root);
  // The next line dereferences the cover, so the test has to stop here if there is none.
  ASSERT_TRUE(cover);
  EXPECT_EQ(unnamedIn(*cover), QStringList()) << unnamedIn(*cover).join("\n").toStdString();
}

}  // namespace
}  // namespace cvl
