#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/Snippet.h"

class QMenu;
class QStackedWidget;
class QToolBar;
class QWidgetAction;

namespace cvl {

class AppModel;
class ChromeBackground;
class PaneArea;
class SessionContent;
class SessionInfoButton;
class SessionTabBar;
class TerminalSession;
class TunnelsButton;
class WorkspaceSupport;

// The session column of the main window: the tab strip of the open sessions over the selected
// session's content, or an empty state; with the toolbar of the selected session's actions.
class SessionsView : public QWidget {
  Q_OBJECT

 public:
  explicit SessionsView(AppModel& model, QWidget* parent = nullptr);

  // Opens the SFTP browser of a saved host; without it the Files button is absent.
  std::function<void(const UUID& hostID)> openFiles;
  // Runs a snippet in a session; without it the Run Snippet menu is absent.
  std::function<void(const Snippet&, const std::shared_ptr<TerminalSession>&)> runSnippet;
  // The recording menu of a connected SSH session, between its tunnels and its details.
  std::function<QWidget*(const std::shared_ptr<TerminalSession>&)> sessionLogButton;
  // Adds tools after the view's own groups each time the toolbar is rebuilt; providers run in
  // the order they were added.
  void addPrimaryTools(std::function<void(QToolBar&)> provider);
  // Rebuilds the toolbar, as when what its tools depend on changed elsewhere.
  void refreshToolbar();
  // In a narrow window: no tab strip but a "Sessions (n)" menu, and the selected session alone.
  bool isCompact() const { return compact_; }
  void setCompact(bool compact);
  // Shows the host list, for "New Session…" of the compact menu.
  std::function<void()> showHosts;
  // The compact menu while shown.
  QMenu* sessionsMenu() const { return sessionsMenu_; }

  // The session shown: the one the selection names, none when it names none.
  std::shared_ptr<TerminalSession> selectedSession() const;
  QString windowTitleText() const;
  SessionTabBar* tabBar() const { return tabBar_; }
  QToolBar* toolbar() const { return toolbar_; }
  // The content shown: the empty state or the selected session's content.
  QWidget* content() const;
  SessionContent* contentFor(const UUID& sessionID) const;
  // The panes of the selected tab.
  PaneArea* paneArea() const { return paneArea_; }
  WorkspaceSupport* workspaceSupport() const { return support_; }
  // The object names of the visible toolbar groups, in order.
  QStringList toolbarGroups() const;
  void refresh();

  // Installs the terminal's localized key and hint labels.
  static void installTerminalStrings();

 private:
  // Lays out the selected tab: its workspace's visible panes, or the session alone.
  void refreshContent();
  // The toolbar again when the broadcast it shows changed.
  void refreshBroadcast();
  void addSessionsMenu();

  AppModel& model_;
  std::vector<std::function<void(QToolBar&)>> primaryTools_;
  SessionTabBar* tabBar_;
  QToolBar* toolbar_;
  QStackedWidget* stack_;
  QWidget* empty_;
  PaneArea* paneArea_;
  WorkspaceSupport* support_;
  std::optional<int> shownBroadcast_;
  std::set<UUID> observed_;
  QWidgetAction* workspaceMenu_;
  bool compact_ = false;
  QMenu* sessionsMenu_ = nullptr;
};

}  // namespace cvl
