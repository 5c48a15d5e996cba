#pragma once

#include <QAccessibleWidget>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace cvl {

class TerminalEngineView;

// The terminal view as a screen reader sees it: role Terminal, named after its session, whose
// text is the visible rows joined with line feeds and whose caret is the cursor.
class TerminalViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TerminalViewAccessible(TerminalEngineView* view);

  // Installs the factory that gives every terminal view this interface; once is enough.
  static void install();

  // Where a unit of the text stands on the view: its row, first column and width in cells.
  struct Place {
    int row = 0;
    int column = 0;
    int width = 1;
  };
  // The text with the place of each unit, and one more for its end.
  struct Layout {
    QString text;
    std::vector<Place> places;
    int caret = -1;
  };
  static Layout layout(const TerminalEngineView& view);

  // The visible rows, trailing blanks trimmed except up to the cursor, joined with "\n" where a
  // line ends: a line the terminal wrapped is one line.
  static QString visibleText(const TerminalEngineView& view);
  // The cursor's offset in `visibleText`, or -1 while it is scrolled out of view.
  static int caretOffset(const TerminalEngineView& view);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text type) const override;
  QAccessible::State state() const override;

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override;
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

 private:
  TerminalEngineView* view() const;
};

// Tells assistive technology what changed on a terminal view, at most once per interval however
// fast the output comes.
class TerminalAccessibilityNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr int intervalMilliseconds = 150;
  static constexpr int typedCharactersKept = 64;

  explicit TerminalAccessibilityNotifier(TerminalEngineView* view);
  // The view's notifier, made on first use.
  static TerminalAccessibilityNotifier* of(TerminalEngineView* view);

  // Sends the pending events now.
  void flush();

  // Where the events go; the accessibility bus unless replaced.
  std::function<void(QAccessibleEvent*)> send = [](QAccessibleEvent* event) {
    QAccessible::updateAccessibility(event);
  };

 private:
  void screenChanged();

  void charactersTyped(const QString& text);
  // The changed text [position, position + removed) → inserted, told as insertions or removals where
  // it is one, and the echo of typed characters one character at a time.
  void sendChange(int position, const QString& removed, const QString& inserted);

  QPointer<TerminalEngineView> view_;
  QTimer timer_;
  QString text_;
  int caret_ = -1;
  // Typed characters whose echo has not been seen yet; only the latest are kept.
  QString typed_;
};

}  // namespace cvl
