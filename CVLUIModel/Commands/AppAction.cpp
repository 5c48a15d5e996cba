/*
 * Keeps the name, default shortcut, title and symbol of each application command in one table and
 * answers queries about a command from it. The table is reached through info(), which uses the
 * enum value as index, so the order of its rows is part of the contract. Titles are stored in
 * English and pass through uiText at each call. Search keywords and the menu's differing titles
 * are chosen by switches instead.
 */
#include "CVLUIModel/Commands/AppAction.h"

#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

using M = KeyShortcut::Modifier;

struct ActionInfo {
  const char* name;
  const char* key;  // empty: no default shortcut
  KeyShortcut::Modifiers modifiers;
  const char* title;
  const char* symbol;
};

const ActionInfo& info(AppAction action) {
  // Rows must stand in the order of the AppAction enumerators: lockApp has the value 5 and takes
  // the sixth row. A row out of place compiles, but gives one command the name and shortcut of
  // another. A new enumerator needs a row here, an entry in allAppActions and both array sizes
  // raised.
  static const std::array<ActionInfo, 16> table = {{
      {"commandPalette", "k", {M::command}, "Command Palette", "magnifyingglass"},
      {"quickConnect", "k", {M::command, M::shift}, "Quick Connect", "bolt.horizontal"},
      {"newHost", "n", {M::command, M::option}, "New Host", "plus"},
      {"settings", ",", {M::command}, "Settings", "gearshape"},
      {"syncNow", "s", {M::command, M::option}, "Sync Now", "arrow.triangle.2.circlepath"},
      {"lockApp", "l", {M::command, M::control}, "Lock CorvelSSH", "lock"},
      {"toggleSidePanel", "0", {M::command, M::option}, "Show or Hide Side Panel", "sidebar.right"},
      {"nextSession", "]", {M::command, M::shift}, "Next Session", "chevron.right"},
      {"previousSession", "[", {M::command, M::shift}, "Previous Session", "chevron.left"},
      {"reconnectSession", "r", {M::command}, "Reconnect", "arrow.clockwise"},
      {"closeSession", "", {}, "Close Session", "xmark"},
      {"openFiles", "o", {M::command, M::shift}, "Files (SFTP)", "folder"},
      {"saveSessionAsHost", "", {}, "Save Session as Host\u2026", "square.and.arrow.down"},
      {"importSSHConfig", "", {}, "Import SSH Config\u2026", "square.and.arrow.down.on.square"},
      {"exportSSHConfig", "", {}, "Export Hosts as SSH Config\u2026", "square.and.arrow.up"},
      {"aiCommand", "i", {M::command, M::shift}, "Ask AI for a Command\u2026", "sparkles"},
  }};
  return table[static_cast<std::size_t>(action)];
}

// The English words, a blank, then their localized form.
std::string englishAndLocalized(const char* words) { return std::string(words) + " " + uiText(words); }

}  // namespace

std::string rawValue(AppAction action) { return info(action).name; }

// The inverse of rawValue(). The names in the table are distinct and none is empty, so at most one
// action fits and an empty text gives nullopt.
std::optional<AppAction> appActionFromRawValue(std::string_view text) {
  for (const AppAction action : allAppActions) {
    if (text == info(action).name) return action;
  }
  return std::nullopt;
}

std::optional<KeyShortcut> defaultShortcut(AppAction action) {
  const auto& entry = info(action);
  // Tested first, so that no KeyShortcut is built from the empty key of commands such as
  // closeSession.
  if (*entry.key == '\0') return std::nullopt;
  return KeyShortcut(entry.key, entry.modifiers);
}

std::string title(AppAction action) { return uiText(info(action).title); }

std::string systemImage(AppAction action) { return info(action).symbol; }

std::string keywords(AppAction action) {
  switch (action) {
    case AppAction::newHost:
      return englishAndLocalized("add host");
    case AppAction::settings:
      return englishAndLocalized("preferences");
    case AppAction::syncNow:
      return englishAndLocalized("sync");
    case AppAction::lockApp:
      return englishAndLocalized("lock");
    case AppAction::importSSHConfig:
    case AppAction::exportSSHConfig:
      return "ssh config ~/.ssh";
    case AppAction::aiCommand:
      return "ai claude generate command " + uiText("generate command");
    default:
      return {};
  }
}

// Four titles gain an ellipsis here. Each is a uiText string of its own, not title() with a
// suffix, so rewording one of them in the table means rewording it here too.
std::string menuTitle(AppAction action) {
  switch (action) {
    case AppAction::commandPalette:
      return uiText("Command Palette\u2026");
    case AppAction::quickConnect:
      return uiText("Quick Connect\u2026");
    case AppAction::newHost:
      return uiText("New Host\u2026");
    case AppAction::settings:
      return uiText("Settings\u2026");
    default:
      return title(action);
  }
}

}  // namespace cvl
