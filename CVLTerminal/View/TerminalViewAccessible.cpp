#include "CVLTerminal/View/TerminalViewAccessible.h"

#include <QAccessibleEvent>
#include <algorithm>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/TerminalEngineView.h"

namespace cvl {

namespace {

QAccessibleInterface* terminalFactory(const QString&, QObject* object) {
  auto* view = qobject_cast<TerminalEngineView*>(object);
  if (!view) return nullptr;
  TerminalAccessibilityNotifier::of(view);
  return new TerminalViewAccessible(view);
}

// The number of UTF-16 units the first `column` cells of a screen row take in its text.
int unitsBeforeColumn(const TerminalEngineView& view, int row, int column) {
  int units = 0;
  for (int at = 0; at < column && at < view.columns();) {
    const VTermScreenCell cell = view.screenCell(row, at);
    int chars = 0;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      chars += QChar::requiresSurrogates(cell.chars[i]) ? 2 : 1;
    }
    units += std::max(chars, 1);
    at += std::max<int>(cell.width, 1);
  }
  return units;
}

// The visible row and the column in its text at which the cursor stands, or row -1.
std::pair<int, int> caretPlace(const TerminalEngineView& view) {
  const VTermPos cursor = view.engine().cursor();
  const int row = cursor.row + view.scrollOffset();
  if (row < 0 || row >= view.rows()) return {-1, 0};
  return {row, unitsBeforeColumn(view, cursor.row, cursor.col)};
}

}  // namespace

TerminalViewAccessible::TerminalViewAccessible(TerminalEngineView* view)
    : QAccessibleWidget(view, QAccessible::Terminal) {}

void TerminalViewAccessible::install() {
  static const bool installed = [] {
    QAccessible::installFactory(terminalFactory);
    return true;
  }();
  (void)installed;
}

TerminalEngineView* TerminalViewAccessible::view() const {
  return static_cast<TerminalEngineView*>(widget());
}

QString TerminalViewAccessible::visibleText(const TerminalEngineView& view) {
  const auto [caretRow, caretColumn] = caretPlace(view);
  QString text;
  for (int row = 0; row < view.rows(); ++row) {
    if (row > 0) text += QLatin1Char('\n');
    QString line = QString::fromStdString(view.screenLine(row - view.scrollOffset()));
    if (row == caretRow && line.size() < caretColumn)
      line += QString(caretColumn - line.size(), QLatin1Char(' '));
    text += line;
  }
  return text;
}

int TerminalViewAccessible::caretOffset(const TerminalEngineView& view) {
  const auto [caretRow, caretColumn] = caretPlace(view);
  if (caretRow < 0) return -1;
  const QString text = visibleText(view);
  int offset = 0;
  for (int row = 0; row < caretRow; ++row)
    offset = static_cast<int>(text.indexOf(QLatin1Char('\n'), offset)) + 1;
  return offset + caretColumn;
}

void* TerminalViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString TerminalViewAccessible::text(QAccessible::Text type) const {
  if (type == QAccessible::Name) {
    const QString explicitName = widget()->accessibleName();
    if (!explicitName.isEmpty()) return explicitName;
    if (auto* proxy = dynamic_cast<TerminalSession::DelegateProxy*>(view()->delegate().get())) {
      if (proxy->session) return QString::fromStdString(proxy->session->title());
    }
    return QString::fromStdString(view()->title());
  }
  if (type == QAccessible::Value) return visibleText(*view());
  return QAccessibleWidget::text(type);
}

QAccessible::State TerminalViewAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.multiLine = true;
  state.selectableText = true;
  state.editable = true;
  return state;
}

void TerminalViewAccessible::selection(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = 0;
}

int TerminalViewAccessible::selectionCount() const { return 0; }

int TerminalViewAccessible::cursorPosition() const { return std::max(caretOffset(*view()), 0); }

QString TerminalViewAccessible::text(int startOffset, int endOffset) const {
  const QString all = visibleText(*view());
  if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
  startOffset = std::clamp(startOffset, 0, endOffset);
  return all.mid(startOffset, endOffset - startOffset);
}

int TerminalViewAccessible::characterCount() const { return static_cast<int>(visibleText(*view()).size()); }

QRect TerminalViewAccessible::characterRect(int offset) const {
  const QString all = visibleText(*view());
  if (offset < 0 || offset > all.size()) return {};
  const int row = static_cast<int>(all.left(offset).count(QLatin1Char('\n')));
  const int column = offset - static_cast<int>(all.lastIndexOf(QLatin1Char('\n'), offset - 1)) - 1;
  const QSizeF cell = view()->cellSize();
  const QRect local(static_cast<int>(column * cell.width()), static_cast<int>(row * cell.height()),
                    static_cast<int>(cell.width()), static_cast<int>(cell.height()));
  return QRect(view()->mapToGlobal(local.topLeft()), local.size());
}

int TerminalViewAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint local = view()->mapFromGlobal(point);
  const QSizeF cell = view()->cellSize();
  if (!view()->rect().contains(local) || cell.width() <= 0 || cell.height() <= 0) return -1;
  const int row = static_cast<int>(local.y() / cell.height());
  const int column = static_cast<int>(local.x() / cell.width());
  const QString all = visibleText(*view());
  int start = 0;
  for (int at = 0; at < row && start <= all.size(); ++at)
    start = static_cast<int>(all.indexOf(QLatin1Char('\n'), start)) + 1;
  if (start <= 0 && row > 0) return -1;
  int end = static_cast<int>(all.indexOf(QLatin1Char('\n'), start));
  if (end < 0) end = static_cast<int>(all.size());
  return std::min(start + column, end);
}

QString TerminalViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = offset;
  *endOffset = offset;
  return {};
}

TerminalAccessibilityNotifier::TerminalAccessibilityNotifier(TerminalEngineView* view)
    : QObject(view), view_(view) {
  setObjectName(QStringLiteral("TerminalAccessibilityNotifier"));
  timer_.setSingleShot(true);
  timer_.setInterval(intervalMilliseconds);
  connect(&timer_, &QTimer::timeout, this, &TerminalAccessibilityNotifier::flush);
  connect(view, &TerminalEngineView::screenChanged, this, &TerminalAccessibilityNotifier::screenChanged);
  text_ = TerminalViewAccessible::visibleText(*view);
  caret_ = TerminalViewAccessible::caretOffset(*view);
}

TerminalAccessibilityNotifier* TerminalAccessibilityNotifier::of(TerminalEngineView* view) {
  if (auto* notifier =
          view->findChild<TerminalAccessibilityNotifier*>(QString(), Qt::FindDirectChildrenOnly)) {
    return notifier;
  }
  return new TerminalAccessibilityNotifier(view);
}

void TerminalAccessibilityNotifier::screenChanged() {
  if (!timer_.isActive()) timer_.start();
}

void TerminalAccessibilityNotifier::flush() {
  timer_.stop();
  if (!view_) return;
  // A view covered by the lock tells nothing until it shows again.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_.data());
  if (!accessible || !accessible->textInterface()) return;
  const QString text = TerminalViewAccessible::visibleText(*view_);
  const int caret = TerminalViewAccessible::caretOffset(*view_);
  if (text != text_) {
    // Only the changed middle is reported.
    qsizetype head = 0;
    while (head < text.size() && head < text_.size() && text[head] == text_[head]) ++head;
    qsizetype tail = 0;
    while (tail < text.size() - head && tail < text_.size() - head &&
           text[text.size() - 1 - tail] == text_[text_.size() - 1 - tail]) {
      ++tail;
    }
    QAccessibleTextUpdateEvent update(view_.data(), static_cast<int>(head),
                                      text_.mid(head, text_.size() - head - tail),
                                      text.mid(head, text.size() - head - tail));
    text_ = text;
    send(&update);
  }
  if (caret != caret_ && caret >= 0) {
    caret_ = caret;
    QAccessibleTextCursorEvent moved(view_.data(), caret);
    send(&moved);
  }
  caret_ = caret;
}

}  // namespace cvl
