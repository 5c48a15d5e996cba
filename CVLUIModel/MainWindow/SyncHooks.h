#pragma once

#include <QObject>
#include <optional>

namespace cvl {

class SyncController;

// The phase of the window's scene as sync sees it; the desktop reports it through the
// application state.
enum class ScenePhase { active, inactive, background };

// Tells sync when the window's scene becomes active or goes to the background: becoming
// active starts the periodic timer and catches up, the background stops the timer, and an
// inactive phase changes nothing.
class SyncHooks : public QObject {
  Q_OBJECT

 public:
  explicit SyncHooks(SyncController& sync, QObject* parent = nullptr);

  static ScenePhase phaseOf(Qt::ApplicationState state);

  // The first call runs with the phase in force; later calls run only when the phase changes.
  void setPhase(ScenePhase phase);
  const std::optional<ScenePhase>& phase() const { return phase_; }
  // Follows the application state from now on, starting with the current one.
  void followApplication();

 private:
  SyncController& sync_;
  std::optional<ScenePhase> phase_;
  bool following_ = false;
};

}  // namespace cvl
