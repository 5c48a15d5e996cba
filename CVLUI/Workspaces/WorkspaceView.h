#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/Workspaces/PaneLayout.h"
#include "CVLUIModel/Workspaces/Workspace.h"

class QBoxLayout;
class QLabel;
class QMimeData;
class QToolButton;

namespace cvl {

class AppModel;
class SessionContent;

// The plain text a dragged session travels as: the prefix and the session's upper-case id.
namespace SessionDragPayload {
inline constexpr std::string_view prefix = "corvelssh-session:";
std::string text(const UUID& sessionID);
// The session a text names; none without the prefix or with a malformed id.
std::optional<UUID> read(std::string_view text);
// The first text that names a session.
std::optional<UUID> first(const QStringList& texts);
// The plain texts of a drop, in order.
QStringList texts(const QMimeData& data);
// Runs a drag of the session from the widget; returns when the drag ends.
void start(QWidget& source, const UUID& sessionID);
}  // namespace SessionDragPayload

// The pane edge nearest to a point of a pane; ties go to the earlier edge, an unmeasured pane
// gives trailing.
PaneEdge nearestEdge(double x, double y, double width, double height);

// The state word of a session: "Connecting", "Connected" or "Disconnected".
QString statusText(const TerminalSession::State& state);
// The state dot's colour: orange, green, grey (closed) or red (ended with a message).
QColor statusColor(const TerminalSession::State& state);

// A symbol drawn in one colour; the broadcast waves are drawn here, the rest come from the
// icon theme.
QPixmap workspaceSymbol(std::string_view symbol, const QColor& color, int size);

// The session shown as selected: the one the selection names, none when it names none.
std::shared_ptr<TerminalSession> shownSelectedSession(const AppModel& model);

// Makes the content that shows a pane's session and adds it to the pane's column; the sessions
// view hands it in.
using PaneContentFactory = std::function<SessionContent*(
    AppModel& model, std::shared_ptr<TerminalSession> session, bool focusOnAppear, QBoxLayout& column)>;

// The title bar of a workspace pane: state dot, title, broadcast, focus-mode and close buttons.
// A click selects the pane's session, a drag carries it to another pane.
class PaneHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 22;

  PaneHeader(AppModel& model, std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

  void render(const Workspace& workspace, bool isFocused, bool broadcasting);
  QString titleText() const;
  QColor tint() const;
  QLabel* dot() const { return dot_; }
  QToolButton* broadcastButton() const { return broadcast_; }
  QToolButton* focusButton() const { return focus_; }
  QToolButton* closeButton() const { return close_; }

  void select();
  void toggleBroadcast();
  void toggleFocusMode();
  void closePane();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void refreshState();
  void refreshTitle();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  bool isFocused_ = false;
  bool broadcasting_ = false;
  QLabel* dot_;
  QLabel* title_;
  QToolButton* broadcast_;
  QToolButton* focus_;
  QToolButton* close_;
  std::optional<QPoint> pressedAt_;
};

// One pane: the header (in a workspace), the session's content, the focus or broadcast
// border, and the drop target that moves a dragged session beside it.
class PaneView : public QWidget {
  Q_OBJECT

 public:
  struct Border {
    QColor color;
    int width;
  };

  PaneView(AppModel& model, std::shared_ptr<TerminalSession> session, bool focusOnAppear,
           const PaneContentFactory& makeContent, QWidget* parent = nullptr);

  void render(const std::optional<Workspace>& workspace, bool showsChrome);
  const std::shared_ptr<TerminalSession>& session() const { return session_; }
  SessionContent* content() const { return content_; }
  PaneHeader* header() const { return header_; }
  bool isFocused() const;
  bool includedInBroadcast() const;
  std::optional<Border> border() const;
  bool dropTargeted() const { return dropTargeted_; }
  QSizeF paneSize() const { return paneSize_; }

  void setDropTargeted(bool targeted);
  // The texts in order and the drop point in the pane's coordinates; whether it was taken.
  bool handleDrop(const QStringList& texts, QPointF location);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refreshOverlay();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  std::optional<Workspace> workspace_;
  bool showsChrome_ = false;
  bool dropTargeted_ = false;
  QSizeF paneSize_;
  PaneHeader* header_;
  SessionContent* content_;
  QWidget* overlay_;
};

// The draggable band over the gap of one split.
class PaneDividerView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int hitMargin = 3;
  static constexpr double minimumExtent = 90;

  PaneDividerView(AppModel& model, PaneDivider divider, UUID workspaceID, QWidget* area);

  const PaneDivider& divider() const { return divider_; }
  // Takes the gap of a new layout; a drag in progress goes on.
  void setDivider(PaneDivider divider, UUID workspaceID);
  // The pointer at a point of the pane area.
  void dragChanged(QPointF areaPoint);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  AppModel& model_;
  PaneDivider divider_;
  UUID workspaceID_;
  QWidget* area_;
  std::optional<QPointF> pressedAt_;
  bool dragging_ = false;
};

// The panes of the selected tab laid out by its pane tree, with the dividers of a workspace
// above them. Keeps one pane per open session, shown only while its pane is in the layout, so
// background sessions keep their terminals.
class PaneArea : public QWidget {
  Q_OBJECT

 public:
  static constexpr double dividerThickness = 1;

  PaneArea(AppModel& model, PaneContentFactory makeContent, QWidget* parent = nullptr);

  void showLayout(const PaneNode& layout, const std::optional<Workspace>& workspace);
  // Drops the panes of sessions that are no longer open.
  void prune();
  PaneView* pane(const UUID& sessionID) const;
  // The shown panes in layout order.
  std::vector<PaneView*> shownPanes() const;
  std::vector<PaneDividerView*> dividers() const { return dividers_; }
  PaneFrames frames() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();

  AppModel& model_;
  PaneContentFactory makeContent_;
  std::optional<PaneNode> layout_;
  std::optional<Workspace> workspace_;
  std::map<UUID, PaneView*> panes_;
  std::vector<PaneDividerView*> dividers_;
};

}  // namespace cvl
