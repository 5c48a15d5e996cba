#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace cvl {

class SessionLogController;
class TerminalSession;

// The session toolbar's menu button: start, stop and bookmark the recording, open the logs.
class SessionLogButton : public QToolButton {
  Q_OBJECT

 public:
  SessionLogButton(SessionLogController& controller, TerminalSession& session, QWidget* parent = nullptr);
  // The menu's item texts in order, "" for the separator.
  std::vector<std::string> itemTexts() const;

 private:
  void render();
  void rebuildMenu();

  SessionLogController& controller_;
  QPointer<TerminalSession> session_;
};

// The red "REC" badge over a recorded session; invisible otherwise. While the log cannot be
// written it says so instead of "REC". Clicking it offers "Add Bookmark…" and "Stop Recording".
class RecordingIndicator : public QToolButton {
  Q_OBJECT

 public:
  RecordingIndicator(SessionLogController& controller, TerminalSession& session, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // What the badge reads.
  QString badgeText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();

  SessionLogController& controller_;
  QPointer<TerminalSession> session_;
};

// The "Add Bookmark" prompt of one session, shown while the controller's bookmark session is
// this session; closing it in any way clears that.
class BookmarkPrompt : public QObject {
  Q_OBJECT

 public:
  BookmarkPrompt(SessionLogController& controller, TerminalSession& session, QWidget* content);
  QDialog* dialog() const { return dialog_; }
  // The prompt's "Add".
  void confirm();

 private:
  void render();

  SessionLogController& controller_;
  QPointer<TerminalSession> session_;
  QPointer<QWidget> content_;
  QPointer<QDialog> dialog_;
};

// Puts a session's recording badge at the top-trailing corner of its content, and the bookmark
// prompt on it; both live as long as the content.
class RecordingControls : public QObject {
  Q_OBJECT

 public:
  RecordingControls(SessionLogController& controller, TerminalSession& session, QWidget* content);
  // The controls of a content, when it has them.
  static RecordingControls* of(const QWidget* content);

  RecordingIndicator* indicator() const { return indicator_; }
  BookmarkPrompt* prompt() const { return prompt_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QWidget* content_;
  RecordingIndicator* indicator_;
  BookmarkPrompt* prompt_;
};

// Presents the session-log browser over `window` while the controller asks for it and
// `enabled` allows it; closing the sheet clears the request.
class SessionLogBrowserSheet : public QObject {
  Q_OBJECT

 public:
  SessionLogBrowserSheet(SessionLogController& controller, QWidget* window, std::function<bool()> enabled);
  QDialog* dialog() const { return dialog_; }
  // Re-evaluates `enabled`; the window calls it when what `enabled` reads changes.
  void update();

 private:
  SessionLogController& controller_;
  QPointer<QWidget> window_;
  std::function<bool()> enabled_;
  QPointer<QDialog> dialog_;
};

}  // namespace cvl
