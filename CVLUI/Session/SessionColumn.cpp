/*
 * Divides the width between the sessions and a side panel, and shows the panel when both its
 * switch is on and a session is selected. refresh() tests the two together after a change of
 * either. Dragging the divider leaves the switch alone and raises a signal for the owner.
 */
#include "CVLUI/Session/SessionColumn.h"

#include <algorithm>

#include "CVLUI/Session/SessionSidePanel.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {

SessionColumn::SessionColumn(AppModel& model, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), model_(model), sessions_(new SessionsView(model)),
      panel_(new SessionSidePanel(model)) {
  setObjectName("detailColumn");
  addWidget(sessions_);
  addWidget(panel_);
  setStretchFactor(0, 1);
  setCollapsible(0, false);
  setCollapsible(1, true);
  setSizes({700, idealWidth_});
  connect(this, &QSplitter::splitterMoved, this, [this] {
    if (showingSidePanel_ && !panel_->isHidden() && sizes().value(1) == 0) emit sidePanelClosedFromWindow();
  });
  connect(&model_, &AppModel::selectedSessionIDChanged, this, &SessionColumn::refresh);
  connect(&model_, &AppModel::sessionsChanged, this, &SessionColumn::refresh);
  connect(&model_, &AppModel::severalOpened, this, &SessionColumn::refresh);
  refresh();
}

void SessionColumn::setShowingSidePanel(bool showing) {
  // A listener that sets the same value back stops here instead of looping through the signal.
  if (showing == showingSidePanel_) return;
  showingSidePanel_ = showing;
  refresh();
  emit showingSidePanelChanged();
}

void SessionColumn::setSidePanelWidths(int minimum, int ideal, int maximum) {
  panel_->setMinimumWidth(minimum);
  panel_->setMaximumWidth(maximum);
  idealWidth_ = ideal;
  setSizes({std::max(width() - ideal, 1), ideal});
}

void SessionColumn::refresh() {
  if (model_.isOpeningSeveral()) return;
  const bool shown = showingSidePanel_ && sessions_->selectedSession() != nullptr;
  // Worked out before setVisible(), which would change isHidden(). At a width of 1000 and an ideal
  // of 290 the split becomes 710 and 290.
  const bool opening = shown && (panel_->isHidden() || sizes().value(1) == 0);
  panel_->setVisible(shown);
  // The panel opens at its ideal width, also after it was dragged closed.
  if (opening) setSizes({std::max(width() - idealWidth_, 1), idealWidth_});
}

}  // namespace cvl
