/*
 * Decides which panes repeat typed input and which part of a layout is visible.
 */
#include "CVLUIModel/Workspaces/Workspace.h"

#include <algorithm>

namespace cvl {

std::vector<UUID> BroadcastInput::targets(const UUID& source, const std::vector<UUID>& panes) const {
  if (!isOn || excluded.contains(source)) return {};
  // A source outside the given panes reaches nobody, even with broadcasting on.
  if (std::find(panes.begin(), panes.end(), source) == panes.end()) return {};
  std::vector<UUID> result;
  for (const auto& pane : panes)
    if (pane != source && !excluded.contains(pane)) result.push_back(pane);
  return result;
}

PaneNode Workspace::visibleLayout() const {
  // A leftover zoom id does not blank the view.
  if (zoomedPane && layout.contains(*zoomedPane)) return PaneNode::pane(*zoomedPane);
  return layout;
}

}  // namespace cvl
