#pragma once

#include <QToolButton>
#include <QWidget>
#include <memory>

#include "CVLUIModel/Workspaces/Workspace.h"

class QLabel;
class QMenu;

namespace cvl {

class AppModel;
class TerminalSession;

// The items of the "Workspace" menu in four untitled sections: splitting, the workspace,
// broadcast and templates; all read from the model when built.
struct WorkspaceMenuItems {
  static void fill(QMenu& menu, AppModel& model);
};

// The "Workspace" toolbar menu; its items are built each time it opens.
class WorkspaceMenu : public QToolButton {
  Q_OBJECT

 public:
  explicit WorkspaceMenu(AppModel& model, QWidget* parent = nullptr);
  // Builds the items as the menu would show them now.
  void rebuild();

 private:
  void clearItems();

  AppModel& model_;
};

// "Broadcasting to N panes" while the selected workspace broadcasts; a click stops it.
class BroadcastIndicator : public QToolButton {
  Q_OBJECT

 public:
  explicit BroadcastIndicator(AppModel& model, QWidget* parent = nullptr);

  // The panes taking part in the selected workspace's broadcast; none when it is off.
  static std::optional<int> participants(const AppModel& model);
  void stop();

 private:
  AppModel& model_;
};

// The badge of a workspace tab: the symbol and the number of panes, orange while it broadcasts.
class WorkspaceTabBadge : public QWidget {
  Q_OBJECT

 public:
  explicit WorkspaceTabBadge(const Workspace& workspace, QWidget* parent = nullptr);

  QString countText() const;
  bool isBroadcasting() const { return broadcasting_; }
  // Redraws the symbol and count legibly on the colour of the tab they lie on.
  void setSurface(const QColor& surface);

 private:
  bool broadcasting_;
  QLabel* symbol_;
  QLabel* count_;
  QColor shownColor_;
};

// The workspace items of a tab's context menu: broadcast and separating for a workspace tab,
// "Show Beside Current Tab" for another session's tab.
struct WorkspaceTabMenuItems {
  static void fill(QMenu& menu, AppModel& model, const WorkspaceTab& tab,
                   const std::shared_ptr<TerminalSession>& session, bool isSelected);
  // The tab's session becomes the right-hand neighbour of the selected session's pane.
  static void showBeside(AppModel& model, const UUID& tabSession, const UUID& selectedSession);
};

}  // namespace cvl
