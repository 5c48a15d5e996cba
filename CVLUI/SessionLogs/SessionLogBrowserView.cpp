/*
 * Shows the recorded session logs as a list that can be filtered and sorted, and opens one of them
 * in a viewer stacked over that list. The browser asks the controller for the logs at construction
 * and again on revisionChanged, keeps the answer in logs_, and render rebuilds the rows from it.
 * Activating a row creates a viewer, which loads its document through a task and hands it to a
 * list model that supplies text and highlights per line. Listing and searching number their
 * requests, so a late answer to an older one is dropped, and the callbacks hold a QPointer because
 * the widget may be gone by then.
 */
#include "CVLUI/SessionLogs/SessionLogBrowserView.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/SessionLogSymbols.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CVLUIModel/SessionLogs/SessionLogDocument.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/FileManager.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Handed to the document as the limit of a search, so that a very common word does not build an
// unbounded list of matches.
constexpr std::size_t searchLimit = 1000;

QString secondaryStyle() { return "color: palette(placeholder-text);"; }

// Makes a label in 85 percent of the default size, so 10 pt becomes 8.5 pt. It has no parent yet;
// the caller has to put it into a layout, which gives it an owner.
QLabel* captionLabel(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  label->setStyleSheet(secondaryStyle());
  return label;
}

// Drops anything finer than a millisecond. The result is in local time, which is what the rows and
// the bookmark menu display.
QDateTime qDate(Date date) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}


}  // namespace

void copyFileToClipboard(const std::filesystem::path& file, QWidget* confirmIn) {
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  auto* data = new QMimeData;
  data->setUrls({url});
  data->setText(QString::fromStdString(file.string()));
  // The file managers paste a copy of the file, not its address.
  data->setData("x-special/gnome-copied-files", "copy\n" + url.toEncoded());
  // The clipboard takes ownership of data here, so it must be neither deleted nor changed
  // afterwards.
  QApplication::clipboard()->setMimeData(data);
  if (!confirmIn) return;
  QToolTip::showText(confirmIn->mapToGlobal(confirmIn->rect().center()),
                     uiQText("Copied \u201C%1\u201D. Paste it into a file manager, a mail or a chat.",
                             {file.filename().string()}),
                     confirmIn);
}

// The lambdas copy the path, since the actions fire long after the caller's reference has ended.
// With owner as the connection context, the actions stop working once owner is destroyed, so
// copyFileToClipboard is not called with a dangling widget. The submenu belongs to menu.
QMenu* addShareMenu(QMenu& menu, const QString& title, const char* symbol, const std::filesystem::path& file,
                    QWidget* owner) {
  auto* share = menu.addMenu(sessionLogIcon(symbol), title);
  QObject::connect(share->addAction(sessionLogIcon("folder"), uiQText("Show in File Manager")), &QAction::triggered,
                   owner, [file] { revealInFileManager(file); });
  QObject::connect(share->addAction(sessionLogIcon("doc.on.doc"), uiQText("Copy File")), &QAction::triggered, owner,
                   [file, owner] { copyFileToClipboard(file, owner); });
  return share;
}

namespace {

// The fallback is for display only: filtering and sorting in visibleLogs use the raw, possibly
// empty host label.
std::string hostTitle(const SessionLogInfo& log) { return log.hostLabel.empty() ? uiText("Session") : log.hostLabel; }

}  // namespace

// A row is a snapshot: nothing here updates it when recording stops or a bookmark is added. render
// replaces the rows instead, so changes show up only after a rebuild.
SessionLogRow::SessionLogRow(const SessionLogInfo& log, bool isActive, QWidget* parent)
    : QWidget(parent), log_(log), isActive_(isActive) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(3);
  column->setContentsMargins(8, 2, 8, 2);
  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  if (isActive) {
    auto* dot = new QLabel;
    dot->setFixedSize(7, 7);
    dot->setStyleSheet("background: #e0352b; border-radius: 3px;");
    dot->setAccessibleName(uiQText("Recording"));
    first->addWidget(dot);
  }
  auto* host = new QLabel(QString::fromStdString(hostTitle(log)));
  QFont medium = host->font();
  medium.setWeight(QFont::Medium);
  host->setFont(medium);
  first->addWidget(host);
  // The first part carries no label, so a log that was never split looks plain; part 2 and later
  // show "part 2" and so on.
  if (log.part >= 2) first->addWidget(captionLabel(uiQText("part %1", {std::to_string(log.part)})));
  first->addStretch();
  auto* size = new QLabel(QString::fromStdString(SessionLogBrowserView::sizeText(log.totalBytes())));
  size->setStyleSheet(secondaryStyle());
  first->addWidget(size);
  column->addLayout(first);

  auto* second = new QHBoxLayout;
  second->setSpacing(10);
  second->addWidget(captionLabel(QLocale().toString(qDate(log.startedAt), QLocale::ShortFormat)));
  if (!log.bookmarks.empty()) {
    auto* marks = new QHBoxLayout;
    marks->setSpacing(2);
    const QIcon icon = sessionLogIcon("bookmark");
    // Without an icon the count stands alone, rather than next to an empty label that would still
    // take up space.
    if (!icon.isNull()) {
      auto* symbol = new QLabel;
      symbol->setPixmap(icon.pixmap(12, 12));
      marks->addWidget(symbol);
    }
    auto* count = captionLabel(QString::number(log.bookmarks.size()));
    count->setToolTip(uiQText("Bookmarks"));
    marks->addWidget(count);
    second->addLayout(marks);
  }
  if (log.hasRaw) {
    auto* raw = captionLabel(uiQText("raw"));
    // setStyleSheet replaces the sheet captionLabel had set, so the secondary colour has to be
    // repeated here. The smaller font was set separately and stays.
    raw->setStyleSheet(secondaryStyle() + "background: palette(midlight); border-radius: 3px; padding: 0 4px;");
    second->addWidget(raw);
  }
  second->addStretch();
  column->addLayout(second);
}

// Page 0 of stack_ is the list page built here, and the viewer's back signal returns to that
// index, so it has to be added first.
SessionLogBrowserView::SessionLogBrowserView(SessionLogController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget;
  outer->addWidget(stack_);

  auto* root = new QWidget;
  auto* layout = new QVBoxLayout(root);
  auto* bar = new QHBoxLayout;
  auto* title = new QLabel("<b>" + uiQText("Session Logs").toHtmlEscaped() + "</b>");
  bar->addWidget(title);
  bar->addStretch();
  bar->addWidget(new QLabel(uiQText("Sort By")));
  sortBox_ = new QComboBox;
  // The index is cast straight to Sort, and setSort casts back, so these items must stay in the
  // order of the enum values.
  sortBox_->addItems({uiQText("Date"), uiQText("Host"), uiQText("Size")});
  connect(sortBox_, &QComboBox::currentIndexChanged, this, [this](int index) { setSort(static_cast<Sort>(index)); });
  bar->addWidget(sortBox_);
  auto* done = new QPushButton(uiQText("Done"));
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &SessionLogBrowserView::doneRequested);
  bar->addWidget(done);
  layout->addLayout(bar);
  search_ = new QLineEdit;
  search_->setPlaceholderText(uiQText("Host"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text.toStdString()); });
  layout->addWidget(search_);

  auto* listArea = new QStackedWidget;
  list_ = new QListWidget;
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The row widget carries the log, so no index into logs_ is needed, which would not match the
  // filtered and sorted order on screen.
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (auto* row = qobject_cast<SessionLogRow*>(list_->itemWidget(item))) open(row->log());
  });
  // The position arrives in viewport coordinates, hence the mapping through the viewport. A click
  // below the last row finds no item and opens no menu.
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (auto* item = list_->itemAt(at))
      if (auto* row = qobject_cast<SessionLogRow*>(list_->itemWidget(item)))
        showActions(row->log(), list_->viewport()->mapToGlobal(at));
  });
  listArea->addWidget(list_);
  empty_ = new QWidget;
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->addStretch();
  auto* icon = new QLabel;
  icon->setPixmap(sessionLogIcon("doc.text").pixmap(40, 40));
  icon->setAlignment(Qt::AlignCenter);
  emptyLayout->addWidget(icon);
  emptyTitle_ = new QLabel;
  emptyTitle_->setAlignment(Qt::AlignCenter);
  QFont big = emptyTitle_->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  emptyTitle_->setFont(big);
  emptyLayout->addWidget(emptyTitle_);
  emptyDescription_ = captionLabel({});
  emptyDescription_->setAlignment(Qt::AlignCenter);
  emptyDescription_->setWordWrap(true);
  emptyLayout->addWidget(emptyDescription_);
  emptyLayout->addStretch();
  listArea->addWidget(empty_);
  layout->addWidget(listArea, 1);
  footer_ = captionLabel({});
  layout->addWidget(footer_);
  stack_->addWidget(root);

  // Connected before the first reload, so a change that happens while that list is being fetched
  // triggers another one.
  connect(&controller_, &SessionLogController::revisionChanged, this, &SessionLogBrowserView::reload);
  reload();
  // Sets up texts and footer while the list is still being fetched. Until loaded_ is set, the
  // empty page stays hidden, so the user does not see "No Session Logs" before the answer is
  // known.
  render();
}

SessionLogBrowserView::~SessionLogBrowserView() = default;

std::string SessionLogBrowserView::sizeText(std::uint64_t bytes) { return ThemeImportError::fileStyleByteCount(bytes); }

// Filters by host label, then sorts a copy, leaving the input untouched. An empty query keeps all
// logs, and the date sort keeps the order in which they were passed in.
std::vector<SessionLogInfo> SessionLogBrowserView::visibleLogs(const std::vector<SessionLogInfo>& logs,
                                                               const std::string& query, Sort sort) {
  std::vector<SessionLogInfo> visible;
  for (const auto& log : logs)
    if (query.empty() || Text::localizedStandardContains(log.hostLabel, query)) visible.push_back(log);
  if (sort == Sort::host) {
    // Equal hosts are ordered newest first: web 10:00, db 09:00, web 12:00 becomes db 09:00, web
    // 12:00, web 10:00.
    std::stable_sort(visible.begin(), visible.end(), [](const SessionLogInfo& a, const SessionLogInfo& b) {
      const int order = Text::localizedStandardCompare(a.hostLabel, b.hostLabel);
      if (order != 0) return order < 0;
      return a.startedAt > b.startedAt;
    });
  } else if (sort == Sort::size) {
    // Largest first. The sort is stable, so logs of equal size keep their incoming order and do
    // not swap places between redraws.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const SessionLogInfo& a, const SessionLogInfo& b) { return a.totalBytes() > b.totalBytes(); });
  }
  return visible;
}

// The single log has its own sentence for the singular; an empty list takes the plural form with
// 0.
std::string SessionLogBrowserView::summaryText(const std::vector<SessionLogInfo>& logs) {
  std::uint64_t total = 0;
  for (const auto& log : logs) total += log.totalBytes();
  if (logs.size() == 1) return uiText("1 log, %1. Stored only on this device.", {sizeText(total)});
  return uiText("%1 logs, %2. Stored only on this device.", {std::to_string(logs.size()), sizeText(total)});
}

// Incrementing loadGeneration_ makes answers to earlier calls stale. loadedChanged is emitted only
// for the first accepted list and after render, so a listener already finds the rows in place.
void SessionLogBrowserView::reload() {
  const auto generation = ++loadGeneration_;
  QPointer<SessionLogBrowserView> self(this);
  controller_.list([self, generation](std::vector<SessionLogInfo> logs) {
    // A newer reload replaces this one.
    if (!self || generation != self->loadGeneration_) return;
    self->logs_ = std::move(logs);
    const bool first = !self->loaded_;
    self->loaded_ = true;
    self->render();
    if (first) emit self->loadedChanged();
  });
}

// sort_ is stored before the combo box is changed, because setCurrentIndex signals back into this
// method; that nested call then stops at the equality check and render runs once.
void SessionLogBrowserView::setSort(Sort sort) {
  if (sort == sort_) return;
  sort_ = sort;
  sortBox_->setCurrentIndex(static_cast<int>(sort));
  render();
}

// Serves both typing and calls from code. query_ is set first, so the textChanged signal caused by
// setText ends at the first check. When the text came from the field itself it already matches,
// and setText, which would move the cursor, is skipped.
void SessionLogBrowserView::setQuery(const std::string& query) {
  if (query == query_) return;
  query_ = query;
  if (search_->text().toStdString() != query) search_->setText(QString::fromStdString(query));
  render();
}

// isVisibleTo ignores whether the browser itself is on screen, so this also answers before the
// window is shown. While the viewer covers the list page the result is empty.
QString SessionLogBrowserView::emptyTitle() const { return empty_->isVisibleTo(this) ? emptyTitle_->text() : QString(); }

QString SessionLogBrowserView::footerText() const { return footer_->isVisibleTo(this) ? footer_->text() : QString(); }

// Rebuilds the list from logs_, query_ and sort_, so whoever changes one of them has to call this.
// Selection and scroll position do not survive, and pointers to earlier rows must not be kept.
void SessionLogBrowserView::render() {
  const auto visible = visibleLogs(logs_, query_, sort_);
  list_->clear();
  for (const auto& log : visible) {
    auto* item = new QListWidgetItem(list_);
    auto* row = new SessionLogRow(log, controller_.store().isActive(log.id));
    // A list item does not take its height from the widget placed on it; without this hint the
    // rows would get the height of an empty text line.
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
  }
  // The cast holds because adding list_ to the inner stack in the constructor made that stack its
  // parent. Placing the list in another container would break it.
  auto* area = static_cast<QStackedWidget*>(list_->parentWidget());
  const bool showEmpty = loaded_ && visible.empty();
  area->setCurrentWidget(showEmpty ? empty_ : static_cast<QWidget*>(list_));
  empty_->setVisible(showEmpty);
  if (query_.empty()) {
    emptyTitle_->setText(uiQText("No Session Logs"));
    emptyDescription_->setText(
        uiQText("Start recording from a session's toolbar, or turn on recording for all sessions in Settings."));
  } else {
    emptyTitle_->setText(uiQText("No Results"));
    emptyDescription_->setText(uiQText("No log matches this host name."));
  }
  // The totals cover all loaded logs, not just those matching the query; the footer disappears
  // when no row is left.
  footer_->setText(QString::fromStdString(summaryText(logs_)));
  footer_->setVisible(!visible.empty());
}

// Delete is offered only when the log is not being recorded at this moment.
void SessionLogBrowserView::showActions(const SessionLogInfo& log, const QPoint& at) {
  QMenu menu;
  const auto file = controller_.store().fileURL(log.id, SessionLogStore::FileKind::text);
  addShareMenu(menu, uiQText("Share"), "square.and.arrow.up", file, this);
  if (!controller_.store().isActive(log.id)) {
    // The log is copied into the lambda because exec runs an event loop: a reload during that time
    // can discard the row that log refers to.
    connect(menu.addAction(sessionLogIcon("trash"), uiQText("Delete…")), &QAction::triggered, this,
            [this, log] { requestDelete(log); });
  }
  menu.exec(at);
}

// Shows the question without blocking; the answer arrives through finished. The log waits in
// pendingDelete_ meanwhile, and closing the box in any way other than the Delete button counts as
// a refusal.
void SessionLogBrowserView::requestDelete(const SessionLogInfo& log) {
  pendingDelete_ = log;
  const auto title = uiQText("Delete this session log?");
  auto* box = destructiveConfirmation(this, title, title,
                                      uiQText("The log and its bookmarks are removed from this device."));
  auto* remove = box->addButton(uiQText("Delete"), QMessageBox::DestructiveRole);
  connect(box, &QMessageBox::finished, this, [this, box, remove] {
    if (pendingDelete_) resolveDelete(box->clickedButton() == remove);
  });
  box->show();
}

// Empties pendingDelete_ before acting, so a second call finds nothing and cannot remove the log
// twice. The list is not touched here; it follows when the controller reports a new revision.
void SessionLogBrowserView::resolveDelete(bool confirmed) {
  const auto log = std::exchange(pendingDelete_, std::nullopt);
  if (confirmed && log) controller_.remove({log->id});
}

// Going back only switches the page, so the last viewer lives on until another log is opened and
// is then replaced. deleteLater lets any of its pending event handling finish first.
void SessionLogBrowserView::open(const SessionLogInfo& log) {
  if (viewer_) {
    stack_->removeWidget(viewer_);
    viewer_->deleteLater();
  }
  viewer_ = new SessionLogViewer(controller_, log);
  connect(viewer_, &SessionLogViewer::backRequested, this, [this] { stack_->setCurrentIndex(0); });
  stack_->addWidget(viewer_);
  stack_->setCurrentWidget(viewer_);
}

// Needs a full model reset, as the number of rows changes; attached views drop their selection and
// position.
void SessionLogLinesModel::setDocument(std::shared_ptr<const SessionLogDocument> document) {
  beginResetModel();
  document_ = std::move(document);
  endResetModel();
}

void SessionLogLinesModel::setShowTimestamps(bool show) {
  if (show == showTimestamps_) return;
  showTimestamps_ = show;
  // The check avoids asking for row -1 in an empty model. Reporting the whole range is cheap,
  // since the view fetches text again only for what it paints.
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole});
}

// Reports the whole range rather than the new lines, so that rows which lose their mark are
// repainted too.
void SessionLogLinesModel::setMarks(std::optional<std::int64_t> current, std::optional<std::int64_t> target) {
  current_ = current;
  target_ = target;
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::BackgroundRole});
}

// A list has no children, so a valid parent gets 0. Rows are int while line numbers are 64 bits
// wide; the cap prevents the conversion from turning negative.
int SessionLogLinesModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !document_) return 0;
  return static_cast<int>(std::min<std::int64_t>(document_->lineCount(), INT32_MAX));
}

QVariant SessionLogLinesModel::data(const QModelIndex& index, int role) const {
  if (!document_ || !index.isValid()) return {};
  const std::int64_t line = index.row();
  if (role == Qt::DisplayRole) return QString::fromStdString(document_->line(line, showTimestamps_));
  if (role == Qt::BackgroundRole) {
    // The current match wins over the target. After a search step both point to the same line,
    // which must show the match colour; a jump to a bookmark shows the accent colour.
    if (current_ == line) return QColor(255, 204, 0, 89);
    if (target_ == line) {
      QColor accent = QApplication::palette().highlight().color();
      accent.setAlpha(64);
      return accent;
    }
  }
  return {};
}

// Builds the toolbar, the search field and the three content pages, then starts loading. document_
// stays null until the task reports, so methods that can run earlier have to check it.
SessionLogViewer::SessionLogViewer(SessionLogController& controller, SessionLogInfo log, QWidget* parent)
    : QWidget(parent), controller_(controller), log_(std::move(log)) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* back = new QToolButton;
  back->setArrowType(Qt::LeftArrow);
  back->setToolTip(uiQText("Session Logs"));
  connect(back, &QToolButton::clicked, this, &SessionLogViewer::backRequested);
  bar->addWidget(back);
  auto* title = new QLabel("<b>" + QString::fromStdString(hostTitle(log_)).toHtmlEscaped() + "</b>");
  bar->addWidget(title);
  bar->addStretch();
  counter_ = captionLabel({});
  bar->addWidget(counter_);
  previous_ = new QToolButton;
  previous_->setIcon(sessionLogIcon("chevron.up"));
  previous_->setText("▲");
  previous_->setToolTip(uiQText("Previous Match"));
  connect(previous_, &QToolButton::clicked, this, &SessionLogViewer::previousMatch);
  bar->addWidget(previous_);
  next_ = new QToolButton;
  next_->setIcon(sessionLogIcon("chevron.down"));
  next_->setText("▼");
  next_->setToolTip(uiQText("Next Match"));
  connect(next_, &QToolButton::clicked, this, &SessionLogViewer::nextMatch);
  bar->addWidget(next_);
  bookmarksButton_ = new QToolButton;
  bookmarksButton_->setText(uiQText("Bookmarks"));
  bookmarksButton_->setIcon(sessionLogIcon("bookmark"));
  bookmarksButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bookmarksButton_->setPopupMode(QToolButton::InstantPopup);
  // renderToolbar fetches this menu through the button, so it must be set before the first call.
  bookmarksButton_->setMenu(new QMenu(bookmarksButton_));
  connect(bookmarksButton_->menu(), &QMenu::aboutToShow, this, &SessionLogViewer::renderToolbar);
  bar->addWidget(bookmarksButton_);
  auto* more = new QToolButton;
  more->setText(uiQText("More"));
  more->setIcon(sessionLogIcon("ellipsis.circle"));
  more->setPopupMode(QToolButton::InstantPopup);
  auto* moreMenu = new QMenu(more);
  auto* timestamps = moreMenu->addAction(uiQText("Show Timestamps"));
  timestamps->setCheckable(true);
  // Checked before the connection is made, so this initial state does not call setShowTimestamps,
  // which works on lines_, created further down.
  timestamps->setChecked(true);
  timestamps->setEnabled(log_.hasTimestamps);
  connect(timestamps, &QAction::toggled, this, &SessionLogViewer::setShowTimestamps);
  // A copy, because the loading task captures it and may still run after this viewer is gone.
  const auto store = controller_.store();
  addShareMenu(*moreMenu, uiQText("Share Text Log"), "square.and.arrow.up",
               store.fileURL(log_.id, SessionLogStore::FileKind::text), this);
  if (log_.hasRaw) {
    addShareMenu(*moreMenu, uiQText("Share Raw Output"), "square.and.arrow.up.on.square",
                 store.fileURL(log_.id, SessionLogStore::FileKind::raw), this);
  }
  more->setMenu(moreMenu);
  bar->addWidget(more);
  layout->addLayout(bar);

  search_ = new QLineEdit;
  search_->setPlaceholderText(uiQText("Search the log"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text.toStdString()); });
  connect(search_, &QLineEdit::returnPressed, this, &SessionLogViewer::nextMatch);
  layout->addWidget(search_);

  // The page order is fixed: 0 loading, 1 lines, 2 error. The failure branch selects its page by
  // the number 2.
  content_ = new QStackedWidget;
  auto* progress = new QLabel(uiQText("Loading…"));
  progress->setAlignment(Qt::AlignCenter);
  content_->addWidget(progress);
  lines_ = new SessionLogLinesModel(this);
  view_ = new QListView;
  view_->setModel(lines_);
  // Lets the view measure one row and reuse that size. Otherwise the layout would have to fetch
  // the text of every line in a possibly huge log.
  view_->setUniformItemSizes(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  view_->setFont(mono);
  view_->setStyleSheet("QListView::item { padding: 1px 8px; }");
  content_->addWidget(view_);
  auto* errorPanel = new QWidget;
  auto* errorLayout = new QVBoxLayout(errorPanel);
  errorLayout->addStretch();
  auto* errorIcon = new QLabel;
  errorIcon->setPixmap(sessionLogIcon("exclamationmark.triangle").pixmap(40, 40));
  errorIcon->setAlignment(Qt::AlignCenter);
  errorLayout->addWidget(errorIcon);
  auto* errorTitle = new QLabel("<b>" + uiQText("The log could not be opened").toHtmlEscaped() + "</b>");
  errorTitle->setAlignment(Qt::AlignCenter);
  errorLayout->addWidget(errorTitle);
  errorText_ = captionLabel({});
  errorText_->setAlignment(Qt::AlignCenter);
  errorText_->setWordWrap(true);
  errorLayout->addWidget(errorText_);
  errorLayout->addStretch();
  content_->addWidget(errorPanel);
  layout->addWidget(content_, 1);

  // Waits for a pause of 250 ms in typing. With "err" typed at 100 ms per key, each key restarts
  // the timer and only one search runs, for "err".
  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(250);
  connect(debounce_, &QTimer::timeout, this, [this] {
    const auto generation = searchGeneration_;
    QPointer<SessionLogViewer> self(this);
    // The task gets its own copies of the query and the stop token and shares the document, so it
    // never touches the viewer, which may be destroyed while it runs.
    Task::run([document = document_, query = query_, stop = searchStop_.get_token()] {
      return document->search(query, searchLimit, stop);
    },
              [self, generation](TaskResult<std::vector<std::int64_t>> result) {
                // The generation check is needed besides the stop token: an older search may
                // already have finished when the stop is requested, and its matches belong to
                // another query.
                if (!self || generation != self->searchGeneration_ || !result.hasValue()) return;
                self->matches_ = std::move(result.value());
                // Reset before setTarget, which redraws the marks from matches_ and this index.
                self->matchIndex_ = 0;
                self->setTarget(self->matches_.empty() ? std::nullopt : std::optional(self->matches_.front()));
                self->renderToolbar();
                emit self->searched();
              });
  });

  QPointer<SessionLogViewer> self(this);
  // Reads the log's info again, as the copy from the list may be older than what is stored, for
  // instance while recording goes on. If nothing can be read, the passed log is used.
  Task::run([store, log = log_] {
    const auto current = store.readInfo(log.id);
    return std::shared_ptr<const SessionLogDocument>(SessionLogDocument::open(current.value_or(log), store));
  },
            [self](TaskResult<std::shared_ptr<const SessionLogDocument>> result) {
              if (!self) return;
              if (result.hasValue()) {
                // Set before renderToolbar runs below, so the bookmark menu is filled from the
                // document's info from then on.
                self->document_ = result.value();
                self->lines_->setDocument(self->document_);
                self->content_->setCurrentWidget(self->view_);
              } else {
                self->loadError_ = ErrorText::message(result.error());
                self->errorText_->setText(QString::fromStdString(*self->loadError_));
                self->content_->setCurrentIndex(2);
              }
              self->renderToolbar();
              emit self->opened();
            });
  // The first draw, before the document is there: hides the search controls and fills the menu
  // from log_.
  renderToolbar();
}

// Tells a running search to give up. Its callback would be ignored anyway through the QPointer;
// this saves the work.
SessionLogViewer::~SessionLogViewer() { searchStop_.request_stop(); }

// Returns a reference into the document or log_, so it should not be kept across the moment when
// the document arrives.
const std::vector<SessionLogBookmark>& SessionLogViewer::bookmarks() const {
  return document_ ? document_->info().bookmarks : log_.bookmarks;
}

void SessionLogViewer::setShowTimestamps(bool show) {
  if (show == showTimestamps_) return;
  showTimestamps_ = show;
  lines_->setShowTimestamps(show);
}

void SessionLogViewer::setQuery(const std::string& query) {
  if (query == query_) return;
  query_ = query;
  if (search_->text().toStdString() != query) search_->setText(QString::fromStdString(query));
  startSearch();
}

// Invalidates the search in flight, then either clears the matches or schedules a new search. When
// the query becomes empty the match colour goes, but target_ is kept, so the last line jumped to
// stays tinted.
void SessionLogViewer::startSearch() {
  ++searchGeneration_;
  searchStop_.request_stop();
  // A stop source cannot be rearmed after a stop request; without a new one the next search would
  // start out cancelled.
  searchStop_ = std::stop_source();
  debounce_->stop();
  if (!document_ || query_.empty()) {
    matches_.clear();
    renderToolbar();
    renderMarks();
    return;
  }
  debounce_->start();
  renderToolbar();
}

// The marks are redrawn even for an unchanged line, because the matches may have changed around
// it. Scrolling needs a new target inside the document; a bookmark beyond its last line is
// remembered but not scrolled to.
void SessionLogViewer::setTarget(std::optional<std::int64_t> line) {
  const bool changed = line != target_;
  target_ = line;
  renderMarks();
  if (!changed || !line || !document_ || *line < 0 || *line >= document_->lineCount()) return;
  view_->scrollTo(lines_->index(static_cast<int>(*line)), QAbstractItemView::PositionAtCenter);
}

void SessionLogViewer::nextMatch() {
  if (matches_.empty()) return;
  // Wraps to the start: with 3 matches, index 2 becomes (2 + 1) % 3 = 0. The check above also
  // prevents a modulo by zero.
  matchIndex_ = (matchIndex_ + 1) % matches_.size();
  setTarget(matches_[matchIndex_]);
  renderToolbar();
}

void SessionLogViewer::previousMatch() {
  if (matches_.empty()) return;
  // The size is added before subtracting because the arithmetic is unsigned and 0 - 1 would wrap
  // to a huge number. With 3 matches, index 0 becomes (0 + 3 - 1) % 3 = 2.
  matchIndex_ = (matchIndex_ + matches_.size() - 1) % matches_.size();
  setTarget(matches_[matchIndex_]);
  renderToolbar();
}

QString SessionLogViewer::counterText() const {
  if (query_.empty()) return {};
  if (matches_.empty()) return uiQText("No matches");
  // The index counts from 0 and the display from 1, so index 0 of 12 matches reads "1 of 12".
  return uiQText("%1 of %2", {std::to_string(matchIndex_ + 1), std::to_string(matches_.size())});
}

// Gives one text per bookmark in the order of bookmarks(), which renderToolbar relies on to pair
// them by index. Only the time of day is shown, not the date.
std::vector<std::string> SessionLogViewer::bookmarkItems() const {
  std::vector<std::string> items;
  for (const auto& mark : bookmarks())
    items.push_back(mark.name + " · " + QLocale().toString(qDate(mark.date).time(), QLocale::LongFormat).toStdString());
  return items;
}

void SessionLogViewer::renderMarks() {
  std::optional<std::int64_t> current;
  // The bound check matters because matchIndex_ is not reset when matches_ is cleared.
  if (!matches_.empty() && matchIndex_ < matches_.size()) current = matches_[matchIndex_];
  lines_->setMarks(current, target_);
}

// Derives the search controls and the bookmark menu from the present state, so it can be called
// after any change and in any number. It also runs just before the menu opens.
void SessionLogViewer::renderToolbar() {
  const bool searching = !query_.empty();
  counter_->setVisible(searching);
  previous_->setVisible(searching);
  next_->setVisible(searching);
  counter_->setText(counterText());
  previous_->setEnabled(!matches_.empty());
  next_->setEnabled(!matches_.empty());
  QMenu* menu = bookmarksButton_->menu();
  // Deletes the old entries together with their connections, so repeated calls do not pile up
  // duplicates.
  menu->clear();
  const auto& marks = bookmarks();
  if (marks.empty()) menu->addAction(uiQText("No bookmarks in this log"))->setEnabled(false);
  const auto items = bookmarkItems();
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // Captures the line number by value, as the bookmark list behind marks may be replaced before
    // the entry is chosen.
    connect(menu->addAction(QString::fromStdString(items[i])), &QAction::triggered, this,
            [this, line = marks[i].line] { setTarget(line); });
  }
}

}  // namespace cvl
