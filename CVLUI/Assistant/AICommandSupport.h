#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "CVLBase/Core/UUID.h"
#include "CVLUI/Assistant/AICommandView.h"

class QAction;
class QToolBar;
class QWidget;

namespace cvl {

class AICommandController;
class AppModel;
class AppModelAI;
class TerminalSession;

// Connects the assistant to the session window: the toolbar button, and the one sheet that
// every route to the assistant (button, menu, palette, shortcut) ends in. Main thread only.
class AICommandSupport : public QObject {
  Q_OBJECT

 public:
  AICommandSupport(AppModel& model, AppModelAI& ai, QWidget* window = nullptr);
  ~AICommandSupport() override;

  void setWindow(QWidget* window) { window_ = window; }

  static QString title();
  // The title, with the action's shortcut in parentheses unless the user removed it.
  static QString helpText(const AppModel& model);
  // The session the sheet is for: none while locked, without a prompt session, or when that
  // session is gone or not connected.
  static std::shared_ptr<TerminalSession> presentedTarget(const AppModel& model, const AICommandController& ai);
  // Assistant active, and the selected session connected.
  static bool showsToolbarButton(const AppModel& model, const AICommandController& ai);

  // Adds the button when it is shown; it performs the assistant action like the menu does.
  QAction* addToolbarButton(QToolBar& toolbar);
  AICommandView* sheet() const { return sheet_; }

 signals:
  // Whether the button is shown may have changed.
  void toolbarChanged();

 private:
  void update();
  void watch(const std::shared_ptr<TerminalSession>& session);

  AppModel& model_;
  AppModelAI& ai_;
  QPointer<QWidget> window_;
  QPointer<AICommandView> sheet_;
  std::optional<UUID> sheetSession_;
  QPointer<TerminalSession> watched_;
};

}  // namespace cvl
