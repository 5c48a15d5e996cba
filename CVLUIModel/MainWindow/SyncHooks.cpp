/*
 * Turns Qt's application state into a scene phase and starts or stops sync as that phase changes.
 * Phases arrive from Qt's signal after followApplication(), or directly through setPhase().
 */
#include "CVLUIModel/MainWindow/SyncHooks.h"

#include <QGuiApplication>

#include "CVLUIModel/Sync/SyncController.h"

namespace cvl {

SyncHooks::SyncHooks(SyncController& sync, QObject* parent) : QObject(parent), sync_(sync) {}

ScenePhase SyncHooks::phaseOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return ScenePhase::active;
    case Qt::ApplicationInactive:
      return ScenePhase::inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
      return ScenePhase::background;
  }
  return ScenePhase::inactive;
}

void SyncHooks::setPhase(ScenePhase phase) {
  // While phase_ is still empty it equals no phase, so the first call passes here.
  if (phase_ == phase) return;
  phase_ = phase;
  switch (phase) {
    case ScenePhase::active:
      sync_.activate();
      return;
    case ScenePhase::background:
      sync_.stopPeriodic();
      return;
    case ScenePhase::inactive:
      return;
  }
}

void SyncHooks::followApplication() {
  if (following_) return;
  following_ = true;
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { setPhase(phaseOf(state)); });
  // Read after connecting; if the signal repeats this state, setPhase() drops it.
  setPhase(phaseOf(QGuiApplication::applicationState()));
}

}  // namespace cvl
