#pragma once

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/Tag.h"
#include "CVLUIModel/Hosts/SidebarItem.h"

class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvl {

class AppModel;
class MainWindowState;

// The first column: all hosts, the group tree, tags, credentials and snippets, with the Add
// menu and the group and tag context menus.
class SidebarView : public QWidget {
  Q_OBJECT

 public:
  SidebarView(AppModel& model, MainWindowState& state, QWidget* parent = nullptr);

  const std::optional<SidebarItem>& selection() const { return selection_; }
  void setSelection(std::optional<SidebarItem> item);
  std::optional<UUID> selectedGroupID() const;

  QTreeWidget* tree() const { return tree_; }
  QToolButton* addButton() const { return add_; }
  // The section headers in order, for what the list shows.
  QStringList sectionTitles() const;

  void newHost(std::optional<UUID> groupID);
  void newGroup(std::optional<UUID> parentID);
  void editGroup(const HostGroup& group);
  void confirmDeleteGroup(const HostGroup& group);
  void deleteGroup(const HostGroup& group);
  void deleteTag(const Tag& tag);
  QMenu* groupMenu(const HostGroup& group);
  QMenu* tagMenu(const Tag& tag);
  QMessageBox* deleteConfirmation() const { return confirmation_; }

 signals:
  void selectionChanged();

 private:
  void render();
  QTreeWidgetItem* section(const QString& title);
  QTreeWidgetItem* row(QTreeWidgetItem* parent, const QString& title, std::string_view symbol, const SidebarItem& item);
  void selectInTree();

  AppModel& model_;
  MainWindowState& state_;
  std::optional<SidebarItem> selection_;
  QTreeWidget* tree_;
  QToolButton* add_;
  QPointer<QMenu> menu_;
  QPointer<QMessageBox> confirmation_;
  bool rendering_ = false;
};

}  // namespace cvl
