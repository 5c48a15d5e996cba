#pragma once

#include <QSplitter>

namespace cvl {

class AppModel;
class SessionSidePanel;
class SessionsView;

// The main window's third column: the sessions view with the side panel beside it, shown
// while the panel is switched on and a session is selected. Dragging the panel closed is the
// window closing it.
class SessionColumn : public QSplitter {
  Q_OBJECT

 public:
  explicit SessionColumn(AppModel& model, QWidget* parent = nullptr);

  SessionsView* sessionsView() const { return sessions_; }
  SessionSidePanel* sidePanel() const { return panel_; }
  bool showingSidePanel() const { return showingSidePanel_; }
  void setShowingSidePanel(bool showing);
  void toggleSidePanel() { setShowingSidePanel(!showingSidePanel_); }
  // The panel's width range; it opens at the ideal width.
  void setSidePanelWidths(int minimum, int ideal, int maximum);

 signals:
  void showingSidePanelChanged();
  void sidePanelClosedFromWindow();

 private:
  void refresh();

  AppModel& model_;
  SessionsView* sessions_;
  SessionSidePanel* panel_;
  bool showingSidePanel_ = false;
  int idealWidth_ = 290;
};

}  // namespace cvl
