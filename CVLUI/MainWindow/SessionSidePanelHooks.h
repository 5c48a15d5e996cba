#pragma once

#include <QObject>

class QToolBar;

namespace cvl {

class AppModel;
class MainWindowState;
class SessionColumn;

// The session side panel of the main window and its two toolbar buttons: the panel shows while
// the remembered choice wants it and it can show at all; the remembered choice changes only
// while it can.
class SessionSidePanelHooks : public QObject {
  Q_OBJECT

 public:
  static constexpr int minimumWidth = 240;
  static constexpr int idealWidth = 290;
  static constexpr int maximumWidth = 420;

  SessionSidePanelHooks(AppModel& model, MainWindowState& state, SessionColumn& column, QObject* parent = nullptr);

  // Room for the panel and a selected session.
  bool canShowSidePanel() const;
  bool isPresented() const;
  // The window itself opened or closed the panel.
  void presentationChanged(bool presented);
  // "Save as Host…" and "Side Panel", each only when it applies.
  void addTools(QToolBar& toolbar);

 private:
  void update();

  AppModel& model_;
  MainWindowState& state_;
  SessionColumn& column_;
};

}  // namespace cvl
