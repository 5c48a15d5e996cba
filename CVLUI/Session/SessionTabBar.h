#pragma once

#include <QColor>
#include <QWidget>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "CVLUIModel/Workspaces/Workspace.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;

namespace cvl {

class AppModel;
class TerminalSession;

// One tab of the strip, for a session alone or a whole workspace: state dot, workspace badge,
// title, connection-kind badge and close button. A session's tab can be dragged onto a pane.
class SessionTab : public QWidget {
  Q_OBJECT

 public:
  SessionTab(AppModel& model, WorkspaceTab tab, std::shared_ptr<TerminalSession> session, bool isSelected,
             QWidget* parent = nullptr);

  const WorkspaceTab& tab() const { return tab_; }
  const std::shared_ptr<TerminalSession>& session() const { return session_; }
  // The workspace badge; none for a session's tab.
  QWidget* workspaceBadge() const { return workspaceBadge_; }
  // The context menu's items as it would open now.
  void fillMenu(QMenu& menu);
  bool isSelected() const { return isSelected_; }
  void setSelected(bool selected);
  QString titleText() const;
  // The title as the tab shows it in its width.
  QString shownTitle() const;
  // The title without what tells it from other tabs of the same title.
  QString baseTitle() const;
  // Tabs that would read the same carry what tells them apart after the title (the host's
  // label, their place among them from 2 on), kept in sight where the title is cut.
  const QString& distinction() const { return distinction_; }
  void setDistinction(const QString& distinction);
  QString dotColor() const;
  QToolButton* closeButton() const { return close_; }
  // Selects the tab, as a click does.
  void select();
  // Closes every session of the tab.
  void closeTab();
  void reconnect();
  // Shows the session's state, title, theme and connection kind again.
  void refresh();
  // The connection-kind badge; it steps aside where the tab is too narrow for it and a
  // readable part of the title.
  QLabel* kindBadge() const { return badge_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void fitBadge();

  AppModel& model_;
  WorkspaceTab tab_;
  std::shared_ptr<TerminalSession> session_;
  bool isSelected_;
  bool hovering_ = false;
  QString distinction_;
  std::optional<QPoint> pressedAt_;
  QWidget* dot_;
  QColor shownDotColour_;
  QWidget* workspaceBadge_ = nullptr;
  QLabel* title_;
  QLabel* badge_;
  bool hasBadge_ = false;
  QToolButton* close_;
};

// The strip of tabs of the open sessions at the top of the session column.
class SessionTabBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 38;
  // Between two tabs of the strip.
  static constexpr int kTabGap = 4;

  explicit SessionTabBar(AppModel& model, QWidget* parent = nullptr);

  // Every tab's width for n tabs in a bar `barWidth` wide.
  static double tabWidth(int count, double barWidth);
  // The session a tab stands for: the selected one in the selected tab, else a workspace's
  // last focused session, else the tab's first open session.
  std::shared_ptr<TerminalSession> session(const WorkspaceTab& tab,
                                           const std::optional<WorkspaceTab>& selected) const;
  std::vector<SessionTab*> tabs() const;
  SessionTab* selectedTab() const;
  QScrollArea* scrollArea() const { return scroll_; }
  // The ways to tabs scrolled out of sight, shown while the tabs do not fit: arrows that
  // scroll the strip a tab's width, and a list of every tab.
  QToolButton* scrollLeftButton() const { return left_; }
  QToolButton* scrollRightButton() const { return right_; }
  QToolButton* tabListButton() const { return list_; }
  // The tab lies wholly inside the visible part of the strip.
  bool isShown(const SessionTab& tab) const;

  // Rebuilds the tabs; while the model opens several hosts, only after each turn's opens.
  void rebuild();

 signals:
  // What the tabs read may have changed (the selected one's too, which the window title shows).
  void titlesChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildNow();
  void layoutTabs();
  // A tab's width in the bar as it is now, and with the gap to the next tab.
  int currentTabWidth() const;
  int tabStep() const { return currentTabWidth() + kTabGap; }
  // Scrolls the strip so that the selected tab is in sight.
  void revealSelected();
  void updateOverflow();
  void scrollByTabs(int tabs);
  void fillTabList(QMenu& menu);
  void numberDuplicates();
  // What the tabs show of the workspaces: their panes' count and broadcast, and the tab list.
  std::vector<std::tuple<UUID, std::size_t, bool>> workspaceSummary() const;

  AppModel& model_;
  QScrollArea* scroll_;
  QWidget* strip_;
  QHBoxLayout* row_;
  QToolButton* left_;
  QToolButton* right_;
  QToolButton* list_;
  // Every tab of the list, also one without an open session to show.
  int tabCount_ = 0;
  std::vector<std::tuple<UUID, std::size_t, bool>> shownSummary_;
};

}  // namespace cvl
