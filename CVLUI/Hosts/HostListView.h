#pragma once

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "CVLCore/Records/SSHHost.h"
#include "CVLUIModel/Hosts/SidebarItem.h"
#include "CVLUIModel/Library/Library.h"

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QStyleOptionViewItem;

namespace cvl {

class AppModel;
class EmptyStateView;
class HostListModel;
class MainWindowState;

// One host of the list: OS badge, label, kind badge and the subtitle of its kind.
class HostRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 40;
  static constexpr double badgeSize = 30;

  HostRow(const SSHHost& host, const Library& library, QWidget* parent = nullptr);

  static void paint(QPainter& painter, const QRect& rect, const SSHHost& host, const Library& library,
                    const QPalette& palette, bool selected);
  // Where a row drawn in `rect` has its OS badge, and the badge's tooltip and accessibility label.
  static QRectF badgeRect(const QRect& rect);
  static QString badgeLabel(const SSHHost& host);
  // Shows the badge's tooltip when `position` is on it; false elsewhere.
  static bool showBadgeToolTip(const QRect& rect, const SSHHost& host, const QPoint& position,
                               const QPoint& globalPosition, QWidget* widget);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  SSHHost host_;
  const Library& library_;
};

// The hosts of a sidebar item: search, open, edit, duplicate and delete, and New Host.
class HostListView : public QWidget {
  Q_OBJECT

 public:
  HostListView(AppModel& model, MainWindowState& state, SidebarItem item, QWidget* parent = nullptr);
  ~HostListView() override;

  const SidebarItem& item() const { return item_; }
  void setItem(SidebarItem item);
  QString title() const;
  // The hosts shown, in the library's list: replaced whenever the library changes.
  const std::vector<const SSHHost*>& rows() const { return rows_; }
  QLineEdit* searchField() const { return search_; }
  QListView* list() const { return list_; }
  // The empty state over the list, none while rows are shown.
  EmptyStateView* emptyState() const;

  // Opens the SFTP browser of a host; without it "Files (SFTP)" stays disabled.
  void setOpenFiles(std::function<void(const UUID&)> openFiles) { openFiles_ = std::move(openFiles); }

  void newHost();
  void connectHost(const SSHHost& host);
  void edit(const SSHHost& host);
  void duplicate(const SSHHost& host);
  // Asks for confirmation; the dialog runs deleteHost.
  void confirmDelete(const SSHHost& host);
  void deleteHost(const SSHHost& host);
  void openSelected(const std::vector<UUID>& ids);
  // The context menu of a row, none when the id is not among the rows.
  QMenu* contextMenu(const UUID& id);
  QMessageBox* deleteConfirmation() const { return confirmation_; }

 signals:
  void titleChanged(const QString& title);

 private:
  void render();

  AppModel& model_;
  MainWindowState& state_;
  SidebarItem item_;
  std::vector<const SSHHost*> rows_;
  std::function<void(const UUID&)> openFiles_;
  QLabel* title_;
  QLineEdit* search_;
  QStackedWidget* stack_;
  QListView* list_;
  HostListModel* listModel_;
  EmptyStateView* noHosts_;
  EmptyStateView* noResults_;
  QPointer<QMenu> menu_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace cvl
