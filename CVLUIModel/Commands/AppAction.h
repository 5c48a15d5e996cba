#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "CVLUIModel/Commands/KeyShortcut.h"

namespace cvl {

// The application-wide commands, in their significant order: every search over all actions
// runs in this order and ties go to the earlier one.
enum class AppAction {
  commandPalette,
  quickConnect,
  newHost,
  settings,
  syncNow,
  lockApp,
  toggleSidePanel,
  nextSession,
  previousSession,
  reconnectSession,
  closeSession,
  openFiles,
  saveSessionAsHost,
  importSSHConfig,
  exportSSHConfig,
  aiCommand,
};

inline constexpr std::array<AppAction, 16> allAppActions = {
    AppAction::commandPalette,   AppAction::quickConnect,    AppAction::newHost,          AppAction::settings,
    AppAction::syncNow,          AppAction::lockApp,         AppAction::toggleSidePanel,  AppAction::nextSession,
    AppAction::previousSession,  AppAction::reconnectSession, AppAction::closeSession,    AppAction::openFiles,
    AppAction::saveSessionAsHost, AppAction::importSSHConfig, AppAction::exportSSHConfig, AppAction::aiCommand,
};

// The case name.
std::string rawValue(AppAction action);
// An exact, case-sensitive case name.
std::optional<AppAction> appActionFromRawValue(std::string_view text);
// A fresh value each call; none for the actions without one.
std::optional<KeyShortcut> defaultShortcut(AppAction action);

// The palette's vocabulary of an action, localized.
std::string title(AppAction action);
std::string systemImage(AppAction action);
std::string keywords(AppAction action);
// The menu's title: the palette title, or one of its own ending in an ellipsis.
std::string menuTitle(AppAction action);

}  // namespace cvl
