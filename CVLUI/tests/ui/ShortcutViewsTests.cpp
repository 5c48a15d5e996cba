/*
 * Drives the shortcut editor and the shortcut list against the fixture's main window model, by key
 * presses, clicks and direct calls. Both views write into the model's NavigationState, so the
 * tests act on a widget and then read the result back from that state, or change the state and
 * read the widgets. What is stored there are departures from the defaults, which is why a full
 * reset leaves it empty while the actions keep their default shortcuts. While an editor is open,
 * the state also carries a flag that a shortcut is being recorded, and each way of closing checked
 * here has to clear it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "CVLUI/Commands/KeyboardShortcutsView.h"
#include "CVLUI/Commands/ShortcutEditorView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using M = KeyShortcut::Modifier;

class ShortcutEditorTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  // The caller owns the editor, which works on the fixture's model, so it must be gone before the
  // fixture is. Tests keep it in a local for that reason.
  std::unique_ptr<ShortcutEditorView> open(AppAction action) {
    auto editor = std::make_unique<ShortcutEditorView>(*model, action);
    editor->show();
    return editor;
  }
  NavigationState& navigation() { return model->navigation(); }
};

TEST_F(ShortcutEditorTest, StartsFromTheStoredShortcut) {
  auto close = open(AppAction::closeSession);
  EXPECT_EQ(close->recorder()->label()->text(), "Press a shortcut");
  EXPECT_TRUE(close->keyField()->text().isEmpty());
  EXPECT_FALSE(close->problemLabel()->isVisibleTo(close.get()));
  EXPECT_FALSE(close->saveButton()->isEnabled());
  EXPECT_FALSE(close->removeButton()->isEnabled());
  EXPECT_FALSE(close->restoreButton()->isEnabled());
  // This action has no default, so the button names "None" and stays disabled: stored and default
  // are equal.
  EXPECT_EQ(close->restoreButton()->text(), "Restore Default (None)");
  // Opening the editor raises the flag before any key is pressed, and rejecting it has to lower it
  // again.
  EXPECT_TRUE(navigation().isRecordingShortcut());
  close->reject();
  EXPECT_FALSE(navigation().isRecordingShortcut());

  auto palette = open(AppAction::commandPalette);
  EXPECT_EQ(palette->recorder()->label()->text(), "Ctrl+Shift+K");
  EXPECT_EQ(palette->keyField()->text(), "K");
  EXPECT_TRUE(palette->modifierToggle(M::command)->isChecked());
  // M::command alone is shown as Ctrl+Shift here, so the Shift in "Ctrl+Shift+K" belongs to it and
  // the separate shift toggle stays off.
  EXPECT_FALSE(palette->modifierToggle(M::shift)->isChecked());
  EXPECT_TRUE(palette->removeButton()->isEnabled());
  EXPECT_EQ(palette->restoreButton()->text(), "Restore Default (Ctrl+Shift+K)");
  EXPECT_FALSE(palette->restoreButton()->isEnabled());
  settle();
  saveScreenshot(*palette, "shortcut-editor-palette");
}

TEST_F(ShortcutEditorTest, RecordsAndRejects) {
  auto editor = open(AppAction::closeSession);
  editor->recorder()->setFocus();
  // The problem and canSave are separate columns because a conflict warns but can still be saved,
  // while a missing modifier or a reserved shortcut blocks saving.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* shown;
    std::optional<ShortcutProblem::Case> problem;
    bool canSave;
  };
  const auto command = Qt::ControlModifier | Qt::ShiftModifier;
  const std::vector<Case> table = {
      {Qt::Key_J, Qt::NoModifier, "J", ShortcutProblem::Case::needsModifier, false},
      {Qt::Key_Q, command, "Ctrl+Shift+Q", ShortcutProblem::Case::reserved, false},
      {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+K", std::nullopt, true},
      {Qt::Key_K, command, "Ctrl+Shift+K", ShortcutProblem::Case::conflict, true},
      {Qt::Key_K, command | Qt::AltModifier, "Ctrl+Alt+Shift+K", ShortcutProblem::Case::conflict, true},
      {Qt::Key_Escape, command, "Ctrl+Shift+Esc", std::nullopt, true},
  };
  // The rows share one editor, so each press must replace the whole shortcut before it. Alt from
  // the third row, for example, must be gone in the fourth, which shows "Ctrl+Shift+K".
  for (const auto& c : table) {
    QTest::keyClick(editor->recorder(), c.key, c.modifiers);
    EXPECT_EQ(editor->recorder()->label()->text(), QString::fromUtf8(c.shown));
    const auto problem = editor->problem();
    // Just the kind is compared, with no problem at all mapped to an empty optional.
    EXPECT_EQ(problem ? std::optional(problem->kind) : std::nullopt, c.problem) << c.shown;
    EXPECT_EQ(editor->problemLabel()->isVisibleTo(editor.get()), c.problem.has_value());
    EXPECT_EQ(editor->saveButton()->isEnabled(), c.canSave) << c.shown;
    if (c.problem == ShortcutProblem::Case::needsModifier) {
      settle();
      saveScreenshot(*editor, "shortcut-editor-rejected");
    }
  }
  EXPECT_TRUE(editor->isVisible());

  // A press that names no key is left alone.
  QTest::keyClick(editor->recorder(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
  // Escape was the last row of the table, so its key is the one that must outlive the F5 press.
  EXPECT_EQ(editor->key(), "escape");

  // Key and modifiers are set outright, so the check doesn't depend on what the presses above left
  // behind.
  editor->setKey("j");
  editor->setModifier(M::command, true);
  editor->setModifier(M::option, false);
  EXPECT_EQ(editor->problem(), std::nullopt);
  editor->editKeyText("\u00e9");
  EXPECT_EQ(editor->problem(), ShortcutProblem::of(ShortcutProblem::Case::invalidKey));
  // Text edits change the key alone: the command modifier set above stays, hence
  // "Ctrl+Shift+Space" below. Key names and the return symbol are accepted as well as single
  // characters.
  editor->editKeyText("Space");
  EXPECT_EQ(editor->key(), "space");
  EXPECT_EQ(editor->recorder()->label()->text(), "Ctrl+Shift+Space");
  editor->editKeyText("\u21A9");
  EXPECT_EQ(editor->key(), "return");
  // With two characters in the field the last one counts, so typing after the old letter replaces
  // it: "Ka" becomes "a", shown as "A".
  editor->editKeyText("Ka");
  EXPECT_EQ(editor->key(), "a");
  EXPECT_EQ(editor->keyField()->text(), "A");
}

TEST_F(ShortcutEditorTest, SavingMovesAConflictAndRestoreGivesItBack) {
  auto editor = open(AppAction::quickConnect);
  editor->record(KeyShortcut("k", {M::command}));
  EXPECT_EQ(editor->problemLabel()->text().toStdString(),
            "\u26A0 Already used by \"Command Palette\". Saving moves it here.");
  settle();
  saveScreenshot(*editor, "shortcut-editor-conflict");
  // One save changes two actions: the shortcut goes to quickConnect and commandPalette is left
  // with none, so no two actions share it.
  editor->save();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(navigation().shortcuts().shortcut(AppAction::quickConnect), KeyShortcut("k", {M::command}));
  EXPECT_EQ(navigation().shortcuts().shortcut(AppAction::commandPalette), std::nullopt);

  auto palette = open(AppAction::commandPalette);
  EXPECT_TRUE(palette->restoreButton()->isEnabled());
  // Restoring applies at once, with no save() after it, and also ends the recording.
  palette->restoreDefault();
  EXPECT_EQ(navigation().shortcuts().shortcut(AppAction::commandPalette), KeyShortcut("k", {M::command}));
  EXPECT_FALSE(navigation().isRecordingShortcut());

  auto host = open(AppAction::newHost);
  host->removeShortcut();
  EXPECT_EQ(navigation().shortcuts().shortcut(AppAction::newHost), std::nullopt);
}

TEST_F(ShortcutEditorTest, ListShowsChangesConflictsAndResetsAll) {
  KeyboardShortcutsView list(*model);
  list.resize(460, 720);
  list.show();
  EXPECT_EQ(list.shortcutText(AppAction::commandPalette)->text(), "Ctrl+Shift+K");
  EXPECT_EQ(list.shortcutText(AppAction::quickConnect)->text(), "Ctrl+Alt+Shift+K");
  for (const auto action : {AppAction::closeSession, AppAction::saveSessionAsHost, AppAction::importSSHConfig,
                            AppAction::exportSSHConfig}) {
    EXPECT_EQ(list.shortcutText(action)->text(), "None");
  }
  for (const AppAction action : allAppActions) EXPECT_FALSE(list.changedMarker(action)->isVisibleTo(&list));
  EXPECT_FALSE(list.conflictWarning()->isVisibleTo(&list));
  EXPECT_FALSE(list.resetAllButton()->isEnabled());

  navigation().setShortcut(std::nullopt, AppAction::newHost, false);
  // Clearing an action that has no default changes nothing, so its row must stay unmarked, unlike
  // newHost, which loses a default.
  navigation().setShortcut(std::nullopt, AppAction::closeSession, false);
  EXPECT_EQ(list.shortcutText(AppAction::newHost)->text(), "None");
  EXPECT_TRUE(list.changedMarker(AppAction::newHost)->isVisibleTo(&list));
  EXPECT_FALSE(list.changedMarker(AppAction::closeSession)->isVisibleTo(&list));

  navigation().setShortcut(KeyShortcut("p", {M::command}), AppAction::settings, false);
  QTest::mouseClick(list.row(AppAction::closeSession), Qt::LeftButton, {}, QPoint(200, 10));
  ASSERT_TRUE(list.editor());
  EXPECT_EQ(list.editing(), AppAction::closeSession);
  list.editor()->reject();
  // The list forgets its editor some time after the rejection, so this has to be waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list.editing(); }));
  settle();
  saveScreenshot(list, "keyboard-shortcuts");

  // The call returns while the question is still open, which lets the test answer it. Rejecting
  // must keep the changes made above.
  list.confirmResetAll();
  ASSERT_TRUE(list.confirmation());
  list.confirmation()->reject();
  EXPECT_FALSE(navigation().shortcuts().isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list.confirmation(); }));
  list.confirmResetAll();
  // The button is found by its text, so the test doesn't depend on the order in which the box
  // lists them.
  for (auto* button : list.confirmation()->buttons()) {
    if (button->text() == "Reset All") button->click();
  }
  EXPECT_TRUE(navigation().shortcuts().isEmpty());
  // A reset removes the stored entry altogether instead of writing an empty one.
  EXPECT_EQ(navigation().store()->data(NavigationState::shortcutsKey), std::nullopt);
  EXPECT_FALSE(list.resetAllButton()->isEnabled());
}

}  // namespace
}  // namespace cvl
