/*
 * Switches the middle column between one reused host list and the pages of the other sidebar
 * items, and registers the factories for the host and group editors. A selection change goes to
 * follow(), which either gives the list a new item or asks contentView() for a page. A page waits
 * in pending_ as a factory and moves to views_ when it is built, so an item is in at most one of
 * the two maps.
 */
#include "CVLUI/Hosts/HostLibraryContent.h"

#include "CVLUI/Hosts/GroupEditorView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/Hosts/SSHConfigImportView.h"
#include "CVLUI/Hosts/SidebarView.h"
#include "CVLUI/Trust/KnownHostsView.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/FreedMemoryRelease.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

HostLibraryContent::HostLibraryContent(AppModel& model, MainWindowState& state, SidebarView& sidebar, QWidget* parent)
    : QStackedWidget(parent), sidebar_(sidebar), hostList_(new HostListView(model, state, SidebarItem::allHosts())) {
  setObjectName("contentColumn");
  setMinimumWidth(240);
  // Must come before the setContentView() calls: they end in follow(), which may make the list
  // current, and a stacked widget can only show a page it already holds.
  addWidget(hostList_);
  // The pages of the other items are made when first shown: most starts show only the hosts.
  setContentView(SidebarItem::Case::identities, [] {
    return new EmptyStateView("person.crop.circle", uiQText("Identities"),
                              uiQText("The identities list is not available yet."));
  });
  setContentView(SidebarItem::Case::keys, [] {
    return new EmptyStateView("key", uiQText("Keys"), uiQText("The keys list is not available yet."));
  });
  setContentView(SidebarItem::Case::snippets, [] {
    return new EmptyStateView("curlybraces.square", uiQText("Snippets"),
                              uiQText("The snippet library is not available yet."));
  });
  setContentView(SidebarItem::Case::knownHosts, [&model] { return new KnownHostsView(model); });
  new FreedMemoryRelease(model, this);
  connect(&sidebar_, &SidebarView::selectionChanged, this, [this] { follow(sidebar_.selection()); });
  follow(sidebar_.selection());
}

void HostLibraryContent::setContentView(SidebarItem::Case item, QWidget* view) {
  // A factory left here would be found first by contentView() and its page would take the place of
  // this view.
  pending_.erase(item);
  if (auto old = views_.find(item); old != views_.end()) {
    removeWidget(old->second);
    // removeWidget() does not delete the page. Deleting it later lets this be called from one of
    // the old page's own handlers. Pass a new view, since the installed one is discarded.
    old->second->deleteLater();
  }
  views_[item] = view;
  addWidget(view);
  follow(sidebar_.selection());
}

void HostLibraryContent::setContentView(SidebarItem::Case item, std::function<QWidget*()> make) {
  if (auto old = views_.find(item); old != views_.end()) {
    removeWidget(old->second);
    old->second->deleteLater();
    views_.erase(old);
  }
  pending_[item] = std::move(make);
  // Builds the page right away if its item is the selected one; otherwise the factory keeps
  // waiting.
  follow(sidebar_.selection());
}

QWidget* HostLibraryContent::contentView(SidebarItem::Case item) {
  // Extracting takes the factory out of the map before it runs, so it makes one page per
  // registration.
  if (auto make = pending_.extract(item)) {
    auto* view = make.mapped()();
    views_[item] = view;
    addWidget(view);
    return view;
  }
  auto found = views_.find(item);
  return found == views_.end() ? nullptr : found->second;
}

void HostLibraryContent::follow(const std::optional<SidebarItem>& selection) {
  // No selection counts as All Hosts. An item that lists no hosts and has no page leaves the
  // current page showing.
  const auto item = selection.value_or(SidebarItem::allHosts());
  if (item.listsHosts()) {
    hostList_->setItem(item);
    setCurrentWidget(hostList_);
  } else if (auto* view = contentView(item.kind)) {
    setCurrentWidget(view);
  }
}

}  // namespace cvl

namespace cvl {

// The factories keep a reference to the model, so it must outlive their registration.
void registerHostEditors(AppModel& model, MainWindowState& state) {
  state.registerEditor<EditorTarget::Host>([&model](const EditorTarget& target, QWidget* parent) -> QDialog* {
    const auto& host = std::get<EditorTarget::Host>(target.value);
    auto draft = host.draft ? *host.draft : HostDraft::empty(host.groupID);
    if (host.id) {
      draft.id = host.id;
      for (const auto& stored : model.library().hosts) {
        // A host found in the library replaces any draft that came with the target. If the id is
        // not found, the draft chosen above stays and carries that id.
        if (stored.id == *host.id) draft = HostDraft(stored);
      }
    }
    return new HostEditorView(model, std::move(draft), parent);
  });
  state.registerEditor<EditorTarget::Group>([&model](const EditorTarget& target, QWidget* parent) -> QDialog* {
    const auto& group = std::get<EditorTarget::Group>(target.value);
    auto draft = GroupDraft::empty(group.parentID);
    if (group.id) {
      draft.id = group.id;
      if (const auto* stored = model.library().group(group.id)) draft = GroupDraft(*stored);
    }
    return new GroupEditorView(model, std::move(draft), parent);
  });
  registerSSHConfigImportView(model, state);
}

}  // namespace cvl
