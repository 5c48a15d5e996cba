#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLUI/Assistant/AICommandSupport.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"

class QWidget;

namespace cvl {

class AppModel;
class AppModelAI;
class MoshWakeObserver;
class SessionsView;
class SettingsView;

// The application's services around the model: session recording, the command assistant and
// the roaming of Mosh sessions after a wake. Installs the model's hooks on construction and
// takes them away again on destruction. Main thread only.
class AppServices : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    std::unique_ptr<SessionLogController> sessionLogs;
    std::unique_ptr<AICommandController> ai;
    // Without it the machine's wake is not observed.
    bool observeWake = true;
    // Where given, the wake is observed once this runs the observation (once the buses are
    // connected), so the main thread never waits for the system bus; otherwise at once.
    std::function<void(std::function<void()>)> afterBusesConnected;

    // The recorder and assistant over the user's preferences. On the in-memory fallback
    // database the assistant's settings stay in memory for the run.
    static Parts standard(const std::shared_ptr<UserDefaults>& defaults, bool fallbackDatabase = false);
  };

  // `window` parents the assistant's sheet; it may be set later.
  AppServices(AppModel& model, Parts parts, QWidget* window = nullptr);
  ~AppServices() override;

  void setWindow(QWidget* window) { support_->setWindow(window); }
  SessionLogController& sessionLogs() const { return *sessionLogs_; }
  AICommandController& ai() const { return *ai_; }
  AppModelAI& modelAI() const { return *modelAI_; }
  // Puts the services' sections into a settings window being made.
  void addSettingsSections(SettingsView& view);
  // Puts the recording controls into the session window: the session-log button among the
  // toolbar's primary tools for the selected session, each session content's badge and bookmark
  // prompt, and the log browser over the window while the settings window is not shown.
  void attachSessionWindow(SessionsView& view);
  // The assistant's toolbar button and sheet.
  AICommandSupport& assistant() const { return *support_; }

 private:
  AppModel& model_;
  std::unique_ptr<SessionLogController> sessionLogs_;
  std::unique_ptr<AICommandController> ai_;
  std::unique_ptr<AppModelAI> modelAI_;
  std::unique_ptr<AICommandSupport> support_;
  MoshWakeObserver* wake_ = nullptr;
};

}  // namespace cvl
