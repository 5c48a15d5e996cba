/*
 * Keeps the session column's side panel in step with the model and the window size. Changes of the
 * stored choice, the selected session, the session list and the size class all lead to update(),
 * which pushes isPresented() into the column. Closing the panel from the window travels the other
 * way, through presentationChanged() into the navigation state. The toolbar buttons act on the
 * model alone, so the toggle's effect comes back through the same signals.
 */
#include "CVLUI/MainWindow/SessionSidePanelHooks.h"

#include <QAction>
#include <QPointer>
#include <QToolBar>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionSidePanel.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

SessionSidePanelHooks::SessionSidePanelHooks(AppModel& model, MainWindowState& state, SessionColumn& column,
                                             QObject* parent)
    : QObject(parent), model_(model), state_(state), column_(column) {
  column_.setSidePanelWidths(minimumWidth, idealWidth, maximumWidth);
  auto* panel = column_.sidePanel();
  panel->saveSessionAsHost = [&model] { model.perform(PaletteAction::app(AppAction::saveSessionAsHost), false); };
  panel->refresh();
  connect(&column_, &SessionColumn::sidePanelClosedFromWindow, this, [this] { presentationChanged(false); });
  connect(&model_.navigation(), &NavigationState::showingSidePanelChanged, this, &SessionSidePanelHooks::update);
  connect(&model_, &AppModel::selectedSessionIDChanged, this, &SessionSidePanelHooks::update);
  connect(&model_, &AppModel::sessionsChanged, this, &SessionSidePanelHooks::update);
  auto* sessions = column_.sessionsView();
  // canShowSidePanel() reads the size class, so the Side Panel button has to be refreshed together
  // with the panel.
  connect(&state_, &MainWindowState::sizeClassChanged, this, [this, sessions] {
    update();
    sessions->refreshToolbar();
  });
  // The callback is handed to the view, which may outlive the hooks; the QPointer turns a late
  // call into nothing.
  sessions->addPrimaryTools([self = QPointer<SessionSidePanelHooks>(this)](QToolBar& toolbar) {
    if (self) self->addTools(toolbar);
  });
  update();
}

bool SessionSidePanelHooks::canShowSidePanel() const { return !state_.isCompact() && model_.selectedSession(); }

bool SessionSidePanelHooks::isPresented() const {
  return canShowSidePanel() && model_.navigation().showingSidePanel();
}

// In a compact window a report of false leaves a stored true alone, so the panel returns once
// there is room again.
void SessionSidePanelHooks::presentationChanged(bool presented) {
  if (canShowSidePanel()) model_.navigation().setShowingSidePanel(presented);
  update();
}

void SessionSidePanelHooks::update() { column_.setShowingSidePanel(isPresented()); }

// The two conditions are independent: a compact window with a quick connection selected gets the
// save button but no toggle.
void SessionSidePanelHooks::addTools(QToolBar& toolbar) {
  const auto selected = model_.selectedSession();
  if (selected && model_.quickConnectTarget(selected->id())) {
    auto* save = toolbar.addAction(SymbolIcon::icon("square.and.arrow.down"), uiQText("Save as Host\u2026"));
    save->setObjectName("saveAsHost");
    save->setToolTip(uiQText("Save this quick connection as a host"));
    connect(save, &QAction::triggered, &model_,
            [model = &model_] { model->perform(PaletteAction::app(AppAction::saveSessionAsHost), false); });
  }
  if (canShowSidePanel()) {
    auto* toggle = toolbar.addAction(SymbolIcon::icon("sidebar.right"), uiQText("Side Panel"));
    toggle->setObjectName("sidePanel");
    toggle->setToolTip(uiQText("Show or Hide Side Panel"));
    connect(toggle, &QAction::triggered, &model_, [model = &model_] { model->navigation().toggleSidePanel(); });
  }
}

}  // namespace cvl
