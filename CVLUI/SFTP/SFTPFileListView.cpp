/*
 * Shows a remote folder as a sortable table and turns clicks, keys, menus and dropped files into
 * calls on the supplied actions. The table model copies entries from the browser model, sorts
 * them, on a worker when there are many, then replaces its rows or merges the new ones in. A
 * header click takes the same road: it sets the browser's sort key or direction, whose signal
 * makes the model reload. Selections travel between methods as sets of remote paths, not row
 * numbers, because rows move while a listing arrives.
 */
#include "CVLUI/SFTP/SFTPFileListView.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUI/SFTP/SFTPViewSupport.h"
#include "CVLUIModel/SFTP/SFTPLocalApplications.h"
#include "CVLUIModel/SFTP/SFTPPath.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using namespace SFTPViewSupport;

SFTPFileTableModel::SFTPFileTableModel(SFTPBrowserModel& browser, QObject* parent)
    : QAbstractTableModel(parent), browser_(browser) {
  // Each of these can change the order, the number or the look of rows already shown, so they
  // start afresh; appended entries are merely merged in.
  for (auto signal : {&SFTPBrowserModel::entriesChanged, &SFTPBrowserModel::directoryLinksChanged,
                      &SFTPBrowserModel::showHiddenChanged, &SFTPBrowserModel::sortKeyChanged,
                      &SFTPBrowserModel::ascendingChanged}) {
    QObject::connect(&browser_, signal, this, [this] { reload(); });
  }
  QObject::connect(&browser_, &SFTPBrowserModel::entriesAppended, this, [this] { addArrivals(); });
  // The arrivals that waited for more are merged once the folder is listed.
  QObject::connect(&browser_, &SFTPBrowserModel::isLoadingChanged, this, [this] {
    if (!browser_.isLoading()) addArrivals();
  });
  // Takes up the entries the browser may already hold before the first signal.
  reload();
}

// The wish is kept in a flag, so a reload asked for while a worker is sorting is not lost:
// sortNext returns at once then, and the worker's completion calls it again.
void SFTPFileTableModel::reload() {
  reloadWanted_ = true;
  sortNext();
}

void SFTPFileTableModel::addArrivals() { sortNext(); }

// Starts the next piece of work, if there is one: a full reload when wanted, otherwise the entries
// past covered_. At most one sort is under way, so results are applied in the order they were
// started.
void SFTPFileTableModel::sortNext() {
  if (sorting_) return;
  const auto& entries = browser_.entries();
  const bool reload = std::exchange(reloadWanted_, false);
  if (!reload) {
    // While the folder is still being listed, arrivals wait until they are as many as the rows,
    // so that the rows are merged a few times rather than at every hand-over.
    const std::size_t waiting = entries.size() - std::min(covered_, entries.size());
    // With covered_ at 4000 and a smaller threshold, arrivals during loading wait until there are
    // 4000 of them, then 8000, so the merges grow rarer as the folder grows. Once loading ends,
    // even a single waiting entry goes through.
    if (waiting == 0 || (browser_.isLoading() && waiting < std::max(backgroundSortThreshold, covered_)))
      return;
  }
  // With 500 entries covered and 620 present, only the last 120 are sorted; a reload takes all
  // 620. Getting here without a reload means something is waiting, so the start lies within the
  // entries.
  const std::size_t from = reload ? 0 : covered_;
  // Set before the sort runs, so that entries appended in the meantime count as waiting.
  covered_ = entries.size();
  std::vector<SFTPEntry> sorting(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end());
  // Entries and settings are copied into the lambda, which lets it run on a worker without
  // touching the browser model.
  auto sort = [sorting = std::move(sorting), key = browser_.sortKey(), ascending = browser_.ascending(),
               hidden = browser_.showHidden(), links = browser_.directoryLinks()]() mutable {
    return SFTPListing::sortedRows(std::move(sorting), key, ascending, hidden, links);
  };
  auto apply = [this, reload](std::vector<SFTPRow> rows) {
    if (reload) {
      replaceRows(std::move(rows));
    } else {
      mergeRows(std::move(rows));
    }
  };
  if (entries.size() - from < backgroundSortThreshold) {
    apply(sort());
    // Looks again in case applying the rows led to more work; with nothing waiting and no reload
    // wanted, the call ends at once.
    return sortNext();
  }
  // Large sorts run on a worker, one at a time, so that the window stays responsive meanwhile.
  sorting_ = true;
  Task::run(std::move(sort),
            [self = QPointer<SFTPFileTableModel>(this), apply](TaskResult<std::vector<SFTPRow>> rows) {
              // The model may be gone by the time the sort ends, and apply holds a bare pointer to
              // it, so this test has to come first.
              if (!self) return;
              self->sorting_ = false;
              // A reload asked for meanwhile covers these entries too.
              if (!self->reloadWanted_ && rows.hasValue()) apply(std::move(rows.value()));
              // Runs even when the rows were dropped or the sort failed, as it starts the reload
              // or the merge that was held back.
              self->sortNext();
            });
}

void SFTPFileTableModel::replaceRows(std::vector<SFTPRow> rows) {
  // A reset makes views lose their selection and current row, so it is spared when a reload yields
  // the same rows.
  if (rows == rows_) return;
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  emit rowsReplaced();
}

// Merges two sorted runs in one pass. Standing rows a, c, e and arrivals b, d give a, b, c, d, e,
// with moved holding 0, 2, 4, so a selected c goes from row 1 to row 2. The arrivals must have
// been sorted by the current key and direction; a change of either asks for a reload, which
// discards a pending merge.
void SFTPFileTableModel::mergeRows(std::vector<SFTPRow> arrived) {
  if (arrived.empty()) return;
  if (rows_.empty()) return replaceRows(std::move(arrived));
  const auto key = browser_.sortKey();
  const bool ascending = browser_.ascending();
  // Has to precede the reading of persistentIndexList, because selection models store their
  // selection as persistent indexes in answer to this signal.
  emit layoutAboutToBeChanged();
  std::vector<SFTPRow> merged;
  merged.reserve(rows_.size() + arrived.size());
  // Where each row that stood moves to, for the selection and the current row.
  std::vector<int> moved(rows_.size());
  auto next = arrived.begin();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    while (next != arrived.end() && SFTPListing::isBefore(*next, rows_[i], key, ascending))
      merged.push_back(std::move(*next++));
    moved[i] = static_cast<int>(merged.size());
    merged.push_back(std::move(rows_[i]));
  }
  std::move(next, arrived.end(), std::back_inserter(merged));
  rows_ = std::move(merged);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) {
    after.push_back(
        index.isValid() ? this->index(moved[static_cast<std::size_t>(index.row())], index.column()) : index);
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
  emit rowsReplaced();
}

// Builds an icon on first use and keeps it by name, since data is asked for icons again whenever
// rows are painted.
const QIcon& SFTPFileTableModel::rowIcon(const char* name) const {
  auto found = icons_.find(name);
  if (found == icons_.end()) found = icons_.emplace(name, symbol(name)).first;
  return found->second;
}

// Rows have no children, so a valid parent answers 0 and the tree view shows a flat list.
int SFTPFileTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SFTPFileTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columnCount_;
}

QVariant SFTPFileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case name:
      return uiQText("Name");
    case size:
      return uiQText("Size");
    case modified:
      return uiQText("Modified");
    case permissions:
      return uiQText("Permissions");
    default:
      return {};
  }
}

Qt::ItemFlags SFTPFileTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsDropEnabled;
}

// The path is answered for UserRole in whichever column is asked, so the view can identify a row
// from any cell. Columns other than the name are drawn in the paler placeholder colour.
QVariant SFTPFileTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const SFTPRow& row = rows_[static_cast<std::size_t>(index.row())];
  const SFTPAttributes& attributes = row.entry.attributes;
  // The server's bytes, which need not be UTF-8.
  if (role == Qt::UserRole) return QByteArray::fromStdString(row.entry.path);
  if (index.column() == name) {
    if (role == Qt::DisplayRole) return fromUTF8(row.entry.name);
    if (role == Qt::DecorationRole) {
      // Without a mode the type is unknown, so the entry is drawn as a plain document.
      if (!attributes.mode) return rowIcon("doc");
      switch (attributes.fileType()) {
        case SFTPFileType::directory:
          return rowIcon("folder.fill");
        case SFTPFileType::symlink:
          // A link known to lead to a folder gets the outlined folder, which sets it apart from a
          // real one.
          return rowIcon(row.isDirectory ? "folder" : "link");
        default:
          return rowIcon("doc");
      }
    }
    if (role == Qt::ToolTipRole) {
      return row.entry.symlinkTarget ? "→ " + fromUTF8(*row.entry.symlinkTarget) : fromUTF8(row.entry.name);
    }
    return {};
  }
  if (role == Qt::ForegroundRole) return QApplication::palette().color(QPalette::PlaceholderText);
  if (role == Qt::TextAlignmentRole && index.column() == size) return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case size:
      // A file whose size the server did not give shows as zero bytes, while a missing time below
      // leaves its cell blank.
      return row.isDirectory ? QString("—") : byteCount(attributes.size.value_or(0));
    case modified:
      return attributes.modificationTime ? dateText(*attributes.modificationTime) : QString();
    case permissions:
      return fromUTF8(SFTPPermissionsText::text(attributes));
    default:
      return {};
  }
}

SFTPFileListView::SFTPFileListView(SFTPBrowserModel& browser, SFTPListActions actions, QWidget* parent)
    : QWidget(parent),
      browser_(browser),
      actions_(std::move(actions)),
      table_(new QTreeView(this)),
      model_(new SFTPFileTableModel(browser, this)),
      empty_(new EmptyState(uiQText("Empty Folder"), "folder", {}, this)),
      stack_(new QStackedLayout) {
  setLayout(stack_);
  // Both pages stay visible on top of each other, so the table and its header remain in place
  // behind the empty message, which lets mouse events through.
  stack_->setStackingMode(QStackedLayout::StackAll);
  stack_->addWidget(empty_);
  stack_->addWidget(table_);
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  table_->setModel(model_);
  table_->setAccessibleName(uiQText("Files"));
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setAlternatingRowColors(true);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  table_->setAcceptDrops(true);
  table_->viewport()->setAcceptDrops(true);
  // Two filters are needed: drags and drops arrive at the viewport, key presses at the table
  // itself.
  table_->viewport()->installEventFilter(this);
  table_->installEventFilter(this);
  table_->setSortingEnabled(true);
  auto* header = table_->header();
  header->setSortIndicator(SFTPFileTableModel::name, Qt::AscendingOrder);
  header->setSectionResizeMode(SFTPFileTableModel::name, QHeaderView::Stretch);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(60);
  header->resizeSection(SFTPFileTableModel::size, 90);
  header->resizeSection(SFTPFileTableModel::modified, 160);
  header->resizeSection(SFTPFileTableModel::permissions, 100);
  // Connected after the first indicator is set, so that building the view does not write a sort
  // order into the browser.
  QObject::connect(header, &QHeaderView::sortIndicatorChanged, this, &SFTPFileListView::sortChanged);
  QObject::connect(table_, &QTreeView::doubleClicked, this, [this] { primaryAction(); });
  QObject::connect(table_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& point) {
    std::set<std::string> ids;
    const QModelIndex at = table_->indexAt(point);
    // With a and b selected, a right click on b keeps both, while one on c selects c alone. Below
    // the last row ids stays empty, and the empty menu is not shown.
    if (at.isValid()) {
      ids = selection();
      const std::string path = at.data(Qt::UserRole).toByteArray().toStdString();
      if (!ids.contains(path)) {
        ids = {path};
        select(ids);
      }
    }
    QMenu* menu = menuFor(ids, this);
    if (!menu->isEmpty()) menu->exec(table_->viewport()->mapToGlobal(point));
    menu->deleteLater();
  });
  QObject::connect(model_, &SFTPFileTableModel::rowsReplaced, this, [this] { updateEmptyState(); });
  // Needed besides rowsReplaced: a folder that turns out empty may leave the rows unchanged and
  // emit nothing, yet the message must appear when loading ends.
  QObject::connect(&browser_, &SFTPBrowserModel::isLoadingChanged, this, [this] { updateEmptyState(); });
  QObject::connect(&browser_, &SFTPBrowserModel::pathChanged, this, [this] { table_->clearSelection(); });
  updateEmptyState();
}

void SFTPFileListView::updateEmptyState() {
  empty_->setVisible(model_->rows().empty() && !browser_.isLoading());
  if (empty_->isVisible()) empty_->raise();
}

// Asks isHidden and not isVisible, which would also be false while the window around the view is
// not shown.
bool SFTPFileListView::emptyStateShown() const { return !empty_->isHidden(); }

std::set<std::string> SFTPFileListView::selection() const {
  std::set<std::string> ids;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    ids.insert(index.data(Qt::UserRole).toByteArray().toStdString());
  }
  return ids;
}

// Replaces the current selection; paths that have no row are passed over.
void SFTPFileListView::select(const std::set<std::string>& paths) {
  table_->clearSelection();
  const auto& rows = model_->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!paths.contains(rows[i].id())) continue;
    table_->selectionModel()->select(model_->index(static_cast<int>(i), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// Answers in row order, leaving out ids whose rows have gone.
std::vector<SFTPEntry> SFTPFileListView::entries(const std::set<std::string>& ids) const {
  std::vector<SFTPEntry> result;
  for (const auto& row : model_->rows()) {
    if (ids.contains(row.id())) result.push_back(row.entry);
  }
  return result;
}

// A single folder or link is opened, links included because their target may not be known to be a
// folder. Anything else is a download of the files alone: a folder and two files chosen together
// download the two files.
void SFTPFileListView::primaryAction() {
  const auto chosen = entries(selection());
  if (chosen.empty()) return;
  if (chosen.size() == 1 &&
      (browser_.isDirectory(chosen[0]) ||
       (chosen[0].attributes.mode && chosen[0].attributes.fileType() == SFTPFileType::symlink))) {
    if (actions_.open) actions_.open(chosen[0]);
    return;
  }
  std::vector<SFTPEntry> files;
  for (const auto& entry : chosen) {
    if (!browser_.isDirectory(entry)) files.push_back(entry);
  }
  if (actions_.download) actions_.download(files);
}

// The caller disposes of the menu, which has no actions when none of the ids has a row. Its
// actions hold copies of the entries, so they still act on what was clicked if the listing changes
// while the menu is open.
QMenu* SFTPFileListView::menuFor(const std::set<std::string>& ids, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const auto chosen = entries(ids);
  if (chosen.empty()) return menu;
  const bool one = chosen.size() == 1;
  const bool folder = one && browser_.isDirectory(chosen[0]);
  if (one && folder) {
    menu->addAction(symbol("folder"), uiQText("Open"), this,
                    [this, entry = chosen[0]] { actions_.open(entry); });
  }
  if (one && !folder && actions_.edit) {
    menu->addAction(symbol("pencil.and.outline"), uiQText("Edit in Default App"), this,
                    [this, entry = chosen[0]] { actions_.edit(entry, false); });
    menu->addAction(symbol("square.and.pencil"), uiQText("Edit With…"), this,
                    [this, entry = chosen[0]] { actions_.edit(entry, true); });
    menu->addSeparator();
  }
  menu->addAction(symbol("arrow.down.circle"), uiQText("Download…"), this,
                  [this, chosen] { actions_.download(chosen); });
  if (one) {
    menu->addAction(symbol("pencil"), uiQText("Rename…"), this,
                    [this, entry = chosen[0]] { actions_.rename(entry); });
    menu->addAction(symbol("doc.on.doc"), uiQText("Copy Path"), this, [path = chosen[0].path] {
      QApplication::clipboard()->clear();
      QApplication::clipboard()->setText(fromUTF8(path));
    });
  }
  menu->addSeparator();
  QAction* remove =
      menu->addAction(symbol("trash"), uiQText("Delete…"), this, [this, chosen] { actions_.remove(chosen); });
  remove->setProperty("destructive", true);
  return menu;
}

// Deletes nothing itself; the remove action receives the entries, just as from the menu.
void SFTPFileListView::deleteSelection() {
  const auto chosen = entries(selection());
  if (!chosen.empty() && actions_.remove) actions_.remove(chosen);
}

void SFTPFileListView::sortChanged(int column, Qt::SortOrder order) {
  if (model_->rows().empty()) return;
  const bool ascending = order == Qt::AscendingOrder;
  // Setters are called only on a real change, as each change reloads the rows. When both change in
  // a large folder, the first sort's result is dropped in favour of the second.
  if (browser_.ascending() != ascending) browser_.setAscending(ascending);
  // Columns without a key of their own, such as permissions, sort by name.
  const auto key = column == SFTPFileTableModel::size       ? SFTPListing::SortKey::size
                   : column == SFTPFileTableModel::modified ? SFTPListing::SortKey::modified
                                                            : SFTPListing::SortKey::name;
  if (browser_.sortKey() != key) browser_.setSortKey(key);
}

// Takes the local files and skips other URLs, so a file dropped together with a web address still
// counts. False means that no local file was among them, and the drop is then refused.
bool SFTPFileListView::dropURLs(const QList<QUrl>& urls) {
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  }
  if (files.empty()) return false;
  if (actions_.drop) actions_.drop(files);
  return true;
}

bool SFTPFileListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
      deleteSelection();
      return true;
    }
  }
  if (watched != table_->viewport()) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Enter and move events both derive from QDropEvent, so one cast serves for the two.
      auto* drag = static_cast<QDropEvent*>(event);
      bool local = false;
      for (const QUrl& url : drag->mimeData()->urls()) local = local || url.isLocalFile();
      if (local) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      // Returning true keeps the event from the table, whose own drag handling would otherwise
      // decide on it.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (dropURLs(drop->mimeData()->urls())) {
        drop->acceptProposedAction();
      } else {
        drop->ignore();
      }
      return true;
    }
    default:
      return false;
  }
}

// Opens the file at once without a chosen application, or puts up a window-modal list first. The
// dialog is shown with open(), which returns immediately, so its handler copies the path, and the
// dialog deletes itself on closing.
void openInEditor(const std::filesystem::path& file, bool chooseApplication, QWidget* parent) {
  if (!chooseApplication) return SFTPLocalApplications::openInLocalEditor(file, std::nullopt);
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(uiQText("Choose an Editor"));
  dialog->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(dialog);
  auto* list = new QListWidget(dialog);
  for (const auto& application : SFTPLocalApplications::editorsFor(file)) {
    auto* item = new QListWidgetItem(fromUTF8(application.name), list);
    // The id is what launches the application; the name is only for reading.
    item->setData(Qt::UserRole, fromUTF8(application.id));
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
  buttons->addButton(uiQText("Open"), QDialogButtonBox::AcceptRole);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, list, file] {
    // With nothing picked in the list, Open just closes the dialog.
    if (auto* item = list->currentItem()) {
      SFTPLocalApplications::openInLocalEditor(file, item->data(Qt::UserRole).toString().toStdString());
    }
    dialog->accept();
  });
  dialog->open();
}

}  // namespace cvl
