/*
 * Presents the visible terminal screen to assistive technology as one text with a caret. A single
 * layout pass turns rows into text and records the cell of each UTF-16 unit, and the queries for
 * text, caret, rectangles and points compute it afresh. A notifier owned by the view gathers
 * screen changes over a short interval, compares the new text with the last one it told, and sends
 * only the difference. Typed characters are remembered so that their echo can be reported one by
 * one.
 */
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
  // Change events start with the first request for the view's interface, since the notifier is
  // created here.
  TerminalAccessibilityNotifier::of(view);
  return new TerminalViewAccessible(view);
}

// One visible row's text and the first column and width in cells of each of its UTF-16 units.
struct RowText {
  QString text;
  std::vector<int> columns;
  std::vector<int> widths;
};

RowText rowText(const TerminalEngine& engine, std::int64_t line) {
  RowText row;
  row.text = engine.lineText(line, 0, engine.columns(), &row.columns);
  // Widths are worked out from right to left, with next holding the column where the following
  // character starts. Columns 0, 1, 3 on a 4-column screen give widths 1, 2, 1. Units that share a
  // column, such as a surrogate pair, share its width.
  row.widths.resize(row.columns.size());
  int next = engine.columns();
  for (std::size_t i = row.columns.size(); i-- > 0;) {
    if (i + 1 < row.columns.size() && row.columns[i + 1] != row.columns[i]) next = row.columns[i + 1];
    row.widths[i] = next - row.columns[i];
  }
  return row;
}

}  // namespace

TerminalViewAccessible::Layout TerminalViewAccessible::layout(const TerminalEngineView& view) {
  const TerminalEngine& engine = view.engine();
  const std::int64_t first = engine.firstVisibleLine();
  const VTermPos cursor = engine.cursor();
  // Scrolling back moves the cursor's row down the view. Once it passes the last row, no row
  // matches it and the layout finds no caret.
  const int caretRow = cursor.row + view.scrollOffset();
  Layout layout;
  int end = 0;
  auto add = [&layout](QChar unit, Place place) {
    layout.text += unit;
    layout.places.push_back(place);
  };
  RowText next = rowText(engine, first);
  for (int row = 0; row < view.rows(); ++row) {
    const RowText current = std::move(next);
    // A row the terminal wrapped goes on in the next one as one line, without the blank a wide
    // character leaves where it went on.
    const bool goesOn = row + 1 < view.rows() && engine.wrapsIntoNextLine(first + row);
    if (row + 1 < view.rows()) next = rowText(engine, first + row + 1);
    qsizetype kept = current.text.size();
    if (goesOn) {
      if (kept > 0 && current.text.back() == QLatin1Char(' ') && !next.widths.empty() && next.widths[0] == 2)
        --kept;
    } else {
      // Trailing blanks go, but on the caret's row only those at or after the cursor. With "$ ls"
      // and the cursor in column 5, the blank in column 4 stays, so the caret follows it.
      while (kept > 0 && current.text[kept - 1] == QLatin1Char(' ') &&
             (row != caretRow || current.columns[kept - 1] >= cursor.col)) {
        --kept;
      }
    }
    end = 0;
    for (qsizetype i = 0; i < kept; ++i) {
      // The caret takes the offset of the first unit at or beyond the cursor's column.
      if (row == caretRow && layout.caret < 0 && current.columns[i] >= cursor.col)
        layout.caret = static_cast<int>(layout.text.size());
      add(current.text[i], {row, current.columns[i], current.widths[i]});
      end = current.columns[i] + current.widths[i];
    }
    if (row == caretRow && layout.caret < 0) {
      // The caret beyond the text stands after the blanks up to it.
      for (; end < cursor.col; ++end) add(QLatin1Char(' '), {row, end, 1});
      layout.caret = static_cast<int>(layout.text.size());
    }
    // The line break gets a one-cell place just past the row's end, so it has a rectangle too.
    if (!goesOn && row + 1 < view.rows()) add(QLatin1Char('\n'), {row, end, 1});
  }
  // One closing place more than there are units, so the offset at the very end of the text also
  // has a position.
  layout.places.push_back({view.rows() - 1, end, 1});
  return layout;
}

TerminalViewAccessible::TerminalViewAccessible(TerminalEngineView* view)
    : QAccessibleWidget(view, QAccessible::Terminal) {}

void TerminalViewAccessible::install() {
  // The static's initializer runs once, so repeated calls install the factory a single time.
  static const bool installed = [] {
    QAccessible::installFactory(terminalFactory);
    return true;
  }();
  (void)installed;
}

TerminalEngineView* TerminalViewAccessible::view() const {
  // The cast is valid because the constructor accepts only this view type.
  return static_cast<TerminalEngineView*>(widget());
}

QString TerminalViewAccessible::visibleText(const TerminalEngineView& view) { return layout(view).text; }

int TerminalViewAccessible::caretOffset(const TerminalEngineView& view) { return layout(view).caret; }

void* TerminalViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString TerminalViewAccessible::text(QAccessible::Text type) const {
  // A name set on the widget wins, then the session's title, then the view's own title.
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

// A caret scrolled out of view is reported as offset 0.
int TerminalViewAccessible::cursorPosition() const { return std::max(caretOffset(*view()), 0); }

QString TerminalViewAccessible::text(int startOffset, int endOffset) const {
  const QString all = visibleText(*view());
  // A negative end means the end of the text: with 10 units, 4 and -1 give the last 6. The end is
  // settled first because the start is clamped against it, which keeps the length from going
  // negative.
  if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
  startOffset = std::clamp(startOffset, 0, endOffset);
  return all.mid(startOffset, endOffset - startOffset);
}

int TerminalViewAccessible::characterCount() const { return static_cast<int>(visibleText(*view()).size()); }

// A unit's rectangle covers its cells: two for a wide character, one for each half of a surrogate
// pair or a combining mark on the cell of its character.
QRect TerminalViewAccessible::characterRect(int offset) const {
  const Layout all = layout(*view());
  if (offset < 0 || offset >= static_cast<int>(all.places.size())) return {};
  const Place& place = all.places[static_cast<std::size_t>(offset)];
  const QSizeF cell = view()->cellSize();
  const QRect local(static_cast<int>(place.column * cell.width()), static_cast<int>(place.row * cell.height()),
                    static_cast<int>(place.width * cell.width()), static_cast<int>(cell.height()));
  return QRect(view()->mapToGlobal(local.topLeft()), local.size());
}

// The first unit of the cell at the point; past a row's text, the offset where the text ends.
int TerminalViewAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint local = view()->mapFromGlobal(point);
  const QSizeF cell = view()->cellSize();
  // Points outside the view give -1, and the size check keeps the divisions below from dividing by
  // zero.
  if (!view()->rect().contains(local) || cell.width() <= 0 || cell.height() <= 0) return -1;
  const int row = static_cast<int>(local.y() / cell.height());
  const int column = static_cast<int>(local.x() / cell.width());
  const Layout all = layout(*view());
  int rowEnd = -1;
  // The closing place is left out, as it has no unit in the text to look at.
  for (std::size_t at = 0; at + 1 < all.places.size(); ++at) {
    const Place& place = all.places[at];
    if (place.row < row) continue;
    if (place.row > row) break;
    if (column >= place.column && column < place.column + place.width) return static_cast<int>(at);
    // For a row "ab" with its line break at offset 2, a point in column 7 gives 2, the break
    // itself. A row without a break gives the offset after its last unit.
    rowEnd = static_cast<int>(at) + (all.text[static_cast<qsizetype>(at)] == QLatin1Char('\n') ? 0 : 1);
  }
  // No unit lies on the row: if it is the last one, the end of the text is meant.
  return rowEnd >= 0 ? rowEnd : (row == all.places.back().row ? static_cast<int>(all.text.size()) : -1);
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
  connect(view, &TerminalEngineView::charactersTyped, this, &TerminalAccessibilityNotifier::charactersTyped);
  // The screen as it stands becomes the baseline, so the first flush tells only what changed
  // since.
  text_ = TerminalViewAccessible::visibleText(*view);
  caret_ = TerminalViewAccessible::caretOffset(*view);
}

TerminalAccessibilityNotifier* TerminalAccessibilityNotifier::of(TerminalEngineView* view) {
  // An existing notifier is reused; a second one would tell each change twice.
  if (auto* notifier =
          view->findChild<TerminalAccessibilityNotifier*>(QString(), Qt::FindDirectChildrenOnly)) {
    return notifier;
  }
  return new TerminalAccessibilityNotifier(view);
}

void TerminalAccessibilityNotifier::screenChanged() {
  // A running timer isn't restarted, so steady output can't keep putting off the flush.
  if (!timer_.isActive()) timer_.start();
}

void TerminalAccessibilityNotifier::charactersTyped(const QString& text) {
  typed_ += text;
  // Only the newest characters are kept, which bounds the memory when typing brings no echo.
  if (typed_.size() > typedCharactersKept) typed_ = typed_.right(typedCharactersKept);
}

void TerminalAccessibilityNotifier::sendChange(int position, const QString& removed, const QString& inserted) {
  if (inserted.isEmpty()) {
    QAccessibleTextRemoveEvent event(view_.data(), position, removed);
    send(&event);
    return;
  }
  if (!removed.isEmpty()) {
    QAccessibleTextUpdateEvent event(view_.data(), position, removed, inserted);
    send(&event);
    return;
  }
  // The echo of typed characters: the latest typed run the insertion starts with, each character
  // told as it was typed, so that a reader that spoke the keys knows them again. Characters typed
  // without an echo (a password) are passed over.
  qsizetype echoed = 0;
  qsizetype from = typed_.size();
  for (qsizetype start = 0; start < typed_.size(); ++start) {
    qsizetype length = 0;
    while (start + length < typed_.size() && length < inserted.size() &&
           typed_[start + length] == inserted[length]) {
      ++length;
    }
    // On equal lengths the later start wins. With "lsls" typed and "ls" inserted, the match at 2
    // replaces the one at 0, and everything typed up to its end is forgotten.
    if (length > 0 && length >= echoed) {
      echoed = length;
      from = start;
    }
  }
  // A match ending between the halves of a surrogate pair gives up the first half, so the pair is
  // sent whole with the remainder.
  if (echoed > 0 && inserted[echoed - 1].isHighSurrogate()) --echoed;
  typed_.remove(0, echoed > 0 ? from + echoed : 0);
  qsizetype at = 0;
  while (at < echoed) {
    const qsizetype length = inserted[at].isHighSurrogate() ? 2 : 1;
    QAccessibleTextInsertEvent event(view_.data(), position + static_cast<int>(at), inserted.mid(at, length));
    send(&event);
    at += length;
  }
  // Whatever follows the echo, such as a command's output, goes out as one insertion.
  if (at < inserted.size()) {
    QAccessibleTextInsertEvent event(view_.data(), position + static_cast<int>(at), inserted.mid(at));
    send(&event);
  }
}

void TerminalAccessibilityNotifier::flush() {
  timer_.stop();
  if (!view_) return;
  // A view covered by the lock tells nothing until it shows again.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_.data());
  // Leaving here keeps the old text and caret, so a later flush reports the accumulated
  // difference.
  if (!accessible || !accessible->textInterface()) return;
  const QString text = TerminalViewAccessible::visibleText(*view_);
  const int caret = TerminalViewAccessible::caretOffset(*view_);
  if (text != text_) {
    // Only the changed middle is reported.
    qsizetype head = 0;
    while (head < text.size() && head < text_.size() && text[head] == text_[head]) ++head;
    qsizetype tail = 0;
    // The bound by head stops the two matches from overlapping. From "aa" to "aaa", head is 2 and
    // tail 0, so one "a" is inserted at 2; an unbounded tail would make the lengths negative.
    while (tail < text.size() - head && tail < text_.size() - head &&
           text[text.size() - 1 - tail] == text_[text_.size() - 1 - tail]) {
      ++tail;
    }
    const QString removed = text_.mid(head, text_.size() - head - tail);
    // The baseline moves on before the event is sent, so a flush entered during sending doesn't
    // tell the same change again.
    text_ = text;
    sendChange(static_cast<int>(head), removed, text.mid(head, text.size() - head - tail));
  }
  if (caret != caret_ && caret >= 0) {
    caret_ = caret;
    QAccessibleTextCursorEvent moved(view_.data(), caret);
    send(&moved);
  }
  // A caret that left the view is stored without an event, so its return is told even at the same
  // offset.
  caret_ = caret;
}

}  // namespace cvl
