/*
 * Checks the default shortcuts as they come out on this platform, after platformKeys has
 * translated the stored modifiers. One helper gathers every default into a list and another tells
 * which combinations terminal programs need; the first test compares that list with both these and
 * the desktop's own keys. The other two check that the translation can be reversed and that
 * bindings are compared by the keys actually pressed.
 */
#include <gtest/gtest.h>

#include <QKeySequence>
#include <map>
#include <string>
#include <vector>

#include "CVLUI/Commands/KeyFilter.h"
#include "CVLUI/Workspaces/WorkspaceCommands.h"
#include "CVLUIModel/Commands/AppAction.h"
#include "CVLUIModel/Commands/KeyEvents.h"
#include "CVLUIModel/Commands/PlatformKeys.h"
#include "CVLUIModel/Commands/ShortcutBindings.h"

namespace cvl {
namespace {

using M = KeyShortcut::Modifier;

// Every key the application takes by default, named for the failure messages.
std::vector<std::pair<std::string, PlatformKeys>> defaultKeys() {
  std::vector<std::pair<std::string, PlatformKeys>> keys;
  // Actions without a default shortcut are skipped.
  for (const AppAction action : allAppActions) {
    if (const auto shortcut = defaultShortcut(action))
      keys.push_back({rawValue(action), platformKeys(*shortcut)});
  }
  // The fixed keys are platform keys already and must not be translated a second time.
  for (const auto& [action, fixed] : KeyFilter::fixedKeys())
    keys.push_back({rawValue(action) + " (fixed)", fixed});
  for (const auto& [title, shortcut] : WorkspaceCommands::shortcuts())
    keys.push_back({title, platformKeys(shortcut)});
  // The menus' Quit and Minimize, and the terminal's copy and paste.
  for (const char* key : {"q", "m", "c", "v"}) {
    keys.push_back({std::string("standard ") + key, platformKeys(KeyShortcut(key, {M::command}))});
  }
  return keys;
}

// Lowercase ASCII letters only; names such as "tab" fail on their length.
bool isLetter(const std::string& key) { return key.size() == 1 && key[0] >= 'a' && key[0] <= 'z'; }

// Keys that shells, editors and full-screen programs read.
bool isTerminalKey(const PlatformKeys& keys) {
  // The order of these checks matters. Shift is tested before Alt, so Ctrl+Alt+Shift+K counts as
  // free although Ctrl+Alt+K does not.
  if (!keys.control) return true;  // plain, Shift, Alt and Alt+letter
  if (keys.shift) return false;
  if (keys.alt) return isLetter(keys.key);  // Ctrl+Alt+letter is Escape with Ctrl+letter
  if (isLetter(keys.key)) return true;
  // The length check is needed because find looks for substrings and would accept "23" or an empty
  // key. Ctrl+5 is found in the list, while Ctrl+9 is not and stays free.
  if (keys.key.size() == 1 && std::string("[\\]^_@/2345678").find(keys.key) != std::string::npos) return true;
  return keys.key == "space" || keys.key == "tab" || keys.key == "return" || keys.key == "delete" ||
         keys.key == "escape" || keys.key == "up" || keys.key == "down" || keys.key == "left" ||
         keys.key == "right";
}

TEST(DesktopShortcutTable, EveryDefaultIsReachableAndTakesNoOneElsesKeys) {
  const std::vector<QKeySequence> desktopKeys = {
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Delete),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace),
      QKeySequence(Qt::ALT | Qt::Key_Tab),
      QKeySequence(Qt::ALT | Qt::Key_F4),
      QKeySequence(Qt::ALT | Qt::Key_F2),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Left),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Right),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_R),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Delete),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_PageUp),
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_PageDown),
  };
  std::map<QString, std::string> taken;
  for (const auto& [name, keys] : defaultKeys()) {
    const QKeySequence sequence = keySequence(keys);
    // Ends the test at once, as sequence[0] below needs at least one entry.
    ASSERT_EQ(sequence.count(), 1) << name;
    EXPECT_FALSE(sequence[0].keyboardModifiers() & Qt::MetaModifier) << name << ": Super is the desktop's";
    EXPECT_FALSE(isTerminalKey(keys)) << name << " takes " << sequence.toString().toStdString();
    EXPECT_EQ(std::find(desktopKeys.begin(), desktopKeys.end(), sequence), desktopKeys.end()) << name;
    // emplace keeps the first holder of a combination and reports whether the entry is new, so on
    // a clash held->second is the earlier name.
    const auto [held, fresh] = taken.emplace(sequence.toString(), name);
    EXPECT_TRUE(fresh) << name << " and " << held->second << " share " << sequence.toString().toStdString();
    EXPECT_TRUE(keys.mayBind()) << name;
  }
  for (const AppAction action : allAppActions) {
    if (const auto shortcut = defaultShortcut(action)) {
      EXPECT_FALSE(ShortcutBindings::reserved().count(*shortcut)) << rawValue(action);
      // The stored form is what pressing the keys records again.
      EXPECT_TRUE(sameKeys(shortcutForKeys(platformKeys(*shortcut)), *shortcut)) << rawValue(action);
    }
  }
}

TEST(DesktopShortcutTable, CommandAndCommandShiftStayApartOnEveryKey) {
  std::vector<std::string> keys;
  for (const auto& named : KeyShortcut::namedKeys()) keys.push_back(named.name);
  // Runs over the printable ASCII characters from ! to ~ and keeps those a shortcut can have as
  // its key.
  for (char c = 0x21; c < 0x7F; ++c) {
    if (KeyShortcut::isValidKey(std::string(1, c))) keys.push_back(std::string(1, c));
  }
  for (const auto& key : keys) {
    const KeyShortcut command(key, {M::command});
    const KeyShortcut commandShift(key, {M::command, M::shift});
    EXPECT_FALSE(sameKeys(command, commandShift)) << key;
    for (const auto& shortcut : {command, commandShift}) {
      // Stricter than sameKeys: translating to platform keys and back must give the very same
      // stored modifiers, or a recorded shortcut would change on saving.
      EXPECT_EQ(shortcutForKeys(platformKeys(shortcut)), shortcut) << key << " records as it is stored";
    }
  }
}

TEST(DesktopShortcutTable, BindingsCompareTheKeysTheyMeanHere) {
  // Command with control, and control with option and shift, are Ctrl+Alt+Shift here, as
  // command with shift is: one set of keys.
  ShortcutBindings bindings;
  for (const auto& modifiers : {KeyShortcut::Modifiers{M::control, M::command},
                                KeyShortcut::Modifiers{M::control, M::option, M::shift}}) {
    // problem only asks and stores nothing, so both sets of modifiers are checked against the
    // untouched defaults, where quickConnect holds these keys.
    EXPECT_EQ(bindings.problem(KeyShortcut("k", modifiers), AppAction::closeSession),
              ShortcutProblem::conflict(AppAction::quickConnect));
  }
  // Option with command also ends up on quickConnect's keys. setOverride stores it despite the
  // clash, and conflicts then reports the two actions as one group.
  bindings.setOverride(KeyShortcut("k", {M::option, M::command}), AppAction::closeSession);
  const std::vector<std::vector<AppAction>> groups = {{AppAction::quickConnect, AppAction::closeSession}};
  EXPECT_EQ(bindings.conflicts(), groups);
  // The override was the only one, so nothing remains after decode drops it and closeSession is
  // back on its default.
  const auto decoded = ShortcutBindings::decode(bindings.save());
  EXPECT_TRUE(decoded.isEmpty()) << "the later holder of the same keys is dropped on reading";
}

}  // namespace
}  // namespace cvl
