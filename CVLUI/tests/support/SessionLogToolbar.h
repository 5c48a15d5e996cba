#pragma once

#include <QAction>
#include <QMenu>
#include <QToolBar>

#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/SessionLogs/SessionLogViews.h"

namespace cvl::testing {

// The session toolbar's session-log button, as last rebuilt.
inline SessionLogButton* sessionLogButton(const SessionsView& view) {
  for (auto* action : view.toolbar()->actions()) {
    if (action->objectName() == "sessionLog") {
      return qobject_cast<SessionLogButton*>(view.toolbar()->widgetForAction(action));
    }
  }
  return nullptr;
}

// Triggers the menu's item of that text; false when it has none. The menu may rebuild itself
// while the item runs.
inline bool chooseMenuItem(QMenu& menu, const QString& text) {
  QAction* chosen = nullptr;
  for (auto* action : menu.actions()) {
    if (action->text() == text) chosen = action;
  }
  if (chosen) chosen->trigger();
  return chosen != nullptr;
}

}  // namespace cvl::testing
