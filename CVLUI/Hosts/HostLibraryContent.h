#pragma once

#include <QStackedWidget>
#include <functional>
#include <map>
#include <optional>

#include "CVLUIModel/Hosts/SidebarItem.h"

namespace cvl {

class AppModel;
class HostListView;
class MainWindowState;
class SidebarView;

// The middle column: the host list for host items, else the view of the selected item.
class HostLibraryContent : public QStackedWidget {
  Q_OBJECT

 public:
  HostLibraryContent(AppModel& model, MainWindowState& state, SidebarView& sidebar, QWidget* parent = nullptr);

  // Puts a view in place of an item's empty state; the content column owns it.
  void setContentView(SidebarItem::Case item, QWidget* view);
  // The same with a view made only when the item is first shown or asked for.
  void setContentView(SidebarItem::Case item, std::function<QWidget*()> make);
  QWidget* contentView(SidebarItem::Case item);
  HostListView* hostList() const { return hostList_; }

 private:
  void follow(const std::optional<SidebarItem>& selection);

  SidebarView& sidebar_;
  HostListView* hostList_;
  std::map<SidebarItem::Case, QWidget*> views_;
  std::map<SidebarItem::Case, std::function<QWidget*()>> pending_;
};

// Registers the host and group editors with the window.
void registerHostEditors(AppModel& model, MainWindowState& state);

}  // namespace cvl
