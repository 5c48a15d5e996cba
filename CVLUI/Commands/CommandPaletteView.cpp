#include "CVLUI/Commands/CommandPaletteView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <set>

#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/App/AppModel.h"
#include "CVLUI/App/UIText.h"
#include "CVLUI/Widgets/SymbolIcon.h"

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
  font.setStyleHint(monospaced ? QFont::Monospace : QFont::AnyStyle);
  font.setPointSizeF(QApplication::font().pointSizeF() * 0.85);
  return font;
}

}  // namespace

PaletteRow::PaletteRow(const PaletteItem& item, const std::vector<int>& positions, bool isSelected, QWidget* parent)
    : QFrame(parent) {
  setObjectName("PaletteRow");
  setAccessibleName(QString::fromStdString(item.title));
  setCursor(Qt::PointingHandCursor);
  const QColor accent = palette().color(QPalette::Highlight);
  const QString primary = isSelected ? "white" : palette().color(QPalette::WindowText).name();
  const QString secondary = palette().color(QPalette::PlaceholderText).name();
  auto dimmed = [&](double opacity) { return isSelected ? QString("rgba(255,255,255,%1)").arg(opacity) : secondary; };
  setStyleSheet(isSelected ? QString("#PaletteRow { background: %1; border-radius: 7px; }").arg(accent.name())
                           : QString("#PaletteRow { background: transparent; }"));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(10);
  auto* icon = new QLabel(this);
  icon->setFixedWidth(22);
  icon->setPixmap(SymbolIcon::icon(item.systemImage).pixmap(16, 16));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title_ = new QLabel(titleMarkup(item.title, positions), this);
  title_->setTextFormat(Qt::RichText);
  title_->setStyleSheet(QString("color: %1;").arg(primary));
  texts->addWidget(title_);
  if (item.subtitle && !item.subtitle->empty()) {
    subtitle_ = new QLabel(QString::fromStdString(*item.subtitle), this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(captionFont(true));
    subtitle_->setStyleSheet(QString("color: %1;").arg(dimmed(0.8)));
    texts->addWidget(subtitle_);
  }
  layout->addLayout(texts);
  layout->addStretch(1);
  layout->addSpacing(8);
  detail_ = new QLabel(QString::fromStdString(item.detail), this);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setFont(captionFont(false));
  detail_->setStyleSheet(QString("color: %1;").arg(dimmed(0.85)));
  layout->addWidget(detail_);
  if (item.shortcut) {
    shortcut_ = new QLabel(QString::fromStdString(item.shortcut->displayText()), this);
    shortcut_->setTextFormat(Qt::PlainText);
    shortcut_->setFont(captionFont(true));
    shortcut_->setStyleSheet(
        QString("color: %1;").arg(isSelected ? dimmed(0.85) : palette().color(QPalette::Mid).darker(130).name()));
    layout->addWidget(shortcut_);
  }
}

QString PaletteRow::titleMarkup(const std::string& title, const std::vector<int>& positions) {
  const std::set<int> bold(positions.begin(), positions.end());
  QString markup;
  int index = 0;
  for (const auto& character : characters(title)) {
    const QString escaped = QString::fromStdString(character).toHtmlEscaped();
    markup += bold.count(index) ? "<b>" + escaped + "</b>" : escaped;
    ++index;
  }
  return markup;
}

void PaletteRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QFrame::mouseReleaseEvent(event);
}

CommandPaletteView::CommandPaletteView(AppModel& model, bool hasSidePanel,
                                       std::function<void(const PaletteAction&)> choose,
                                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      model_(model),
      hasSidePanel_(hasSidePanel),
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

  connect(field_, &QLineEdit::textEdited, this, &CommandPaletteView::setQuery);
  auto& navigation = model.navigation();
  connect(&navigation, &NavigationState::paletteModeChanged, this, &CommandPaletteView::render);
  connect(&navigation, &NavigationState::shortcutsChanged, this, &CommandPaletteView::invalidate);
  connect(&navigation, &NavigationState::recentsChanged, this, &CommandPaletteView::invalidate);
  connect(&model, &AppModel::libraryChanged, this, &CommandPaletteView::invalidate);
  connect(&model, &AppModel::sessionsChanged, this, &CommandPaletteView::invalidate);
  connect(&model, &AppModel::selectedSessionIDChanged, this, &CommandPaletteView::invalidate);
  reload();
}

void CommandPaletteView::setQuery(const QString& query) {
  if (field_->text() != query) field_->setText(query);
  if (query_ == query) return;
  query_ = query;
  selection_ = 0;
  reload();
}

void CommandPaletteView::invalidate() {
  search_.reset();
  reload();
}

void CommandPaletteView::reload() {
  if (!search_) {
    context_ = model_.paletteContext(hasSidePanel_);
    search_.emplace(PaletteCatalog::items(context_));
    // Session rows show titles and connection states, which change on the sessions themselves.
    for (const auto& session : model_.sessions()) {
      connect(session.get(), &TerminalSession::titleChanged, this, &CommandPaletteView::invalidate,
              Qt::UniqueConnection);
      connect(session.get(), &TerminalSession::stateChanged, this, &CommandPaletteView::invalidate,
              Qt::UniqueConnection);
    }
  }
  rows_ = search_->results(context_, query_.toStdString());
  render();
}

void CommandPaletteView::render() {
  const bool quick = model_.navigation().paletteMode() == NavigationState::PaletteMode::quickConnect;
  icon_->setPixmap(SymbolIcon::icon(quick ? "bolt.horizontal" : "magnifyingglass").pixmap(20, 20));
  field_->setPlaceholderText(quick ? uiQText("user@host:port")
                                   : uiQText("Search hosts, snippets, sessions and commands"));
  // A row may be in its own click handler: hide it now, delete it later.
  for (auto* row : rowViews_) {
    row->hide();
    row->deleteLater();
  }
  rowViews_.clear();
  while (auto* item = listLayout_->takeAt(0)) delete item;
  const int count = static_cast<int>(rows_.size());
  for (int i = 0; i < count; ++i) {
    auto* row = new PaletteRow(rows_[static_cast<std::size_t>(i)].first, rows_[static_cast<std::size_t>(i)].second,
                               i == selection_, list_);
    connect(row, &PaletteRow::clicked, this, [this, i] { clickRow(i); });
    listLayout_->addWidget(row);
    rowViews_.push_back(row);
  }
  listLayout_->addStretch(1);
  scroll_->setVisible(count > 0);
  empty_->setVisible(count == 0);
  connectHint_->setVisible(query_.contains('@'));
}

void CommandPaletteView::moveSelection(int step) {
  const int count = static_cast<int>(rows_.size());
  if (count == 0) return;
  selection_ = ((selection_ + step) % count + count) % count;
  render();
  if (selection_ < static_cast<int>(rowViews_.size())) {
    list_->layout()->activate();
    scroll_->ensureWidgetVisible(rowViews_[static_cast<std::size_t>(selection_)], 0, 0);
  }
}

void CommandPaletteView::submit() {
  if (selection_ < 0 || selection_ >= static_cast<int>(rows_.size())) return;
  choose_(rows_[static_cast<std::size_t>(selection_)].first.action);
}

void CommandPaletteView::clickRow(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  choose_(rows_[static_cast<std::size_t>(index)].first.action);
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
        moveSelection(-1);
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
  if (appeared_) return;
  appeared_ = true;
  model_.navigation().pruneRecents(model_.library());
  field_->setFocus();
}

}  // namespace cvl
