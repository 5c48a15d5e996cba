/*
 * Checks the app's keyboard shortcuts from the list of actions, through the shortcut value and its
 * JSON form, to the bindings a user can edit. ShortcutBindings stores differences from the
 * defaults, so an empty object means that the defaults are in force. Edits go through validation
 * and conflict checks before they change the overrides, and saved bytes are checked again when
 * decoded. Much of what follows depends on ⌘K being the default of the command palette.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "CVLUIModel/Commands/AppAction.h"
#include "CVLUIModel/Commands/KeyShortcut.h"
#include "CVLUIModel/Commands/ShortcutBindings.h"

namespace cvl {
namespace {

using M = KeyShortcut::Modifier;
using Problem = ShortcutProblem::Case;

KeyShortcut cmd(const char* key) { return KeyShortcut(key, {M::command}); }

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

TEST(CommandAppActions, IdentityOrderAndDefaults) {
  ASSERT_EQ(allAppActions.size(), 16u);
  EXPECT_EQ(allAppActions.front(), AppAction::commandPalette);
  EXPECT_EQ(allAppActions.back(), AppAction::aiCommand);
  EXPECT_EQ(appActionFromRawValue("exportSSHConfig"), AppAction::exportSSHConfig);
  // Matching is exact: a different case, an empty name or a trailing space finds no action.
  for (const char* foreign : {"CommandPalette", "", "commandPalette "}) {
    EXPECT_EQ(appActionFromRawValue(foreign), std::nullopt) << foreign;
  }
  for (const AppAction action : allAppActions) EXPECT_EQ(appActionFromRawValue(rawValue(action)), action);

  // The escapes are the macOS symbols: 2303 Control, 2325 Option, 21E7 Shift, 2318 Command. These
  // twelve actions and the four below without a default make up the sixteen.
  const std::vector<std::pair<AppAction, const char*>> shown = {
      {AppAction::commandPalette, "\u2318K"},        {AppAction::quickConnect, "\u21E7\u2318K"},
      {AppAction::newHost, "\u2325\u2318N"},         {AppAction::settings, "\u2318,"},
      {AppAction::syncNow, "\u2325\u2318S"},         {AppAction::lockApp, "\u2303\u2318L"},
      {AppAction::toggleSidePanel, "\u2325\u23180"}, {AppAction::nextSession, "\u21E7\u2318]"},
      {AppAction::previousSession, "\u21E7\u2318["}, {AppAction::reconnectSession, "\u2318R"},
      {AppAction::openFiles, "\u21E7\u2318O"},       {AppAction::aiCommand, "\u21E7\u2318I"},
  };
  std::set<std::string> distinct;
  for (const auto& [action, display] : shown) {
    const auto shortcut = defaultShortcut(action);
    ASSERT_TRUE(shortcut) << rawValue(action);
    EXPECT_EQ(shortcut->displayText(), display);
    // A default must pass the same basic rules as a shortcut typed by the user.
    EXPECT_EQ(ShortcutBindings::basicProblem(*shortcut), std::nullopt) << rawValue(action);
    distinct.insert(shortcut->displayText());
  }
  // If two defaults looked the same the set would be smaller than the table, so this catches a
  // clash between them.
  EXPECT_EQ(distinct.size(), shown.size());
  for (const auto action : {AppAction::closeSession, AppAction::saveSessionAsHost, AppAction::importSSHConfig,
                            AppAction::exportSSHConfig}) {
    EXPECT_EQ(defaultShortcut(action), std::nullopt);
  }
  EXPECT_EQ(defaultShortcut(AppAction::lockApp), KeyShortcut("l", {M::command, M::control}));
}

TEST(ShortcutKeys, ValidKeys) {
  for (const char* key : {"return", "space", "k", "0", ",", "~", "`", "right"}) {
    EXPECT_TRUE(KeyShortcut::isValidKey(key)) << key;
  }
  for (const char* key : {"Return", "K", "ab", "", " ", "\u00e9", "\U0001F600", "e\u0301"}) {
    EXPECT_FALSE(KeyShortcut::isValidKey(key)) << key;
  }
}

// The constructor lowers a single letter but leaves a longer name alone, so "Tab" stays as given.
// The order in which modifiers are listed affects neither equality nor the hash, and equal
// shortcuts must hash alike to work as keys in unordered containers.
TEST(ShortcutKeys, ConstructionEqualityAndDisplay) {
  EXPECT_EQ(KeyShortcut("K", {}).key, "k");
  EXPECT_EQ(KeyShortcut("Tab", {}).key, "Tab");
  EXPECT_EQ(KeyShortcut("k", {M::shift, M::command}), KeyShortcut("k", {M::command, M::shift}));
  EXPECT_NE(KeyShortcut("k", {M::command}), KeyShortcut("k", {M::command, M::shift}));
  EXPECT_EQ(std::hash<KeyShortcut>{}(KeyShortcut("k", {M::shift, M::command})),
            std::hash<KeyShortcut>{}(KeyShortcut("k", {M::command, M::shift})));

  // Modifiers are shown in the order Control, Option, Shift, Command, whatever order they were
  // given in. Letters are shown as capitals, and named keys as a symbol or word.
  const std::vector<std::pair<KeyShortcut, const char*>> table = {
      {KeyShortcut("k", {M::command, M::shift, M::option, M::control}), "\u2303\u2325\u21E7\u2318K"},
      {KeyShortcut("space", {M::command}), "\u2318Space"},
      {KeyShortcut("up", {M::option, M::command}), "\u2325\u2318\u2191"},
      {KeyShortcut("return", {M::shift, M::command}), "\u21E7\u2318\u21A9"},
      {KeyShortcut("tab", {M::command}), "\u2318\u21E5"},
      {KeyShortcut("a", {M::option, M::control}), "\u2303\u2325A"},
      {KeyShortcut("x", {}), "X"},
  };
  for (const auto& [shortcut, shown] : table) EXPECT_EQ(shortcut.displayText(), shown);
}

TEST(ShortcutKeys, Coding) {
  // Decoding keeps the capital "K", unlike the constructor, so validation can still reject it. The
  // repeated modifier collapses to one.
  const auto decoded = nlohmann::json::parse(R"({"key":"K","modifiers":["command","command"]})").get<KeyShortcut>();
  EXPECT_EQ(decoded.key, "K");
  EXPECT_EQ(decoded.modifiers, KeyShortcut::Modifiers{M::command});
  // An unknown modifier, a missing field or a wrong type throws instead of being skipped, so a
  // damaged shortcut is not read as a different one.
  for (const char* bad : {R"({"key":"k","modifiers":["cmd"]})", R"({"modifiers":[]})", R"({"key":1,"modifiers":[]})",
                          R"({"key":"k"})", R"({"key":"k","modifiers":"command"})"}) {
    EXPECT_ANY_THROW(nlohmann::json::parse(bad).get<KeyShortcut>()) << bad;
  }
  const nlohmann::json coded = KeyShortcut("p", {M::shift, M::command});
  EXPECT_EQ(coded.dump(), R"({"key":"p","modifiers":["shift","command"]})");
}

TEST(ShortcutBindings, Validation) {
  // With no overrides, conflicts are judged against the defaults.
  const ShortcutBindings empty;
  struct Case {
    KeyShortcut shortcut;
    AppAction target;
    std::optional<ShortcutProblem> problem;
  };
  // verbatim is needed because the constructor would turn "K" into a valid "k". Shift alone, or
  // Control with Shift, is not enough; Control with Option is, even without Command. An action's
  // own shortcut is no conflict, so ⌘K passes for the palette, while ⇧⌘[ is refused for
  // closeSession because previousSession holds it.
  const std::vector<Case> table = {
      {KeyShortcut::verbatim("K", {M::command}), AppAction::closeSession, ShortcutProblem::of(Problem::invalidKey)},
      {KeyShortcut("k", {M::shift}), AppAction::closeSession, ShortcutProblem::of(Problem::needsModifier)},
      {KeyShortcut("k", {M::control, M::shift}), AppAction::closeSession, ShortcutProblem::of(Problem::needsModifier)},
      {KeyShortcut("k", {}), AppAction::closeSession, ShortcutProblem::of(Problem::needsModifier)},
      {KeyShortcut("k", {M::control, M::option}), AppAction::closeSession, std::nullopt},
      {cmd("q"), AppAction::closeSession, ShortcutProblem::of(Problem::reserved)},
      {KeyShortcut("`", {M::command}), AppAction::closeSession, ShortcutProblem::of(Problem::reserved)},
      {KeyShortcut("i", {M::option, M::command}), AppAction::aiCommand, ShortcutProblem::of(Problem::reserved)},
      {KeyShortcut("[", {M::shift, M::command}), AppAction::closeSession,
       ShortcutProblem::conflict(AppAction::previousSession)},
      {cmd("k"), AppAction::commandPalette, std::nullopt},
      {cmd("p"), AppAction::commandPalette, std::nullopt},
  };
  for (const auto& c : table) {
    EXPECT_EQ(empty.problem(c.shortcut, c.target), c.problem) << c.shortcut.displayText();
  }
  // Pins the size of the reserved set, so adding or removing an entry means changing this number.
  EXPECT_EQ(ShortcutBindings::reserved().size(), 33u);
  EXPECT_EQ(ShortcutProblem::conflict(AppAction::commandPalette).message(),
            "Already used by \"Command Palette\". Saving moves it here.");
}

TEST(ShortcutBindings, AssignRemoveResetAndConflicts) {
  ShortcutBindings bindings;
  EXPECT_TRUE(bindings.isEmpty());
  EXPECT_TRUE(bindings.conflicts().empty());
  for (const AppAction action : allAppActions) EXPECT_EQ(bindings.shortcut(action), defaultShortcut(action));

  EXPECT_EQ(bindings.assign(cmd("p"), AppAction::commandPalette, false), std::nullopt);
  EXPECT_EQ(bindings.overrides.at(AppAction::commandPalette), cmd("p"));
  // Assigning the default again deletes the override instead of storing a copy of it.
  EXPECT_EQ(bindings.assign(cmd("k"), AppAction::commandPalette, false), std::nullopt);
  EXPECT_TRUE(bindings.isEmpty());

  // The close command has no default, so clearing it changes nothing and leaves no entry.
  bindings.assign(std::nullopt, AppAction::closeSession, false);
  EXPECT_TRUE(bindings.isEmpty());
  // Clearing an action that has a default must be recorded, or the default would return on the
  // next load. It is saved as an empty object.
  bindings.assign(std::nullopt, AppAction::commandPalette, false);
  EXPECT_EQ(text(bindings.save()), R"({"commandPalette":{}})");
  bindings.resetAll();

  // With false as the last argument a conflict is returned and nothing changes. With true the
  // shortcut moves: closeSession gets ⌘K and the palette is left with an explicit override that
  // holds none.
  EXPECT_EQ(bindings.assign(cmd("k"), AppAction::closeSession, false),
            ShortcutProblem::conflict(AppAction::commandPalette));
  EXPECT_TRUE(bindings.isEmpty());
  EXPECT_EQ(bindings.assign(cmd("k"), AppAction::closeSession, true), std::nullopt);
  EXPECT_EQ(bindings.shortcut(AppAction::closeSession), cmd("k"));
  EXPECT_EQ(bindings.shortcut(AppAction::commandPalette), std::nullopt);
  EXPECT_TRUE(bindings.isOverridden(AppAction::commandPalette));

  // Resetting the palette takes its default back; the close command has none to return to.
  bindings.reset(AppAction::commandPalette);
  EXPECT_TRUE(bindings.isEmpty());
  EXPECT_EQ(bindings.shortcut(AppAction::closeSession), std::nullopt);

  // Two actions on one shortcut: grouped in declaration order, groups by first raw value.
  bindings.setOverride(cmd("k"), AppAction::settings);
  bindings.setOverride(KeyShortcut("r", {M::command}), AppAction::aiCommand);
  const std::vector<std::vector<AppAction>> groups = {{AppAction::commandPalette, AppAction::settings},
                                                      {AppAction::reconnectSession, AppAction::aiCommand}};
  EXPECT_EQ(bindings.conflicts(), groups);
}

TEST(ShortcutBindings, ResetHandsTheHoldersDefaultOnOrClearsIt) {
  // quickConnect took ⌘K; newHost took quickConnect's default ⇧⌘K.
  ShortcutBindings bindings;
  bindings.assign(cmd("k"), AppAction::quickConnect, true);
  // ⇧⌘K is free by now, since quickConnect gave it up by taking ⌘K, so no other action loses a
  // shortcut.
  bindings.assign(KeyShortcut("k", {M::shift, M::command}), AppAction::newHost, true);
  // The palette takes ⌘K back from quickConnect, which would normally return to ⇧⌘K.
  bindings.reset(AppAction::commandPalette);
  EXPECT_EQ(bindings.shortcut(AppAction::commandPalette), cmd("k"));
  // quickConnect's own default is held by newHost, so it ends without a shortcut.
  EXPECT_EQ(bindings.shortcut(AppAction::quickConnect), std::nullopt);
  // The empty result has to be an override of its own; without it the default ⇧⌘K would apply
  // again and clash with newHost.
  EXPECT_TRUE(bindings.isOverridden(AppAction::quickConnect));
}

TEST(ShortcutBindings, StoredDocument) {
  struct Case {
    const char* stored;
    ShortcutBindings::Overrides expected;
  };
  // Bytes that do not parse or are not an object give no overrides. An unknown action, a capital
  // key, ⌘W, or a ⌘K that the palette already holds is dropped alone, as is an entry equal to the
  // default, and unknown fields are ignored. An entry without a shortcut, or with null, means
  // cleared. A misspelt modifier or an entry that is an array rejects the whole document, so even
  // the valid "lockApp" beside it is lost.
  const std::vector<Case> table = {
      {"", {}},
      {"{}", {}},
      {"[]", {}},
      {"not json", {}},
      {R"({"closeSession":{}})", {}},
      {R"({"closeSession":{"shortcut":{"key":"k","modifiers":["command"]}}})", {}},
      {R"({"commandPalette":{"shortcut":{"key":"k","modifiers":["command"]}}})", {}},
      {R"({"lockApp":{"shortcut":null},"extra":{}})", {{AppAction::lockApp, std::nullopt}}},
      {R"({"lockApp":{"ignored":1},"bogus":{"shortcut":{"key":"p","modifiers":["command"]}},
          "newHost":{"shortcut":{"key":"P","modifiers":["command"]}},
          "settings":{"shortcut":{"key":"w","modifiers":["command"]}},
          "syncNow":{"shortcut":{"key":"p","modifiers":["option","command"],"extra":true}}})",
       {{AppAction::lockApp, std::nullopt}, {AppAction::syncNow, KeyShortcut("p", {M::option, M::command})}}},
      {R"({"lockApp":{},"syncNow":{"shortcut":{"key":"p","modifiers":["comand"]}}})", {}},
      {R"({"lockApp":[]})", {}},
  };
  for (const auto& c : table) {
    const std::string stored = c.stored;
    const auto decoded = ShortcutBindings::decode(stored.empty() ? std::optional<Bytes>(Bytes{}) : bytes(stored));
    EXPECT_EQ(decoded.overrides, c.expected) << stored;
  }
  // No stored data at all, as opposed to the empty bytes in the table, also leaves the defaults in
  // force.
  EXPECT_TRUE(ShortcutBindings::decode(std::nullopt).isEmpty());

  ShortcutBindings bindings;
  bindings.assign(KeyShortcut("p", {M::shift, M::command}), AppAction::commandPalette, false);
  bindings.assign(std::nullopt, AppAction::lockApp, false);
  EXPECT_EQ(text(bindings.save()),
            R"({"commandPalette":{"shortcut":{"key":"p","modifiers":["shift","command"]}},"lockApp":{}})");
  // What save writes must pass the checks in decode, so changed and cleared actions both survive
  // the round trip.
  EXPECT_EQ(ShortcutBindings::decode(bindings.save()), bindings);
}

}  // namespace
}  // namespace cvl
