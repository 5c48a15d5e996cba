/*
 * Shows the library as a tree of sections and reports which item is selected. The selection lives
 * in selection_, not in the tree: render throws every row away when the library changes, and
 * selectInTree then marks the matching new row. Each selectable row carries its kind and, for a
 * group or tag, its id as item data, from which itemOf rebuilds the SidebarItem. rendering_ keeps
 * selection signals caused by code from being taken for the user's. Edits go out through the
 * editor target in state_ or directly to the database.
 */
#include "CVLUI/Hosts/SidebarView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <set>

#include "CVLBase/Date/Date.h"
#include "CVLUI/Hosts/HostViewSupport.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Hosts/GroupNode.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kIDRole = Qt::UserRole + 1;

// Gives none for a null row and for section titles, which have no kind. A row with a kind but no
// id, such as All Hosts, gives an item whose id is left unset.
std::optional<SidebarItem> itemOf(const QTreeWidgetItem* row) {
  if (!row || !row->data(0, kKindRole).isValid()) return std::nullopt;
  SidebarItem item;
  item.kind = static_cast<SidebarItem::Case>(row->data(0, kKindRole).toInt());
  if (auto id = UUID::fromString(row->data(0, kIDRole).toString().toStdString())) item.id = *id;
  return item;
}

}  // namespace

SidebarView::SidebarView(AppModel& model, MainWindowState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state), tree_(new QTreeWidget), add_(new QToolButton) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(10, 6, 6, 0);
  auto* title = new QLabel(uiQText("CorvelSSH"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  header->addWidget(title, 1);
  add_->setIcon(SymbolIcon::icon("plus"));
  add_->setText(uiQText("Add"));
  add_->setToolTip(uiQText("Add"));
  add_->setPopupMode(QToolButton::InstantPopup);
  add_->setObjectName("sidebarAddButton");
  auto* addMenu = new QMenu(add_);
  // The group is read when the action is triggered, so the new host goes into the group selected
  // at that moment.
  addMenu->addAction(SymbolIcon::icon("plus"), uiQText("New Host"), this, [this] { newHost(selectedGroupID()); });
  addMenu->addAction(SymbolIcon::icon("folder.badge.plus"), uiQText("New Group"), this,
                     [this] { newGroup(selectedGroupID()); });
  addMenu->addSeparator();
  addMenu->addAction(SymbolIcon::icon("square.and.arrow.down"), uiQText("Import from SSH Config…"), this,
                     [this] { state_.setEditor(EditorTarget{EditorTarget::ImportSSHConfig{}}); });
  addMenu->addAction(SymbolIcon::icon("cloud"), uiQText("Import from Cloud…"), this,
                     [this] { state_.setEditor(EditorTarget{EditorTarget::CloudAccounts{}}); });
  add_->setMenu(addMenu);
  header->addWidget(add_);
  layout->addLayout(header);

  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setDragEnabled(false);
  tree_->setAcceptDrops(false);
  tree_->setFrameShape(QFrame::NoFrame);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setObjectName("sidebarList");
  layout->addWidget(tree_, 1);
  setMinimumWidth(180);

  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
    // Clearing and refilling the tree changes its selection too; without this check a rebuild
    // could overwrite selection_.
    if (rendering_) return;
    const auto selected = tree_->selectedItems();
    auto item = selected.isEmpty() ? std::nullopt : itemOf(selected.front());
    // An empty tree selection is ignored, so selection_ keeps its last item. Choosing the same
    // item again emits nothing.
    if (item && item != selection_) {
      selection_ = item;
      emit selectionChanged();
    }
  });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    auto item = itemOf(tree_->itemAt(point));
    // Fixed rows such as Keys have no id and therefore no context menu; neither do section titles
    // or empty space.
    if (!item || !item->id) return;
    QMenu* menu = nullptr;
    if (item->kind == SidebarItem::Case::group) {
      // The record is looked up afresh, so the menu works on its current state, and a group no
      // longer in the library gets no menu.
      if (const auto* group = model_.library().group(item->id)) menu = groupMenu(*group);
    } else if (item->kind == SidebarItem::Case::tag) {
      for (const auto& tag : model_.library().tags) {
        if (tag.id == item->id) menu = tagMenu(tag);
      }
    }
    // popup returns at once, so the menu has to live on in menu_ after this handler ends.
    if (menu) menu->popup(tree_->viewport()->mapToGlobal(point));
  });
  connect(&model_, &AppModel::libraryChanged, this, &SidebarView::render);
  render();
}

// The tree is updated under the guard, so selectionChanged is emitted once, from here, and not at
// all if the item is already selected.
void SidebarView::setSelection(std::optional<SidebarItem> item) {
  if (selection_ == item) return;
  selection_ = item;
  selectInTree();
  emit selectionChanged();
}

std::optional<UUID> SidebarView::selectedGroupID() const {
  return selection_ ? selection_->groupID() : std::nullopt;
}

QStringList SidebarView::sectionTitles() const {
  QStringList titles;
  for (int index = 0; index < tree_->topLevelItemCount(); ++index) titles << tree_->topLevelItem(index)->text(0);
  return titles;
}

QTreeWidgetItem* SidebarView::section(const QString& title) {
  auto* item = new QTreeWidgetItem(tree_, {title});
  // Enabled but not selectable: a title can be opened and closed but never becomes the selection.
  item->setFlags(Qt::ItemIsEnabled);
  QFont font = item->font(0);
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 0.9);
  item->setFont(0, font);
  item->setForeground(0, palette().color(QPalette::PlaceholderText));
  item->setExpanded(true);
  return item;
}

QTreeWidgetItem* SidebarView::row(QTreeWidgetItem* parent, const QString& title, std::string_view symbol,
                                  const SidebarItem& item) {
  auto* row = new QTreeWidgetItem(parent, {title});
  row->setIcon(0, SymbolIcon::icon(symbol));
  row->setData(0, kKindRole, static_cast<int>(item.kind));
  // The id is stored as text; itemOf and the record of collapsed groups in render both read it
  // back in that form.
  if (item.id) row->setData(0, kIDRole, QString::fromStdString(item.id->uuidString()));
  return row;
}

void SidebarView::render() {
  rendering_ = true;
  // Collapsed groups are remembered by id text, because clear deletes the rows themselves. This
  // has to happen before the tree is cleared.
  std::set<QString> collapsed;
  std::function<void(QTreeWidgetItem*)> remember = [&](QTreeWidgetItem* item) {
    for (int index = 0; index < item->childCount(); ++index) {
      auto* child = item->child(index);
      // Only rows with children count, since a row without any has nothing to collapse.
      if (child->childCount() && !child->isExpanded()) collapsed.insert(child->data(0, kIDRole).toString());
      remember(child);
    }
  };
  for (int index = 0; index < tree_->topLevelItemCount(); ++index) remember(tree_->topLevelItem(index));
  tree_->clear();

  const auto& library = model_.library();
  auto* hosts = section(uiQText("Hosts"));
  row(hosts, uiQText("All Hosts"), "server.rack", SidebarItem::allHosts());
  std::function<void(QTreeWidgetItem*, const std::vector<GroupNode>&)> addNodes =
      [&](QTreeWidgetItem* parent, const std::vector<GroupNode>& nodes) {
        for (const auto& node : nodes) {
          auto* item = row(parent, QString::fromStdString(node.group.name), "folder", SidebarItem::group(node.group.id));
          // A group without subgroups has no children list, so it is left as a plain row.
          if (node.children) {
            addNodes(item, *node.children);
            // A group that is not in the set, such as a new one, starts out expanded.
            item->setExpanded(!collapsed.contains(QString::fromStdString(node.group.id.uuidString())));
          }
        }
      };
  addNodes(hosts, GroupNode::build(library.groups));
  // The Tags section appears only if there is at least one tag; the other sections are always
  // shown.
  if (!library.tags.empty()) {
    auto* tags = section(uiQText("Tags"));
    for (const auto& tag : library.tags) row(tags, QString::fromStdString(tag.name), "tag", SidebarItem::tag(tag.id));
  }
  auto* credentials = section(uiQText("Credentials"));
  row(credentials, uiQText("Identities"), "person.crop.circle", SidebarItem::identities());
  row(credentials, uiQText("Keys"), "key", SidebarItem::keys());
  row(credentials, uiQText("Known Hosts"), "checkmark.shield", SidebarItem::knownHosts());
  auto* automation = section(uiQText("Automation"));
  row(automation, uiQText("Snippets"), "curlybraces.square", SidebarItem::snippets());
  // Must come after all rows are added, as it searches them for the selected item, and before the
  // guard is lifted.
  selectInTree();
  rendering_ = false;
}

void SidebarView::selectInTree() {
  // Called both from inside render and on its own, so the earlier value is put back at the end; a
  // plain false would lift the guard of a render still under way.
  const bool wasRendering = rendering_;
  rendering_ = true;
  tree_->clearSelection();
  if (selection_) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
      // Section titles yield none, which cannot equal selection_ here because it holds a value.
      if (itemOf(*it) == selection_) {
        (*it)->setSelected(true);
        // Makes it the current row as well, so the arrow keys continue from it.
        tree_->setCurrentItem(*it);
        break;
      }
    }
  }
  rendering_ = wasRendering;
}

void SidebarView::newHost(std::optional<UUID> groupID) {
  // The empty first field asks for a new host, and the second names the group it starts in.
  // newGroup does the same with a parent, while editGroup fills the first field with an existing
  // id.
  state_.setEditor(EditorTarget{EditorTarget::Host{std::nullopt, groupID}});
}

void SidebarView::newGroup(std::optional<UUID> parentID) {
  state_.setEditor(EditorTarget{EditorTarget::Group{std::nullopt, parentID}});
}

void SidebarView::editGroup(const HostGroup& group) { state_.setEditor(EditorTarget{EditorTarget::Group{group.id}}); }

QMenu* SidebarView::groupMenu(const HostGroup& group) {
  // One menu exists at a time; the one from the previous right click is deleted before the next is
  // built. tagMenu shares the same member.
  delete menu_;
  menu_ = new QMenu(this);
  menu_->addAction(uiQText("New Host in Group"), this, [this, id = group.id] { newHost(id); });
  menu_->addAction(uiQText("New Subgroup"), this, [this, id = group.id] { newGroup(id); });
  // The group is captured by value, as the library may change while the menu is open.
  menu_->addAction(uiQText("Edit Group…"), this, [this, group] { editGroup(group); });
  menu_->addSeparator();
  menu_->addAction(SymbolIcon::icon("trash"), uiQText("Delete Group…"), this, [this, group] { confirmDeleteGroup(group); });
  return menu_;
}

QMenu* SidebarView::tagMenu(const Tag& tag) {
  delete menu_;
  menu_ = new QMenu(this);
  menu_->addAction(SymbolIcon::icon("trash"), uiQText("Delete Tag"), this, [this, tag] { deleteTag(tag); });
  return menu_;
}

void SidebarView::confirmDeleteGroup(const HostGroup& group) {
  // Replaces a confirmation that is still open, so at most one is shown.
  delete confirmation_;
  confirmation_ = openDeleteConfirmation(this, uiQText("Delete this group?"),
                                         uiQText("Its hosts and subgroups move to the parent group."),
                                         uiQText("Delete Group"), [this, group] { deleteGroup(group); });
}

void SidebarView::deleteGroup(const HostGroup& group) {
  // An exception from the database ends up as a message from the model and does not leave this
  // method.
  reportingErrors(model_, [&] { model_.database().deleteGroup(group.id, Date::clock::now()); });
  // If the group was the selected item, All Hosts takes its place and selectionChanged is emitted;
  // any other selection stays.
  if (selection_ == SidebarItem::group(group.id)) setSelection(SidebarItem::allHosts());
}

// Runs straight from the tag menu, without the confirmation step that groups have.
void SidebarView::deleteTag(const Tag& tag) {
  reportingErrors(model_, [&] { model_.database().softDeleteRecord<Tag>(tag.id, Date::clock::now()); });
}

}  // namespace cvl
