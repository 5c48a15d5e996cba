/*
 * Adds the update command to a menu and ties it to the updater: triggering it starts a check, and
 * the updater's change signal refreshes its enabled state.
 */
#include "CVLUI/App/UpdateCommands.h"

#include <QAction>
#include <QMenu>

#include "CVLUIModel/App/SoftwareUpdate.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

bool UpdateCommands::isEnabled(const SoftwareUpdateChecking& updater) {
  return updater.isConfigured() && updater.canCheckForUpdates();
}

QAction* UpdateCommands::install(QMenu& menu, SoftwareUpdateChecking& updater) {
  auto* action = menu.addAction(uiQText("Check for Updates…"));
  action->setEnabled(isEnabled(updater));
  // With the updater as context, Qt drops this connection when the updater is destroyed.
  QObject::connect(action, &QAction::triggered, &updater, [&updater] { updater.checkForUpdates(); });
  QObject::connect(&updater, &SoftwareUpdateChecking::canCheckForUpdatesChanged, action,
                   [action, &updater] { action->setEnabled(isEnabled(updater)); });
  return action;
}

}  // namespace cvl
