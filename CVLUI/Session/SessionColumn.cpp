#include "CVLUI/Session/SessionColumn.h"

#include "CVLUI/App/AppModel.h"
#include "CVLUI/Session/SessionSidePanel.h"
#include "CVLUI/Session/SessionsView.h"

namespace cvl {

SessionColumn::SessionColumn(AppModel& model, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), model_(model), sessions_(new SessionsView(model)),
      panel_(new SessionSidePanel(model)) {
  setObjectName("detailColumn");
  addWidget(sessions_);
  addWidget(panel_);
  setStretchFactor(0, 1);
  setCollapsible(0, false);
  setCollapsible(1, false);
  setSizes({700, 290});
  connect(&model_, &AppModel::selectedSessionIDChanged, this, &SessionColumn::refresh);
  connect(&model_, &AppModel::sessionsChanged, this, &SessionColumn::refresh);
  refresh();
}

void SessionColumn::setShowingSidePanel(bool showing) {
  if (showing == showingSidePanel_) return;
  showingSidePanel_ = showing;
  refresh();
  emit showingSidePanelChanged();
}

void SessionColumn::refresh() { panel_->setVisible(showingSidePanel_ && sessions_->selectedSession() != nullptr); }

}  // namespace cvl
