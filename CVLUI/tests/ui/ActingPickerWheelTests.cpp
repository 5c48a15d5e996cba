/*
 * Checks that turning the mouse wheel over a combo box whose change triggers work leaves
 * everything as it was. One helper sends synthetic wheel events straight to the picker, first
 * unfocused and then focused, and the tests then look for side effects in the host draft or the
 * sync choice. The group editor test sends no wheel events and checks only which hosts its picker
 * lists.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <QWheelEvent>

#include "CVLUI/Hosts/GroupEditorView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUI/tests/support/HostViewFixture.h"
#include "CVLUI/tests/ui/SyncViewsWorld.h"

// Pickers whose change does something (adds, runs, removes) never act on a wheel turned over them.
namespace cvl {
namespace {

// Each event carries an angle delta of -120, one downward notch, which in a plain QComboBox
// selects the next entry. sendEvent delivers it synchronously, so its direct effects are in place
// on return.
void turnWheelOver(QWidget* widget, int steps) {
  for (int step = 0; step < steps; ++step) {
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
  }
}

// The wheel over the picker, first without and then with the keyboard focus on it.
void wheelUnfocusedAndFocused(QWidget& window, QComboBox* picker) {
  window.show();
  // hasFocus() is true only inside the active window, so the window must be active before the
  // focused half can run.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  turnWheelOver(picker, 3);
  picker->setFocus();
  ASSERT_TRUE(picker->hasFocus());
  turnWheelOver(picker, 3);
}

class ActingPickerWheelTest : public ::testing::Test, public testing::HostViewFixture {
 protected:
  SSHHost host(const std::string& label, const std::string& kind) {
    SSHHost record;
    record.label = label;
    // A serial host gets a device path, the other kinds a name such as "bastion.example".
    record.address = kind == "serial" ? "/dev/ttyS0" : label + ".example";
    record.connectionKind = kind;
    return save(record);
  }
};

TEST_F(ActingPickerWheelTest, TheWheelOverAddJumpHostAddsNothingAndOnlySSHHostsAreOffered) {
  const auto bastion = host("bastion", "ssh");
  host("router", "telnet");
  host("console", "serial");
  host("roaming", "mosh");
  HostEditorView editor(*model, HostDraft::empty());
  auto* picker = editor.findChild<QComboBox*>("addJumpHost");
  ASSERT_NE(picker, nullptr);
  QStringList offered;
  for (int i = 0; i < picker->count(); ++i) offered << picker->itemText(i);
  // Entry 0 is the picker's own caption. Of the four hosts only the ssh one follows it.
  EXPECT_EQ(offered, (QStringList{"Add Jump Host…", "bastion"}));

  wheelUnfocusedAndFocused(editor, picker);
  EXPECT_TRUE(editor.draft().route.jumpHostIDs.empty());
  EXPECT_EQ(editor.findChild<QListWidget*>("jumpHosts")->count(), 0);

  // A click still adds.
  picker->setCurrentIndex(1);
  // setCurrentIndex alone does not emit activated, which Qt reserves for user choices, so the
  // signal is sent by hand.
  emit picker->activated(1);
  EXPECT_EQ(editor.draft().route.jumpHostIDs, std::vector<UUID>{bastion.id});
}

TEST_F(ActingPickerWheelTest, TheGroupJumpHostListsSSHHostsAndKeepsTheChosenOne) {
  host("bastion", "ssh");
  const auto router = host("router", "telnet");
  host("console", "serial");
  HostGroup group;
  group.name = "Lab";
  // The chosen host is a telnet one, which the ssh filter alone would drop. It must stay listed,
  // or opening the editor would lose the group's setting.
  group.jumpHostID = router.id;
  group = save(group);
  GroupEditorView editor(*model, GroupDraft(group));
  auto* picker = editor.jumpHostPicker();
  QStringList offered;
  // Starts at 1 to leave out the first entry, which is not one of the hosts.
  for (int i = 1; i < picker->count(); ++i) offered << picker->itemText(i);
  EXPECT_EQ(offered, (QStringList{"bastion", "router"}));
  EXPECT_EQ(picker->currentText(), "router");
}

class ActingSyncPickerWheelTest : public testing::SyncViewsWorld {};

TEST_F(ActingSyncPickerWheelTest, TheWheelOverTheSyncProviderStartsNothing) {
  makeModel();
  SyncSettingsSection section(model->syncScreens());
  int asked = 0;
  // Stands in for the folder dialog: it counts the requests and returns no folder.
  section.chooseFolder = [&](const QString&) {
    ++asked;
    return std::optional<QString>();
  };
  wheelUnfocusedAndFocused(section, section.picker());
  // Lets queued work run first, so a delayed folder request would be counted too.
  testing::MainWindowFixture::settle();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(sync().choice(), SyncProviderChoice::off);
}

}  // namespace
}  // namespace cvl
