#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QTreeView>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "CVLSSH/SFTP/SFTPEntry.h"
#include "CVLUIModel/SFTP/SFTPBrowserModel.h"
#include "CVLUIModel/SFTP/SFTPPath.h"

class QMenu;
class QStackedLayout;

namespace cvl {

namespace SFTPViewSupport {
class EmptyState;
}

// One row of the file table.
using SFTPRow = SFTPListing::Row;

// What the browser window does for the file list's commands.
struct SFTPListActions {
  std::function<void(const SFTPEntry&)> open;
  std::function<void(const std::vector<SFTPEntry>&)> download;
  std::function<void(const SFTPEntry&)> rename;
  std::function<void(const std::vector<SFTPEntry>&)> remove;
  std::function<void(const std::vector<std::filesystem::path>&)> drop;
  // Absent: no edit items. The flag asks to choose the application.
  std::function<void(const SFTPEntry&, bool)> edit;
};

// The rows of a browser's current folder in the model's order.
class SFTPFileTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { name, size, modified, permissions, columnCount_ };

  explicit SFTPFileTableModel(SFTPBrowserModel& browser, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Folders with at least this many entries are sorted off the main thread.
  static constexpr std::size_t backgroundSortThreshold = 2000;

  const std::vector<SFTPRow>& rows() const { return rows_; }
  // Sorts all of the browser's entries again.
  void reload();
  // Sorts the entries the browser added since the last sort into the rows.
  void addArrivals();

 signals:
  void rowsReplaced();

 private:
  // Starts the next sort unless one is running: a pending reload first, else the arrivals.
  void sortNext();
  void replaceRows(std::vector<SFTPRow> rows);
  void mergeRows(std::vector<SFTPRow> arrived);
  // The few row icons, looked up once.
  const QIcon& rowIcon(const char* name) const;

  SFTPBrowserModel& browser_;
  std::vector<SFTPRow> rows_;
  // How many of the browser's entries the rows (with the running sort) account for.
  std::size_t covered_ = 0;
  bool reloadWanted_ = false;
  bool sorting_ = false;
  mutable std::map<std::string_view, QIcon> icons_;
};

// The table of the browser's entries: sorting, selection, the context menu, double-click,
// Delete and dropping local files. It never talks to the server.
class SFTPFileListView : public QWidget {
  Q_OBJECT

 public:
  SFTPFileListView(SFTPBrowserModel& browser, SFTPListActions actions, QWidget* parent = nullptr);

  QTreeView* table() const { return table_; }
  SFTPFileTableModel* tableModel() const { return model_; }
  std::set<std::string> selection() const;
  void select(const std::set<std::string>& paths);
  // The selected entries in display order.
  std::vector<SFTPEntry> entries(const std::set<std::string>& ids) const;
  void primaryAction();
  // The context menu for the rows with these ids; the caller owns it.
  QMenu* menuFor(const std::set<std::string>& ids, QWidget* parent);
  void deleteSelection();
  void sortChanged(int column, Qt::SortOrder order);
  bool emptyStateShown() const;
  // The local files among dropped URLs; true when some were handed to `drop`.
  bool dropURLs(const QList<QUrl>& urls);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateEmptyState();

  SFTPBrowserModel& browser_;
  SFTPListActions actions_;
  QTreeView* table_;
  SFTPFileTableModel* model_;
  SFTPViewSupport::EmptyState* empty_;
  QStackedLayout* stack_;
};

// Opens a local copy in an application; with `chooseApplication` the user picks one first.
void openInEditor(const std::filesystem::path& file, bool chooseApplication, QWidget* parent);

}  // namespace cvl
