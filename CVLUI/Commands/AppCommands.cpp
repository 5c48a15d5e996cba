/*
 * Fills the menu bar with the application, File and Session menus and keeps their items in step
 * with the model. commandButton() creates an empty item, records it in items_ and connects it to
 * runAppAction(); refresh() walks items_ and sets title, shortcut text and enabled state. It runs
 * at the end of the constructor, before one of these menus opens, and on session, selection and
 * shortcut signals. isEnabled() joins the blocks that apply to the whole application with
 * extraDisabled(), which holds the conditions of the single actions.
 */
#include "CVLUI/Commands/AppCommands.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <cassert>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

// The menu bar owns this object as its QObject parent. The model is held by reference and has to
// outlive it.
AppCommands::AppCommands(QMenuBar& bar, AppModel& model) : QObject(&bar), model_(model) {
  QMenu* application = nullptr;
  // The first entry may be a plain action, whose menu() is null; a new menu is then made and put
  // in front of it.
  if (!bar.actions().isEmpty()) application = bar.actions().first()->menu();
  if (!application) {
    application = new QMenu(QApplication::applicationDisplayName(), &bar);
    bar.insertMenu(bar.actions().isEmpty() ? nullptr : bar.actions().first(), application);
  }
  QAction* first = application->actions().isEmpty() ? nullptr : application->actions().first();
  for (const auto action : {AppAction::settings, AppAction::lockApp, AppAction::syncNow}) {
    // commandButton() appends the item, and insertAction() moves it before the action that was
    // first. A menu holding just Quit becomes settings, lockApp, syncNow, separator, Quit. When
    // first is null the items stay at the end.
    application->insertAction(first, commandButton(*application, action));
  }
  if (first) application->insertSeparator(first);
  // QMenu hides tooltips by default; without this the hint that refresh() sets on lockApp would
  // not appear.
  application->setToolTipsVisible(true);

  // File and Session are both inserted before this same entry, which puts File first: a bar of App
  // and Help becomes App, File, Session, Help. Null appends them at the end.
  QAction* afterApplication = nullptr;
  const auto barActions = bar.actions();
  const int applicationIndex = static_cast<int>(barActions.indexOf(application->menuAction()));
  if (applicationIndex + 1 < barActions.size()) afterApplication = barActions.at(applicationIndex + 1);
  auto* file = new QMenu(uiQText("File"), &bar);
  bar.insertMenu(afterApplication, file);
  commandButton(*file, AppAction::newHost);
  commandButton(*file, AppAction::quickConnect);
  file->addSeparator();
  commandButton(*file, AppAction::importSSHConfig);
  commandButton(*file, AppAction::exportSSHConfig);

  sessionMenu_ = new QMenu(uiQText("Session"), &bar);
  bar.insertMenu(afterApplication, sessionMenu_);
  commandButton(*sessionMenu_, AppAction::commandPalette);
  sessionMenu_->addSeparator();
  commandButton(*sessionMenu_, AppAction::nextSession);
  commandButton(*sessionMenu_, AppAction::previousSession);
  sessionMenu_->addSeparator();
  for (const auto action : {AppAction::reconnectSession, AppAction::closeSession, AppAction::openFiles,
                            AppAction::saveSessionAsHost, AppAction::aiCommand}) {
    commandButton(*sessionMenu_, action);
  }
  sessionMenu_->addSeparator();
  commandButton(*sessionMenu_, AppAction::toggleSidePanel);

  for (QMenu* menu : {application, file, sessionMenu_}) {
    // Refreshing on opening picks up what has no signal connected here, such as the answers of the
    // lock, sync and AI callbacks.
    connect(menu, &QMenu::aboutToShow, this, &AppCommands::refresh);
  }
  connect(&model, &AppModel::sessionsChanged, this, &AppCommands::refresh);
  connect(&model, &AppModel::selectedSessionIDChanged, this, &AppCommands::refresh);
  auto& navigation = model.navigation();
  connect(&navigation, &NavigationState::shortcutsChanged, this, &AppCommands::refresh);
  connect(&navigation, &NavigationState::isRecordingShortcutChanged, this, &AppCommands::refresh);
  refresh();
}

QAction* AppCommands::commandButton(QMenu& menu, AppAction action) {
  auto* item = menu.addAction(QString());
  // One entry per action: a second item for the same action would replace the first here, and the
  // first would no longer be refreshed.
  items_[action] = item;
  connect(item, &QAction::triggered, this, [this, action] { runAppAction(model_, action); });
  return item;
}

void AppCommands::refresh() {
  const auto& bindings = model_.navigation().shortcuts();
  for (const auto& [action, item] : items_) {
    QString text = QString::fromStdString(menuTitle(action));
    // Shown beside the title only; a QAction shortcut would match presses by Qt's rules.
    if (const auto shortcut = bindings.shortcut(action); shortcut && keyboardShortcut(*shortcut)) {
      // QMenu draws the text after a tab in its shortcut column.
      text += "\t" + nativeText(*shortcut);
    }
    item->setText(text);
    const bool enabled = isEnabled(action, model_);
    item->setEnabled(enabled);
    // A lock that is not turned on says where it is turned on.
    if (action == AppAction::lockApp)
      item->setToolTip(enabled || !lockOff(model_)
                           ? QString()
                           : uiQText("Turn on “Require unlock” in Settings to lock CorvelSSH."));
  }
}

bool AppCommands::lockOff(const AppModel& model) {
  const auto& services = model.commandServices;
  // The callback may be unset, which counts as a lock that is off. The sync and AI callbacks below
  // are read the same way.
  return !(services.lockEnabled && services.lockEnabled());
}

bool AppCommands::canOpenFiles(const AppModel& model) { return model.filesHostID().has_value(); }

bool AppCommands::extraDisabled(AppAction action, const AppModel& model) {
  const auto selected = model.selectedSession();
  const auto& services = model.commandServices;
  switch (action) {
    case AppAction::commandPalette:
    case AppAction::quickConnect:
    case AppAction::newHost:
    case AppAction::settings:
    case AppAction::importSSHConfig:
    case AppAction::exportSSHConfig:
      return false;
    case AppAction::syncNow:
      return !(services.syncOn && services.syncOn());
    case AppAction::lockApp:
      return lockOff(model);
    case AppAction::toggleSidePanel:
    case AppAction::reconnectSession:
    case AppAction::closeSession:
      return !selected;
    case AppAction::nextSession:
    case AppAction::previousSession:
      // Moving to the next or previous session needs a second one to move to.
      return model.sessions().size() < 2;
    case AppAction::openFiles:
      return !canOpenFiles(model);
    case AppAction::saveSessionAsHost:
      return !selected || !model.quickConnectTarget(selected->id());
    case AppAction::aiCommand:
      return !selected || !selected->isConnected() || !(services.aiActive && services.aiActive());
  }
  return true;
}

bool AppCommands::isEnabled(AppAction action, const AppModel& model) {
  // Holds for every action, even for settings, which extraDisabled() never disables.
  if (model.isLocked() || model.navigation().isRecordingShortcut()) return false;
  return !extraDisabled(action, model) && model.hasDestination(PaletteAction::app(action));
}

void AppCommands::runAppAction(AppModel& model, AppAction action) {
  assert(QThread::currentThread() == model.thread());
  model.perform(PaletteAction::app(action), false);
}

AppCommands* installMenuBar(QMainWindow& window, AppModel& model) {
  // menuBar() creates the bar if the window has none, and the bar then owns the returned object.
  return new AppCommands(*window.menuBar(), model);
}

}  // namespace cvl
