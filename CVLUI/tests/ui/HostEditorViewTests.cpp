/*
 * Drives the host, group and port forward editors through their widgets and checks what they show,
 * refuse and store. A test builds an editor over the fixture's model from a draft, either empty or
 * made from a record, changes fields, then saves. A host save reports through a callback, so it
 * goes through a helper that waits for the answer; group and forward saves return theirs directly.
 * Stored results are read back from the database, not from the editor that wrote them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>

#include "CVLUI/Hosts/GroupEditorView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Hosts/HostPickers.h"
#include "CVLUI/tests/support/HostViewFixture.h"
#include "CVLUI/tests/support/WaitForDone.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"

namespace cvl {
namespace {

// gtest builds a new instance of this class for each test, so the inherited model and secrets are
// not carried from one test to the next.
class HostEditorViewTest : public ::testing::Test, public testing::HostViewFixture {
 protected:
  // Replaces the text as a user would, so the field reports each edit.
  static void type(QLineEdit* field, const QString& text) {
    // QLineEdit emits textEdited for keystrokes but not for setText, hence the simulated keys.
    // Select all and Backspace remove the old text first, so an empty `text` just clears the
    // field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }
  void chooseKind(HostEditorView& editor, const QString& raw) {
    auto* picker = editor.kindPicker();
    // Looked up by the raw kind kept as item data, not by the visible label. A kind the picker
    // lacks gives index -1, which deselects instead of failing here.
    picker->setCurrentIndex(picker->findData(raw));
  }
  // Reads the table itself, not the model's library, so it shows what was really written.
  std::vector<SSHHost> hosts() const { return model->database().fetchRecords<SSHHost>(); }
  // False means that the save was refused or failed; the editor's error() then holds the message
  // the tests compare.
  static bool saveEditor(HostEditorView& editor) {
    return testing::waitForDone([&](auto done) { editor.saveHost(std::move(done)); });
  }
};

TEST_F(HostEditorViewTest, EachKindShowsItsSectionsValidatesAndSaves) {
  // One row per connection kind. `sections` is compared in order, so it fixes the layout as well
  // as the set; `fill` enters a valid value after a bad one has been refused with `firstError`.
  struct Case {
    QString kind;
    QStringList sections;
    std::function<void(HostEditorView&)> fill;
    QString firstError;
    std::string storedAddress;
  };
  const QStringList ssh = {"Connection Type", "Connection", "Authentication", "Tags", "Security", "Start-up",
                           "Environment", "Jump Hosts and Proxy", "Port Forwarding", "Appearance", "Notes"};
  const std::vector<Case> cases = {
      {"ssh", ssh, [](HostEditorView& e) { type(e.addressField(), "web.example"); }, "The address must not contain spaces.",
       "web.example"},
      {"mosh", QStringList{"Connection Type", "Connection", "Mosh", "Authentication", "Tags", "Security", "Start-up",
                           "Environment", "Jump Hosts and Proxy", "Port Forwarding", "Appearance", "Notes"},
       [](HostEditorView& e) { type(e.addressField(), "mosh.example"); }, "The address must not contain spaces.",
       "mosh.example"},
      {"telnet", QStringList{"Connection Type", "Connection", "Tags", "Appearance", "Notes"},
       [](HostEditorView& e) { type(e.addressField(), "router"); }, "The address must not contain spaces.", "router"},
      {"local", QStringList{"Connection Type", "Connection", "Local Terminal", "Tags", "Environment", "Appearance", "Notes"},
       [](HostEditorView& e) { type(e.shellField(), "/bin/sh"); },
       "The shell must be a full path, such as /bin/zsh, or empty for your login shell.", "/bin/sh"},
  };
  for (const auto& c : cases) {
    HostEditorView editor(*model, HostDraft::empty());
    editor.show();
    chooseKind(editor, c.kind);
    EXPECT_EQ(editor.visibleSections(), c.sections) << c.kind.toStdString();
    // A local terminal can be saved at once, because an empty shell stands for the login shell.
    // The other kinds here still lack an address, so their button is off.
    EXPECT_EQ(editor.actionButton()->isEnabled(), c.kind == "local") << c.kind.toStdString();
    // A value the save must refuse: "sh" is not a full path, and "two words" contains a space.
    type(c.kind == "local" ? editor.shellField() : editor.addressField(),
         c.kind == "local" ? "sh" : "two words");
    EXPECT_FALSE(saveEditor(editor));
    EXPECT_EQ(editor.error(), c.firstError) << c.kind.toStdString();
    // The same editor goes on after the refusal, so a failed save must leave it able to save
    // corrected input.
    c.fill(editor);
    // The draft's id is dereferenced next, so a failed save has to end the test here. An ASSERT
    // leaves the whole test, not just this round of the loop.
    ASSERT_TRUE(saveEditor(editor)) << editor.error().value_or("").toStdString();
    const auto stored = model->database().fetchRecord<SSHHost>(*editor.draft().id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->connectionKind, c.kind.toStdString());
    EXPECT_EQ(stored->address, c.storedAddress);
  }
}

TEST_F(HostEditorViewTest, AFullDiskSaysSoAndKeepsTheDraft) {
  HostEditorView editor(*model, HostDraft::empty());
  editor.show();
  type(editor.addressField(), "full.example");
  // Notes that need pages of their own, in a database that may not grow.
  editor.notesField()->setPlainText(QString(200000, 'n'));
  // SQLite does not lower this limit below the current size of the database: the existing pages
  // stay usable, but no page can be added. The limit belongs to a connection, so it is set on the
  // writer.
  model->database().writer().write([](Database& db) { db.execute("PRAGMA max_page_count = 1"); });
  EXPECT_FALSE(saveEditor(editor));
  EXPECT_EQ(editor.error(), "The disk is full. Free some space and save again.");
  // The failure must cost the user nothing typed and must leave no half-written host behind.
  EXPECT_EQ(editor.addressField()->text(), "full.example");
  EXPECT_TRUE(hosts().empty());
}

// A TPM key stays on the computer that made it and its record never comes here: the host's key
// is named for where it is, and kept when the host is saved.
TEST_F(HostEditorViewTest, AKeyOnAnotherComputerIsSaidAndKept) {
  SSHHost record;
  record.label = "desk";
  record.address = "desk.example";
  // An id that matches no stored key, which is how a key held elsewhere looks from here.
  record.keyID = UUID();
  const auto host = save(record);
  HostEditorView editor(*model, HostDraft(host));
  editor.show();
  EXPECT_EQ(editor.keyPicker()->currentText(), "A key on another computer");
  // isVisibleTo tells whether the note would show along with the editor, whatever the state of the
  // window itself.
  EXPECT_TRUE(editor.keyElsewhereNote()->isVisibleTo(&editor));
  ASSERT_TRUE(saveEditor(editor)) << editor.error().value_or("").toStdString();
  // Saving an otherwise untouched draft must not replace the unresolved key id with "None".
  EXPECT_EQ(model->database().fetchRecord<SSHHost>(host.id)->keyID, record.keyID);

  // The counterpart: a host with no key id at all shows "None" and no note, so the two cases stay
  // distinct.
  HostEditorView plain(*model, HostDraft::empty());
  plain.show();
  EXPECT_EQ(plain.keyPicker()->currentText(), "None");
  EXPECT_FALSE(plain.keyElsewhereNote()->isVisibleTo(&plain));
}

TEST_F(HostEditorViewTest, AStoredHostChoosesItsRecordingAtOnce) {
  const auto logs = SessionLogController::makeTemporary();
  // The model gets a plain pointer while `logs` keeps ownership, so the pointer is cleared at the
  // end of the test, before `logs` is destroyed.
  model->services.sessionLogs = logs.get();
  auto& preferences = logs->preferences();
  HostEditorView fresh(*model, HostDraft::empty());
  EXPECT_EQ(fresh.section("Session log"), nullptr) << "a host not yet saved has no recording choice";

  SSHHost record;
  record.label = "db";
  record.address = "db.example";
  // The recording choice is looked up by host id, so the host is stored before its editor is
  // built.
  const auto host = save(record);
  HostEditorView editor(*model, HostDraft(host));
  editor.show();
  EXPECT_EQ(editor.visibleSections(),
            (QStringList{"Connection Type", "Connection", "Authentication", "Tags", "Security", "Start-up",
                         "Environment", "Session log", "Jump Hosts and Proxy", "Port Forwarding", "Appearance",
                         "Notes"}));
  // Titled like every other section.
  EXPECT_EQ(editor.section("Session log")->title(), "Session log");
  auto* choice = editor.section("Session log")->findChild<QComboBox*>();
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->itemText(0), "Default (off)");
  // Changed while the editor is open: the text of the first entry has to follow the preference
  // without the editor being rebuilt.
  preferences.setRecordByDefault(true);
  EXPECT_EQ(choice->itemText(0), "Default (on)");
  // setCurrentIndex alone does not emit activated, which QComboBox keeps for choices made by the
  // user, so the signal is emitted by hand. Index 2 is the entry for never recording.
  choice->setCurrentIndex(2);
  emit choice->activated(2);
  EXPECT_EQ(preferences.choice(host.id), SessionLogPreferences::HostChoice::never);
  // The choice is written when it is picked and is not part of the draft, so closing without a
  // save does not undo it.
  editor.reject();
  EXPECT_EQ(preferences.choice(host.id), SessionLogPreferences::HostChoice::never) << "stored without Save";

  chooseKind(editor, "telnet");
  EXPECT_FALSE(editor.visibleSections().contains("Session log"));
  model->services.sessionLogs = nullptr;
}

TEST_F(HostEditorViewTest, SerialNeedsADeviceAndLocalRefusesLoaderVariables) {
  HostEditorView serial(*model, HostDraft::empty());
  serial.show();
  chooseKind(serial, "serial");
  // The first entry of the device picker is a prompt and not a device, so a new serial host cannot
  // be saved yet.
  EXPECT_FALSE(serial.actionButton()->isEnabled());
  EXPECT_EQ(serial.devicePicker()->itemText(0), "Choose…");

  HostEditorView local(*model, HostDraft::empty());
  local.show();
  chooseKind(local, "local");
  local.addEnvironmentRow();
  // Rows are found by object name. One row was added to an empty draft, so exactly one name field
  // must exist before index 0 is used.
  auto fields = local.findChildren<QLineEdit*>("variableName");
  ASSERT_EQ(fields.size(), 1);
  type(fields[0], "LD_PRELOAD");
  type(local.findChildren<QLineEdit*>("variableValue")[0], "/tmp/evil.so");
  // The variable can be typed into the row; the refusal comes at the save, and no host is stored.
  EXPECT_FALSE(saveEditor(local));
  EXPECT_EQ(local.error(),
            "\"LD_PRELOAD\" cannot be set for a local shell: it would let the shell run other programs.");
  EXPECT_TRUE(hosts().empty());
}

// The Telnet warning and the serial line note stay orange and reach 4.5:1 on the form's grey, in
// a light and in a dark desktop palette.
TEST_F(HostEditorViewTest, OrangeNotesAreReadableOnTheFormInLightAndDarkPalettes) {
  // The palette is shared by the whole application, so the old one is kept and put back at the end
  // for the tests that follow.
  const QPalette before = QApplication::palette();
  QPalette dark = before;
  dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
  dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
  // Relative luminance: each sRGB channel is made linear, then weighted, giving 0 for black and 1
  // for white.
  const auto luminance = [](const QColor& color) {
    const auto channel = [](double c) {
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
  };
  // Larger over smaller, so the order of the arguments does not matter. White on black gives 1.05
  // / 0.05 = 21. The dark form, #353535, has a luminance near 0.036, so ink on it needs about 0.34
  // to reach 4.5.
  const auto ratio = [&](const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  for (const auto& [name, palette] :
       {std::pair{"light", QApplication::style()->standardPalette()}, std::pair{"dark", dark}}) {
    SCOPED_TRACE(name);
    QApplication::setPalette(palette);
    HostEditorView editor(*model, HostDraft::empty());
    editor.show();
    chooseKind(editor, "telnet");
    ASSERT_TRUE(editor.kindNote()->isVisible());
    // A hidden note has no pixels to sample, so it is judged by its palette colours alone; a
    // visible one is also measured against what is painted.
    for (QLabel* note : {editor.kindNote(), editor.serialChangeNote()}) {
      SCOPED_TRACE(note->objectName().toStdString());
      // Read through the label's own foreground role, because the role is what changes between an
      // orange note and a secondary one.
      const QColor ink = note->palette().color(note->foregroundRole());
      const QColor form = editor.palette().color(QPalette::Window);
      EXPECT_GE(ratio(ink, form), 4.5) << ink.name().toStdString() << " on " << form.name().toStdString();
      if (note->isVisible()) {
        // What the sheet paints behind the note: the colour most of the note's pixels have.
        const QImage painted = editor.grab(QRect(note->mapTo(&editor, QPoint()), note->size())).toImage();
        // Background pixels outnumber those of the letters and their smoothed edges, so the most
        // frequent colour is the one behind the text. This catches a style that paints something
        // other than the Window colour.
        std::map<QRgb, int> counts;
        for (int y = 0; y < painted.height(); ++y) {
          for (int x = 0; x < painted.width(); ++x) ++counts[painted.pixel(x, y)];
        }
        const QColor behind(
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
                ->first);
        EXPECT_GE(ratio(ink, behind), 4.5) << ink.name().toStdString() << " on " << behind.name().toStdString();
      }
      // Hues run from 0 for red to 60 for yellow, so 20 to 45 is orange. A grey has hue -1 and
      // fails the lower bound too.
      EXPECT_GE(ink.hsvHue(), 20) << ink.name().toStdString();
      EXPECT_LE(ink.hsvHue(), 45) << ink.name().toStdString();
    }
    saveScreenshot(editor, QString("host-editor-telnet-%1").arg(name));
    // Changing the kind in the same editor must also take the orange off again.
    chooseKind(editor, "ssh");
    EXPECT_EQ(editor.kindNote()->foregroundRole(), QPalette::PlaceholderText) << "other notes are secondary";
  }
  QApplication::setPalette(before);
}

TEST_F(HostEditorViewTest, TheLocalTerminalSectionClaimsNoSandboxThatIsNotThere) {
  // A variable of another platform's sandbox, set in the environment by chance.
  ::setenv("APP_SANDBOX_CONTAINER_ID", "stray", 1);
  // The variable is set just while the editor is constructed and removed before the checks, so it
  // does not reach later tests.
  HostEditorView local(*model, HostDraft::empty());
  ::unsetenv("APP_SANDBOX_CONTAINER_ID");
  local.show();
  chooseKind(local, "local");
  // findChildren returns hidden labels as well, so text waiting to be shown is covered too.
  for (const auto* label : local.findChildren<QLabel*>())
    EXPECT_FALSE(label->text().contains("Sandbox")) << label->text().toStdString();
}

// A new host and a new forward open with the caret in their first text field, ahead of the
// pickers above it, so what is typed first lands where the caret shows.
TEST_F(HostEditorViewTest, ANewHostAndANewForwardStartTypingInTheirFirstTextField) {
  HostEditorView editor(*model, HostDraft::empty());
  editor.show();
  editor.activateWindow();
  // Keyboard focus needs an active window. Without one QApplication::focusWidget() can be null,
  // and the key clicks below are sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  EXPECT_EQ(editor.focusWidget(), editor.labelField());
  QTest::keyClicks(QApplication::focusWidget(), "web");
  EXPECT_EQ(editor.labelField()->text(), "web");

  // The callback discards the rule, since this test looks only at the focus.
  PortForwardEditorView forward(PortForwardDraft(PortForwardKind::local), std::nullopt,
                                [](PortForwardRule) {});
  forward.show();
  forward.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&forward));
  auto* label = forward.findChild<QLineEdit*>("forwardLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(forward.focusWidget(), label);
}

TEST_F(HostEditorViewTest, CancelSavesNothingAndTagsAreCreatedOnce) {
  Tag existing;
  existing.name = "Prod";
  existing = save(existing);
  HostEditorView editor(*model, HostDraft::empty());
  editor.show();
  type(editor.addressField(), "web.example");
  EXPECT_FALSE(editor.addTagButton()->isEnabled());
  // "  prod " is trimmed and matched without regard to case, so both rounds find the stored
  // "Prod". The draft then holds its id once, and no second tag is made.
  for (int round = 0; round < 2; ++round) {
    type(editor.newTagField(), "  prod ");
    editor.addTag();
  }
  EXPECT_EQ(editor.draft().tagIDs, std::vector<UUID>{existing.id});
  type(editor.newTagField(), "fresh");
  editor.addTag();
  settle();
  // Two tags in the table: "Prod" from the start and "fresh", which matched nothing and was
  // created.
  EXPECT_EQ(model->database().fetchRecords<Tag>().size(), 2u);
  EXPECT_EQ(editor.draft().tagIDs.size(), 2u);
  // Return in the field adds the tag; the editor stays open and saves nothing.
  type(editor.newTagField(), "typed");
  // Return in a dialog normally presses the default button, which here would save the host. The
  // button is checked before settle(), while a save just started would still have it disabled.
  QTest::keyClick(editor.newTagField(), Qt::Key_Return);
  EXPECT_TRUE(editor.actionButton()->isEnabled()) << "Return started the save";
  settle();
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.draft().tagIDs.size(), 3u);
  EXPECT_TRUE(editor.newTagField()->text().isEmpty());
  // The address was valid all along, so an empty table shows that no save ran, not that one was
  // refused.
  EXPECT_TRUE(hosts().empty());
  editor.cancelButton()->click();
  EXPECT_TRUE(hosts().empty());
}

TEST_F(HostEditorViewTest, EditingAHostWithPasswordsForwardsAndScreenshot) {
  HostGroup group;
  group.name = "Production";
  group.username = "ops";
  group.port = 2200;
  group = save(group);
  // The draft leaves user name and port empty, so the second editor can show the group's values in
  // their place.
  auto draft = HostDraft::empty(group.id);
  draft.address = "web.example";
  draft.newPassword = "first";
  PortForwardDraft forward(PortForwardKind::local);
  forward.bindPort = "8080";
  forward.destinationHost = "localhost";
  forward.destinationPort = "80";
  // Rules go through makeRule, which turns the text of the form's fields into a stored forward.
  draft.route.forwards = {forward.makeRule(UUID(), std::nullopt)};
  {
    HostEditorView creator(*model, draft);
    ASSERT_TRUE(saveEditor(creator));
  }
  settle();
  const auto stored = hosts().at(0);
  // The "Saved" placeholder and the removal of the secret below both depend on this reference.
  ASSERT_TRUE(stored.passwordSecretRef);

  HostEditorView editor(*model, HostDraft(stored));
  editor.resize(560, 900);
  editor.show();
  settle();
  EXPECT_EQ(editor.windowTitle(), "Edit Host");
  // Inherited values appear as placeholders and not as text, so they are shown without becoming
  // the host's own.
  EXPECT_EQ(editor.usernameField()->placeholderText(), "ops");
  EXPECT_EQ(editor.portField()->placeholderText(), "2200");
  EXPECT_EQ(editor.passwordField()->placeholderText(), "Saved");
  EXPECT_FALSE(editor.forgetPasswordToggle()->isHidden());
  EXPECT_EQ(editor.forwardList()->count(), 1);
  // A typed password replaces the saved one, so the offer to forget it disappears, and it returns
  // once the field is empty again.
  type(editor.passwordField(), "x");
  EXPECT_TRUE(editor.forgetPasswordToggle()->isHidden());
  type(editor.passwordField(), "");
  EXPECT_FALSE(editor.forgetPasswordToggle()->isHidden());
  editor.forgetPasswordToggle()->setChecked(true);
  EXPECT_EQ(editor.passwordField()->placeholderText(), "Ask when connecting");

  // With no index given the editor adds a forward instead of changing the first one, so the list
  // grows from 1 to 2.
  editor.editForward(std::nullopt, PortForwardKind::dynamic);
  ASSERT_TRUE(editor.forwardEditor());
  auto* bind = editor.forwardEditor()->findChild<QLineEdit*>("forwardBindAddress");
  type(bind, "0.0.0.0");
  EXPECT_FALSE(editor.forwardEditor()->exposureWarning()->isHidden());
  // 99999 is above the highest port, 65535, so the rule is refused and its editor stays open for
  // the correction to 1080.
  type(editor.forwardEditor()->findChild<QLineEdit*>("forwardBindPort"), "99999");
  EXPECT_FALSE(editor.forwardEditor()->saveRule());
  type(editor.forwardEditor()->findChild<QLineEdit*>("forwardBindPort"), "1080");
  EXPECT_TRUE(editor.forwardEditor()->saveRule());
  EXPECT_EQ(editor.forwardList()->count(), 2);
  const auto path = saveScreenshot(editor, "host-editor");
  EXPECT_FALSE(QImage(path).isNull());

  // Ticking the toggle changed only the form. This save drops the reference and the secret itself,
  // writes both forwards, and updates the same host, so the table still holds one.
  ASSERT_TRUE(saveEditor(editor));
  const auto after = model->database().fetchRecord<SSHHost>(stored.id);
  EXPECT_FALSE(after->passwordSecretRef);
  EXPECT_EQ(secrets->count(), 0u);
  EXPECT_EQ(model->database().portForwardRules(stored.id).size(), 2u);
  EXPECT_EQ(hosts().size(), 1u);
}

TEST_F(HostEditorViewTest, GroupEditorRefusesCyclesAndShowsInheritedValues) {
  HostGroup parent;
  parent.name = "parent";
  parent.username = "ops";
  parent = save(parent);
  HostGroup child;
  child.name = "child";
  child.parentID = parent.id;
  child = save(child);

  // Placing a group in itself or below its own child would close a loop, so both are left out and
  // only "None" remains.
  GroupEditorView editParent(*model, GroupDraft(parent));
  QStringList offered;
  for (int index = 0; index < editParent.parentPicker()->count(); ++index)
    offered << editParent.parentPicker()->itemText(index);
  EXPECT_EQ(offered, (QStringList{"None"})) << "neither the group nor its subgroup is offered";

  GroupEditorView creator(*model, GroupDraft::empty(parent.id));
  EXPECT_EQ(creator.windowTitle(), "New Group");
  // The parent supplies the user name but sets no port, so the port falls back to 22.
  EXPECT_EQ(creator.usernameField()->placeholderText(), "ops");
  EXPECT_EQ(creator.portField()->placeholderText(), "22");
  EXPECT_FALSE(creator.actionButton()->isEnabled());
  // A line field cannot take a line break from the keyboard; a paste can bring one.
  emit creator.nameField()->textEdited("\n");
  // The button only needs some text, and a line break counts as text. The save trims the name,
  // finds it empty and refuses it.
  EXPECT_TRUE(creator.actionButton()->isEnabled());
  EXPECT_FALSE(creator.saveGroup());
  EXPECT_EQ(creator.error(), "Enter a name.");
  type(creator.nameField(), "grandchild");
  type(creator.portField(), "70000");
  EXPECT_FALSE(creator.saveGroup());
  EXPECT_EQ(creator.error(), "The port must be a number from 1 to 65535.");
  // An empty port is valid and means that the value is inherited, so clearing the field resolves
  // the error.
  type(creator.portField(), "");
  EXPECT_TRUE(creator.saveGroup());
  settle();
  // The parent, the child and the new grandchild; the two refused saves added nothing.
  EXPECT_EQ(model->database().fetchRecords<HostGroup>().size(), 3u);

  HostGroup other;
  other.name = "other";
  other = save(other);
  // When this editor is built the move is legal, as `other` is still a group at the top level.
  GroupDraft reparent(parent);
  reparent.parentID = other.id;
  GroupEditorView cyclic(*model, reparent);
  // Another writer puts `other` below `child`; the model has not seen it yet.
  other.parentID = child.id;
  // Written straight to the database, so the model's library is out of date. Saving the draft
  // would now close the loop parent, other, child, parent, and only a check against the stored
  // groups can see it.
  model->database().saveRecord(other, Date::clock::now());
  EXPECT_FALSE(cyclic.saveGroup());
  EXPECT_EQ(cyclic.error(), "A group cannot be placed inside itself.");
}

}  // namespace
}  // namespace cvl
