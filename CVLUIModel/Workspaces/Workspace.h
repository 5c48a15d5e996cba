#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "CVLUIModel/Workspaces/PaneTree.h"

namespace cvl {

// Broadcast typing of a workspace: whether it is on and which panes are left out (they are
// neither repeated from nor repeated into).
struct BroadcastInput {
  bool isOn = false;
  std::set<UUID> excluded;

  // Whether the pane is not left out; `isOn` is not looked at.
  bool includes(const UUID& pane) const { return !excluded.contains(pane); }
  // The panes that receive what is typed in the source, in the given order.
  std::vector<UUID> targets(const UUID& source, const std::vector<UUID>& panes) const;

  bool operator==(const BroadcastInput&) const = default;
};

// Several sessions shown together as panes of one tree.
struct Workspace {
  Workspace(UUID id, PaneNode layout) : id(id), layout(std::move(layout)) {}

  UUID id;
  PaneNode layout;
  std::optional<UUID> zoomedPane;
  BroadcastInput broadcast;

  std::vector<UUID> paneIDs() const { return layout.paneIDs(); }
  // The zoomed pane alone while it is in the layout, else the whole layout.
  PaneNode visibleLayout() const;

  bool operator==(const Workspace&) const = default;
};

// One tab of the session tab bar: a session shown alone, or a workspace (by id only).
struct WorkspaceTab {
  enum class Case { session, workspace };

  static WorkspaceTab session(const UUID& id) { return {Case::session, id}; }
  static WorkspaceTab workspace(const UUID& id) { return {Case::workspace, id}; }

  Case kind = Case::session;
  UUID id;

  bool isWorkspace() const { return kind == Case::workspace; }
  bool operator==(const WorkspaceTab&) const = default;
};

namespace WorkspaceLimits {
inline constexpr int maxPanes = 16;
}

}  // namespace cvl

template <>
struct std::hash<cvl::WorkspaceTab> {
  std::size_t operator()(const cvl::WorkspaceTab& tab) const noexcept {
    return std::hash<cvl::UUID>()(tab.id) * 31 + (tab.isWorkspace() ? 1 : 0);
  }
};
