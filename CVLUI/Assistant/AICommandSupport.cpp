/*
 * Keeps at most one AI command sheet in step with the model. Signals for the prompt session, the
 * session list, the lock and the watched session's state lead to update(), which withdraws a sheet
 * that no longer fits and opens one when there is a target. The sheet follows the prompt session,
 * while the toolbar button depends on the selected session. The model and the assistant are held
 * by reference, so both must outlive this object.
 */
#include "CVLUI/Assistant/AICommandSupport.h"

#include <QAction>
#include <QToolBar>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Assistant/AICommandView.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Commands/KeyEvents.h"
#include "CVLUIModel/Commands/PaletteAction.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

AICommandSupport::AICommandSupport(AppModel& model, AppModelAI& ai, QWidget* window)
    : model_(model), ai_(ai), window_(window) {
  auto& controller = ai_.ai();
  connect(&controller, &AICommandController::promptSessionIDChanged, this, &AICommandSupport::update);
  connect(&controller, &AICommandController::settingsChanged, this, &AICommandSupport::toolbarChanged);
  connect(&model_, &AppModel::sessionsChanged, this, &AICommandSupport::update);
  connect(&model_.lock(), &AppLocking::isLockedChanged, this, &AICommandSupport::update);
}

// Deleting the sheet bypasses AICommandView::done(), so the prompt session is not cleared; the
// view's destructor still stops dictation and the request.
AICommandSupport::~AICommandSupport() { delete sheet_; }

QString AICommandSupport::title() { return uiQText("Ask AI for a Command\u2026"); }

QString AICommandSupport::helpText(const AppModel& model) {
  const auto shortcut = model.navigation().shortcuts().shortcut(AppAction::aiCommand);
  if (!shortcut) return title();
  return title() + " (" + nativeText(*shortcut) + ")";
}

std::shared_ptr<TerminalSession> AICommandSupport::presentedTarget(const AppModel& model,
                                                                   const AICommandController& ai) {
  if (model.lock().isLocked() || !ai.promptSessionID()) return nullptr;
  auto session = model.session(*ai.promptSessionID());
  if (!session || !session->isConnected()) return nullptr;
  return session;
}

bool AICommandSupport::showsToolbarButton(const AppModel& model, const AICommandController& ai) {
  const auto session = model.selectedSession();
  return ai.settings().isActive() && model.selectedSessionID() && session && session->isConnected();
}

QAction* AICommandSupport::addToolbarButton(QToolBar& toolbar) {
  if (!showsToolbarButton(model_, ai_.ai())) return nullptr;
  auto* button = toolbar.addAction(SymbolIcon::icon("sparkles"), title());
  button->setObjectName("askAI");
  button->setToolTip(helpText(model_));
  // The model is both the receiver and the captured pointer, so the button's action does not
  // depend on this object.
  connect(button, &QAction::triggered, &model_,
          [model = &model_] { model->perform(PaletteAction::app(AppAction::aiCommand), false); });
  return button;
}

void AICommandSupport::watch(const std::shared_ptr<TerminalSession>& session) {
  // Without this check every update() would connect the same session again, and one state change
  // would then run update() several times.
  if (watched_ == session.get()) return;
  if (watched_) disconnect(watched_, nullptr, this, nullptr);
  watched_ = session.get();
  if (watched_) connect(watched_, &TerminalSession::stateChanged, this, &AICommandSupport::update);
}

void AICommandSupport::update() {
  const auto target = presentedTarget(model_, ai_.ai());
  const auto promptID = ai_.ai().promptSessionID();
  // The prompt session is watched even while it is no valid target, so that its reconnecting can
  // bring a sheet back.
  watch(promptID ? model_.session(*promptID) : nullptr);
  if (sheet_ && (!target || target->id() != sheetSession_)) {
    // Off screen without forgetting the prompt session: locking, closing or losing the
    // session does not change it.
    auto* old = sheet_.data();
    // Cleared before the withdrawal, so the code below can open a new sheet: when the prompt moves
    // from one connected session to another, the first sheet goes and the second opens in the same
    // call.
    sheet_ = nullptr;
    old->withdraw();
  }
  if (!target || sheet_) return;
  sheet_ = new AICommandView(ai_, target, ai_.makeAIRun(target), window_);
  sheetSession_ = target->id();
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->open();
}

}  // namespace cvl
