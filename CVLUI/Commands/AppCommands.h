#pragma once

#include <QObject>
#include <map>

#include "CVLUIModel/Commands/AppAction.h"
#include "CVLUIModel/Commands/KeyEvents.h"

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace cvl {

class AppModel;

// The application actions in the menu bar. Each item shows its menu title and effective
// shortcut (for display: presses are matched by the key filter), is disabled by the
// application state, and runs its action through the model without recording a recent.
class AppCommands : public QObject {
  Q_OBJECT

 public:
  AppCommands(QMenuBar& bar, AppModel& model);

  // The condition of the action's own that disables its item.
  static bool extraDisabled(AppAction action, const AppModel& model);
  static bool canOpenFiles(const AppModel& model);
  // The app lock is not turned on.
  static bool lockOff(const AppModel& model);
  // Enabled: no extra condition, not locked, no shortcut being recorded, a destination exists.
  static bool isEnabled(AppAction action, const AppModel& model);
  static void runAppAction(AppModel& model, AppAction action);

  QAction* item(AppAction action) const { return items_.at(action); }
  QMenu* sessionMenu() const { return sessionMenu_; }
  // Re-reads titles, shortcuts and enabled states.
  void refresh();

 private:
  QAction* commandButton(QMenu& menu, AppAction action);

  AppModel& model_;
  std::map<AppAction, QAction*> items_;
  QMenu* sessionMenu_ = nullptr;
};

// Puts the commands into the window's menu bar: the application menu (its first menu, made
// when missing), a File menu and the Session menu.
AppCommands* installMenuBar(QMainWindow& window, AppModel& model);

}  // namespace cvl
