#pragma once

#include <QWidget>
#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace cvl {

class AppModel;
class TerminalSession;

// One tab of the strip: state dot, title, connection-kind badge and close button.
class SessionTab : public QWidget {
  Q_OBJECT

 public:
  SessionTab(AppModel& model, std::shared_ptr<TerminalSession> session, bool isSelected, QWidget* parent = nullptr);

  const std::shared_ptr<TerminalSession>& session() const { return session_; }
  bool isSelected() const { return isSelected_; }
  QString titleText() const;
  QString dotColor() const;
  QToolButton* closeButton() const { return close_; }
  // Closes every session of the tab.
  void closeTab();
  void reconnect();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  AppModel& model_;
  std::shared_ptr<TerminalSession> session_;
  bool isSelected_;
  bool hovering_ = false;
  QLabel* dot_;
  QLabel* title_;
  QLabel* badge_;
  QToolButton* close_;
};

// The strip of tabs of the open sessions at the top of the session column.
class SessionTabBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 38;

  explicit SessionTabBar(AppModel& model, QWidget* parent = nullptr);

  // Every tab's width for n tabs in a bar `barWidth` wide.
  static double tabWidth(int count, double barWidth);
  std::vector<SessionTab*> tabs() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void layoutTabs();

  AppModel& model_;
  QScrollArea* scroll_;
  QWidget* strip_;
  QHBoxLayout* row_;
};

}  // namespace cvl
