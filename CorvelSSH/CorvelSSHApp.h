#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/SoftwareUpdate.h"
#include "CorvelSSH/AppServices.h"

class QAction;

namespace cvl {

class BusConnections;
class TerminalSession;

// The application entry: the one model, the update wrapper and the main window with its menus.
// The profile is where the environment puts it: the database and data under $XDG_DATA_HOME, the
// preferences under $XDG_CONFIG_HOME, the secrets in the session's Secret Service.
class CorvelSSHApp {
 public:
  static constexpr int defaultWidth = 1100;
  static constexpr int defaultHeight = 680;

  // Names the running QApplication and makes its thread the main one; once, before the entry.
  static void prepareApplication();

  CorvelSSHApp();
  // The entry around a model already started, as the start-up makes it; with `buses`, what needs
  // a bus waits for their connections.
  explicit CorvelSSHApp(std::unique_ptr<AppModel> model, BusConnections* buses = nullptr);
  ~CorvelSSHApp();

  AppModel& model() { return *model_; }
  QMainWindow& window() { return window_; }

  // Shows the window; false when it cannot be shown.
  bool show();
  // Every URL opened in the application, also those another start handed over.
  void openURLs(const QStringList& urls);

 private:
  // The menus; returns the Quit command.
  QAction* buildMenus();
  SoftwareUpdater& updater();

  std::unique_ptr<AppModel> model_;
  std::unique_ptr<AppServices> services_;
  std::unique_ptr<SoftwareUpdater> updater_;
  QMainWindow window_;
};

}  // namespace cvl
