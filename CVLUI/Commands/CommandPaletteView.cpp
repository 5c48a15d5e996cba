/*
 * Shows the command palette, a query field above ranked rows, and passes the chosen action to
 * choose_. PaletteRows supplies prepared rows; reload() and takePrepared() rank them for query_
 * into rows_, and render() writes these into PaletteRow widgets that are kept and reused. The
 * widget at index i of rowViews_ shows rows_[i], and selection_ is an index into both, so a change
 * of rows_ has to be followed by render(). Keys come in through the event filter on the field and
 * clicks through the rows, and both ways of choosing end in clickRow().
 */
#include "CVLUI/Commands/CommandPaletteView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLBase/Core/Overloaded.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/KeyEvents.h"
#include "CVLUIModel/Text/UIText.h"

using namespace cvl::Text;

namespace cvl {

namespace {

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet("color: palette(mid);");
  return line;
}

QFont captionFont(bool monospaced) {
  QFont font = monospaced ? QFont("monospace") : QApplication::font();
  // The style hint lets Qt fall back to another fixed-width font where no family named "monospace"
  // is installed.
  font.setStyleHint(monospaced ? QFont::Monospace : QFont::AnyStyle);
  font.setPointSizeF(QApplication::font().pointSizeF() * 0.85);
  return font;
}

// A label whose size does not come from laying its text out: sixty rows can change text at
// once without sixty text layouts, the texts being laid out only when painted.
class RowLabel : public QLabel {
 public:
  // `fitsText`: as wide as the plain text, from widths kept per text; else one line of any width.
  RowLabel(bool fitsText, QWidget* parent) : QLabel(parent), fitsText_(fitsText) {}
  // The size is kept in hint_ until the font or style changes; a label that fits its text also
  // measures again when the text differs from hintText_. Without fitsText_ the width is just the
  // margins, so a new text never changes the hint and the layout's stretch decides the real width.
  QSize sizeHint() const override {
    if (!hint_.isValid() || (fitsText_ && hintText_ != text())) {
      const QFontMetrics metrics(font());
      const QMargins margins = contentsMargins();
      int textWidth = 0;
      if (fitsText_) {
        hintText_ = text();
        // Shared by all RowLabels, so a text measured in one row is not measured again in another.
        // The font is part of the key because the same text has another width in another font.
        static QHash<QString, int> widths;
        const QString key = font().key() + QLatin1Char('\n') + hintText_;
        const auto found = widths.constFind(key);
        textWidth = found != widths.cend() ? *found : *widths.insert(key, measured(metrics));
      }
      // A plain line is as tall as the label measures one; rich text as the font's height.
      const int lineHeight = textFormat() == Qt::PlainText
                                 ? metrics.boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::AlignTop, "X").height()
                                 : metrics.height();
      hint_ = QSize(textWidth + margins.left() + margins.right(), lineHeight + margins.top() + margins.bottom());
    }
    return hint_;
  }
  // With the minimum equal to the hint, detail and shortcut cannot be squeezed below their text,
  // while title and subtitle may shrink and give way to them.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* event) override {
    // A style change can bring another font too, so both events discard the kept size.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) hint_ = QSize();
    QLabel::changeEvent(event);
  }

 private:
  // Measured as the label measures its plain text.
  int measured(const QFontMetrics& metrics) const {
    // Reads hintText_, which sizeHint() has to set before it calls this.
    return metrics.boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::AlignTop, hintText_).width();
  }

  bool fitsText_;
  mutable QString hintText_;
  mutable QSize hint_;
};

}  // namespace

PaletteRow::PaletteRow(QWidget* parent) : QFrame(parent) {
  // The style sheet in setSelected() addresses the frame by this name, which keeps background and
  // rounding off the child labels.
  setObjectName("PaletteRow");
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(10);
  icon_ = new QLabel(this);
  icon_->setFixedWidth(22);
  icon_->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon_);

  // The title and subtitle take the width the detail and shortcut leave.
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title_ = new RowLabel(false, this);
  // The title alone is rich text, because titleMarkup() marks matches in bold and escapes the
  // rest. The other labels are plain and show their characters literally.
  title_->setTextFormat(Qt::RichText);
  texts->addWidget(title_);
  subtitle_ = new RowLabel(false, this);
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setFont(captionFont(true));
  texts->addWidget(subtitle_);
  layout->addLayout(texts, 1);
  layout->addSpacing(8);
  detail_ = new RowLabel(true, this);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setFont(captionFont(false));
  layout->addWidget(detail_);
  shortcut_ = new RowLabel(true, this);
  shortcut_->setTextFormat(Qt::PlainText);
  shortcut_->setFont(captionFont(true));
  layout->addWidget(shortcut_);
}

// One widget shows many items in turn, so every part is either set or cleared here. A missing
// subtitle or shortcut is emptied and hidden; otherwise the one of the former item would remain.
void PaletteRow::setRow(const PaletteItem& item, const std::vector<int>& positions, const QPixmap& icon) {
  // Only what differs from the row shown before is set again.
  const QString title = QString::fromStdString(item.title);
  if (accessibleName() != title) setAccessibleName(title);
  // Equal cache keys mean the same pixmap contents, so an unchanged icon is recognised without
  // comparing pixels.
  if (icon_->pixmap().cacheKey() != icon.cacheKey()) icon_->setPixmap(icon);
  const QString markup = titleMarkup(item.title, positions);
  if (title_->text() != markup) title_->setText(markup);
  const bool hasSubtitle = item.subtitle && !item.subtitle->empty();
  const QString subtitle = hasSubtitle ? QString::fromStdString(*item.subtitle) : QString();
  if (subtitle_->text() != subtitle) subtitle_->setText(subtitle);
  subtitle_->setVisible(hasSubtitle);
  const QString detail = QString::fromStdString(item.detail);
  if (detail_->text() != detail) detail_->setText(detail);
  const QString shortcut = item.shortcut ? nativeText(*item.shortcut) : QString();
  if (shortcut_->text() != shortcut) shortcut_->setText(shortcut);
  shortcut_->setVisible(item.shortcut.has_value());
}

// isHidden() tells whether setRow() hid the label itself. isVisible() would also be false while
// the palette as a whole is not shown.
QLabel* PaletteRow::subtitle() const { return subtitle_->isHidden() ? nullptr : subtitle_; }

QLabel* PaletteRow::shortcut() const { return shortcut_->isHidden() ? nullptr : shortcut_; }

void PaletteRow::setSelected(bool isSelected) {
  // Setting style sheets makes Qt restyle the labels, so an unchanged state returns early. styled_
  // lets the first call through, whatever isSelected_ holds, because the row has no colors before
  // it.
  if (styled_ && isSelected_ == isSelected) return;
  styled_ = true;
  isSelected_ = isSelected;
  const QColor accent = palette().color(QPalette::Highlight);
  const QString primary = isSelected ? "white" : palette().color(QPalette::WindowText).name();
  const QString secondary = palette().color(QPalette::PlaceholderText).name();
  // On the highlight color the lesser texts are white with the given opacity, so dimmed(0.8) gives
  // rgba(255,255,255,0.8). In an unselected row the opacity is ignored and the placeholder color
  // is used.
  auto dimmed = [&](double opacity) { return isSelected ? QString("rgba(255,255,255,%1)").arg(opacity) : secondary; };
  setStyleSheet(isSelected ? QString("#PaletteRow { background: %1; border-radius: 7px; }").arg(accent.name())
                           : QString("#PaletteRow { background: transparent; }"));
  title_->setStyleSheet(QString("color: %1;").arg(primary));
  subtitle_->setStyleSheet(QString("color: %1;").arg(dimmed(0.8)));
  detail_->setStyleSheet(QString("color: %1;").arg(dimmed(0.85)));
  shortcut_->setStyleSheet(
      QString("color: %1;").arg(isSelected ? dimmed(0.85) : palette().color(QPalette::Mid).darker(130).name()));
}

// Turns a title into rich text with the matched characters in bold. For "top" and positions {0, 2}
// the "t" and the "p" each get their own pair of bold tags and the "o" stays plain.
QString PaletteRow::titleMarkup(const std::string& title, const std::vector<int>& positions) {
  // Positions ascend; each matched character is bold on its own.
  QString markup;
  auto next = positions.begin();
  int index = 0;
  // Handles one character: skips positions already passed, then wraps what append() writes if this
  // index is matched. index counts characters of the title, not of the markup, so it grows by one
  // even where an escape writes several.
  auto add = [&](auto&& append) {
    while (next != positions.end() && *next < index) ++next;
    const bool bold = next != positions.end() && *next == index;
    if (bold) markup += QLatin1String("<b>");
    append();
    if (bold) markup += QLatin1String("</b>");
    ++index;
  };
  // In ASCII each byte is one character, so the quick byte loop below counts the same indexes.
  // Other text, and text with a carriage return, goes through characters(), which decides what
  // counts as one character.
  const bool ascii = std::all_of(title.begin(), title.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
  if (!ascii) {
    for (const auto& character : characters(title)) {
      add([&] { markup += QString::fromStdString(character).toHtmlEscaped(); });
    }
    return markup;
  }
  // 7 is the length of an opening and a closing bold tag, 3 plus 4. Escapes are not counted, and
  // the string grows by itself when they need more.
  markup.reserve(static_cast<qsizetype>(title.size() + 7 * positions.size()));
  for (const char c : title) {
    add([&] {
      switch (c) {
        case '<': markup += QLatin1String("&lt;"); break;
        case '>': markup += QLatin1String("&gt;"); break;
        case '&': markup += QLatin1String("&amp;"); break;
        case '"': markup += QLatin1String("&quot;"); break;
        default: markup += QLatin1Char(c);
      }
    });
  }
  return markup;
}

void PaletteRow::mouseReleaseEvent(QMouseEvent* event) {
  // The release has to happen inside the row, so dragging off it before letting go cancels the
  // click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QFrame::mouseReleaseEvent(event);
}

// Makes its own PaletteRows and hands it to the other constructor. The side panel answer is fixed
// at this moment, since the callback returns the captured value.
CommandPaletteView::CommandPaletteView(AppModel& model, bool hasSidePanel,
                                       std::function<void(const PaletteAction&)> choose,
                                       std::function<void()> dismiss, QWidget* parent)
    : CommandPaletteView(model, *new PaletteRows(model, [hasSidePanel] { return hasSidePanel; }), std::move(choose),
                         std::move(dismiss), parent) {
  // The rows were created without a parent; as a child of the view they are deleted with it. Rows
  // passed to the other constructor keep their owner.
  source_.setParent(this);
}

CommandPaletteView::CommandPaletteView(AppModel& model, PaletteRows& rows,
                                       std::function<void(const PaletteAction&)> choose,
                                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      model_(model),
      source_(rows),
      choose_(std::move(choose)),
      dismiss_(std::move(dismiss)) {
  setFixedSize(width, height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(14, 12, 14, 12);
  bar->setSpacing(10);
  icon_ = new QLabel(this);
  bar->addWidget(icon_);
  field_ = new QLineEdit(this);
  field_->setFrame(false);
  QFont large = field_->font();
  large.setPointSizeF(large.pointSizeF() * 1.4);
  field_->setFont(large);
  // The filter sees the keys before the line edit does, so the list can be steered while the focus
  // stays in the field.
  field_->installEventFilter(this);
  bar->addWidget(field_, 1);
  layout->addLayout(bar);
  layout->addWidget(divider(this));

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget(scroll_);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(6, 6, 6, 6);
  listLayout_->setSpacing(2);
  scroll_->setWidget(list_);
  layout->addWidget(scroll_, 1);

  // Takes the same place as the scroll area: render() shows one of the two, depending on whether
  // there are rows.
  empty_ = new QWidget(this);
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->setContentsMargins(16, 16, 16, 16);
  emptyLayout->setSpacing(6);
  emptyLayout->addStretch(1);
  auto* noMatches = new QLabel(uiQText("No Matches"), empty_);
  QFont headline = noMatches->font();
  headline.setBold(true);
  noMatches->setFont(headline);
  noMatches->setAlignment(Qt::AlignCenter);
  emptyLayout->addWidget(noMatches);
  connectHint_ = new QLabel(uiQText("To connect, type user@host or user@host:port."), empty_);
  connectHint_->setAlignment(Qt::AlignCenter);
  connectHint_->setStyleSheet("color: palette(placeholder-text);");
  emptyLayout->addWidget(connectHint_);
  emptyLayout->addStretch(1);
  layout->addWidget(empty_, 1);

  layout->addWidget(divider(this));
  auto* footer = new QLabel(
      uiQText("\u2191\u2193 to move, Return to choose, Esc to close. Type user@host:port to connect without saving."),
      this);
  footer->setFont(captionFont(false));
  footer->setStyleSheet("color: palette(placeholder-text);");
  footer->setContentsMargins(14, 7, 14, 7);
  footer->setWordWrap(true);
  layout->addWidget(footer);

  // textEdited reports typing but not setText(), so the setText() in setQuery() does not come back
  // here.
  connect(field_, &QLineEdit::textEdited, this, &CommandPaletteView::setQuery);
  auto& navigation = model.navigation();
  connect(&navigation, &NavigationState::paletteModeChanged, this, &CommandPaletteView::render);
  // Opens with the rows prepared before; the model is read again for what changes without telling.
  connect(&rows, &PaletteRows::changed, this, &CommandPaletteView::takePrepared);
  connect(&model, &AppModel::sessionsChanged, this, &CommandPaletteView::watchSessions);
  watchSessions();
  // reload() dereferences prepared_, so the current rows are taken first. Rows renewed after
  // invalidate() arrive through the changed signal and takePrepared().
  prepared_ = rows.current();
  rows.invalidate();
  reload();
}

void CommandPaletteView::setQuery(const QString& query) {
  if (field_->text() != query) field_->setText(query);
  // The same query again keeps the selection; a different one moves it back to the best match at
  // index 0.
  if (query_ == query) return;
  query_ = query;
  selection_ = 0;
  reload();
}

void CommandPaletteView::watchSessions() {
  // Session rows show titles and connection states, which change on the sessions themselves.
  for (const auto& session : model_.sessions()) {
    // This runs again on each sessionsChanged, and the unique connection keeps a session already
    // watched from being connected twice. It requires a member function as the slot; Qt does not
    // support it for lambdas.
    connect(session.get(), &TerminalSession::titleChanged, this, &CommandPaletteView::sessionChanged,
            Qt::UniqueConnection);
    connect(session.get(), &TerminalSession::stateChanged, this, &CommandPaletteView::sessionChanged,
            Qt::UniqueConnection);
  }
}

// The shown rows are not touched here; they are replaced once the source reports changed.
void CommandPaletteView::sessionChanged() { source_.invalidate(); }

void CommandPaletteView::takePrepared() {
  // The query typed meanwhile is ranked again over the new rows; the selected row stays selected.
  const auto selected = selection_ < static_cast<int>(rows_.size())
                            ? std::optional(rows_[static_cast<std::size_t>(selection_)].first.id)
                            : std::nullopt;
  prepared_ = source_.current();
  rows_ = prepared_->search.results(prepared_->context, query_.toStdString());
  // Follows the row by its id: one selected at index 1 that now ranks at index 3 gives selection_
  // 3. If it is gone, the first row is selected.
  const auto kept = std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row.first.id == selected; });
  selection_ = kept == rows_.end() ? 0 : static_cast<int>(kept - rows_.begin());
  render();
}

// Leaves selection_ as it is, so a caller that changes the query resets it beforehand, as
// setQuery() does.
void CommandPaletteView::reload() {
  rows_ = prepared_->search.results(prepared_->context, query_.toStdString());
  render();
}

void CommandPaletteView::render() {
  const bool quick = model_.navigation().paletteMode() == NavigationState::PaletteMode::quickConnect;
  const QPixmap& modeIcon = symbol(quick ? "bolt.horizontal" : "magnifyingglass", 20);
  // Skips the label update when the mode has not changed, as symbol() hands out the same kept
  // pixmap.
  if (icon_->pixmap().cacheKey() != modeIcon.cacheKey()) icon_->setPixmap(modeIcon);
  field_->setPlaceholderText(quick ? uiQText("user@host:port")
                                   : uiQText("Search hosts, snippets, sessions and commands"));
  // The row views are kept and shown again with new rows; only missing ones are made.
  const int count = static_cast<int>(rows_.size());
  // The stretch stays last, because rows are inserted at their index before it. It holds a short
  // list at the top.
  if (!listLayout_->count()) listLayout_->addStretch(1);
  // Each row or label shown lays out its ancestors at once: the list is laid out once, after.
  listLayout_->setEnabled(false);
  for (int i = 0; i < count; ++i) {
    const auto& [item, positions] = rows_[static_cast<std::size_t>(i)];
    // Views are only ever appended, so i reaches the size exactly when one is missing.
    if (i == static_cast<int>(rowViews_.size())) {
      auto* row = new PaletteRow(list_);
      // The index can be captured because a view keeps its place for good, whichever item it
      // shows.
      connect(row, &PaletteRow::clicked, this, [this, i] { clickRow(i); });
      listLayout_->insertWidget(i, row);
      rowViews_.push_back(row);
    }
    auto* row = rowViews_[static_cast<std::size_t>(i)];
    row->setRow(item, positions, symbol(item.systemImage, 16));
    row->setSelected(i == selection_);
    row->show();
  }
  // Surplus views are hidden and kept for a longer result: 5 rows after 8 hide the views 5, 6 and
  // 7.
  for (std::size_t i = static_cast<std::size_t>(count); i < rowViews_.size(); ++i) rowViews_[i]->hide();
  listLayout_->setEnabled(true);
  // The layout did not follow the changes while it was disabled, so its kept sizes are discarded
  // here.
  listLayout_->invalidate();
  // Tells moveSelection() how many of the leading views currently show a row.
  shownRows_ = count;
  // Goes back to the top only with the first row selected, so new rows arriving during browsing
  // leave the scroll position alone.
  if (selection_ == 0) scroll_->verticalScrollBar()->setValue(0);
  scroll_->setVisible(count > 0);
  empty_->setVisible(count == 0);
  // The hint sits inside empty_, so it appears only when the query contains an @ and nothing
  // matches.
  connectHint_->setVisible(query_.contains('@'));
}

// Symbols are drawn once per view: drawing one decodes its image files.
const QPixmap& CommandPaletteView::symbol(const std::string& name, int size) {
  // A first request creates a null pixmap, which is then drawn. The size is part of the key, since
  // the mode icon uses 20 and the rows 16.
  auto& pixmap = symbols_[{name, size}];
  if (pixmap.isNull()) pixmap = SymbolIcon::icon(name).pixmap(size, size);
  return pixmap;
}

void CommandPaletteView::moveSelection(int step) {
  const int count = static_cast<int>(rows_.size());
  if (count == 0) return;
  const int previous = selection_;
  // Wraps at both ends. In C++ the remainder keeps the sign, hence the added count: with 5 rows,
  // -1 from row 0 gives -1, then 4, and +1 from row 4 gives 0.
  selection_ = ((selection_ + step) % count + count) % count;
  // Only the two rows whose selection changed are restyled.
  if (previous < shownRows_) rowViews_[static_cast<std::size_t>(previous)]->setSelected(false);
  // Selecting comes after deselecting, so with a single row, where both are the same view, it ends
  // up selected.
  if (selection_ < shownRows_) {
    auto* row = rowViews_[static_cast<std::size_t>(selection_)];
    row->setSelected(true);
    // Carries out a pending layout first; without it the row could still have its old geometry and
    // the list would scroll to the wrong place.
    list_->layout()->activate();
    scroll_->ensureWidgetVisible(row, 0, 0);
  }
}

void CommandPaletteView::submit() { clickRow(selection_); }

void CommandPaletteView::clickRow(int index) {
  // Also covers Return on an empty list, where selection_ is 0 but there is no row.
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  const auto& action = rows_[static_cast<std::size_t>(index)].first.action;
  // Rows are prepared ahead and can be older than the model. If the target has been deleted
  // meanwhile, the choice is ignored.
  if (stillExists(action)) choose_(action);
}

bool CommandPaletteView::stillExists(const PaletteAction& action) const {
  const Library& library = model_.library();
  const auto hasHost = [&](const UUID& id) {
    return std::any_of(library.hosts.begin(), library.hosts.end(), [&](const SSHHost& host) { return host.id == id; });
  };
  // The overloads for named kinds win over the generic last one, which accepts everything else. A
  // new kind that refers to a stored object therefore needs its own line, or it counts as
  // existing.
  return std::visit(
      Overloaded{[&](const PaletteAction::ConnectHost& c) { return hasHost(c.hostID); },
                 [&](const PaletteAction::OpenFiles& c) { return hasHost(c.hostID); },
                 [&](const PaletteAction::EditHost& c) { return hasHost(c.hostID); },
                 [&](const PaletteAction::ConnectGroup& c) { return library.group(c.groupID) != nullptr; },
                 [&](const PaletteAction::RunSnippetInSession& c) { return library.snippet(c.snippetID) != nullptr; },
                 [&](const PaletteAction::RunSnippetOnHosts& c) { return library.snippet(c.snippetID) != nullptr; },
                 [&](const PaletteAction::SwitchSession& c) { return model_.session(c.sessionID) != nullptr; },
                 [](const auto&) { return true; }},
      action.value);
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
        moveSelection(-1);
        // Returning true consumes the key, so the line edit neither moves its cursor nor handles
        // Return or Escape itself. Other keys fall through to normal typing.
        return true;
      case Qt::Key_Down:
        moveSelection(1);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        submit();
        return true;
      case Qt::Key_Escape:
        dismiss_();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CommandPaletteView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Pruning the recents and taking the focus happen on the first show only; a later show leaves
  // both as they are.
  if (appeared_) return;
  appeared_ = true;
  model_.navigation().pruneRecents(model_.library());
  field_->setFocus();
}

}  // namespace cvl
