/*
 * Keeps the list of workspaces and applies every edit to it, calling changed() after a change to
 * the list. A session that no workspace contains counts as standing alone. The edits keep each
 * session in at most one workspace and dissolve a workspace that drops below two panes; move() and
 * addWorkspace() rely on removePane() for both. The index lookups return the list's size for "not
 * found", so their result must be compared before use.
 */
#include "CVLUIModel/Workspaces/WorkspaceManager.h"

#include <algorithm>
#include <set>

namespace cvl {

// At least 1, so the casts to std::size_t below never see a negative limit.
WorkspaceManager::WorkspaceManager(int maxPanes, QObject* parent)
    : QObject(parent), maxPanes_(std::max(1, maxPanes)) {}

void WorkspaceManager::setWorkspaces(std::vector<Workspace> workspaces) {
  // Setting an equal list is silent, which spares listeners a pointless update.
  if (workspaces == workspaces_) return;
  workspaces_ = std::move(workspaces);
  changed();
}

void WorkspaceManager::setShowingSaveTemplate(bool showing) {
  if (showing == showingSaveTemplate_) return;
  showingSaveTemplate_ = showing;
  emit showingSaveTemplateChanged();
}

std::size_t WorkspaceManager::indexContaining(const UUID& pane) const {
  for (std::size_t index = 0; index < workspaces_.size(); ++index)
    if (workspaces_[index].layout.contains(pane)) return index;
  return workspaces_.size();
}

std::size_t WorkspaceManager::indexOf(const UUID& workspaceID) const {
  for (std::size_t index = 0; index < workspaces_.size(); ++index)
    if (workspaces_[index].id == workspaceID) return index;
  return workspaces_.size();
}

std::vector<WorkspaceTab> WorkspaceManager::tabs(const std::vector<UUID>& sessionIDs) const {
  std::vector<WorkspaceTab> result;
  std::set<UUID> shown;
  for (const auto& id : sessionIDs) {
    const auto index = indexContaining(id);
    if (index == workspaces_.size()) {
      result.push_back(WorkspaceTab::session(id));
    } else if (shown.insert(workspaces_[index].id).second) {
      result.push_back(WorkspaceTab::workspace(workspaces_[index].id));
    }
  }
  return result;
}

std::optional<Workspace> WorkspaceManager::workspace(const UUID& id) const {
  const auto index = indexOf(id);
  if (index == workspaces_.size()) return std::nullopt;
  return workspaces_[index];
}

std::optional<Workspace> WorkspaceManager::workspaceContaining(const UUID& pane) const {
  const auto index = indexContaining(pane);
  if (index == workspaces_.size()) return std::nullopt;
  return workspaces_[index];
}

bool WorkspaceManager::canAddPane(const UUID& session) const {
  const auto index = indexContaining(session);
  // A lone session counts as one pane, since adding to it would form a workspace of two.
  const auto count = index == workspaces_.size() ? 1 : workspaces_[index].layout.paneCount();
  return count < static_cast<std::size_t>(maxPanes_);
}

std::vector<UUID> WorkspaceManager::relayTargets(const UUID& session) const {
  const auto index = indexContaining(session);
  if (index == workspaces_.size()) return {};
  const auto& workspace = workspaces_[index];
  return workspace.broadcast.targets(session, workspace.paneIDs());
}

bool WorkspaceManager::move(const UUID& session, const UUID& target, PaneEdge edge) {
  if (session == target) return false;
  const auto sourceIndex = indexContaining(session);
  const auto targetIndex = indexContaining(target);
  // Rearranging inside one workspace does not raise its pane count, so the limit is skipped and a
  // full workspace can still be reordered.
  const bool shared = sourceIndex != workspaces_.size() && sourceIndex == targetIndex;
  if (!shared) {
    const auto count = targetIndex == workspaces_.size() ? 1 : workspaces_[targetIndex].layout.paneCount();
    if (count >= static_cast<std::size_t>(maxPanes_)) return false;
  }
  // Must come after the limit check, so that a refused move changes nothing, and before the
  // insertion, so that the session is never in two places.
  removePane(session);
  // Looked up again because the removal may have erased a workspace and shifted the indices.
  // Moving one of only two panes dissolves their workspace, so the target now stands alone and a
  // new one is built below.
  const auto index = indexContaining(target);
  if (index != workspaces_.size()) {
    auto& workspace = workspaces_[index];
    if (auto layout = workspace.layout.inserting(session, target, edge)) workspace.layout = std::move(*layout);
    changed();
    // The zoom is lifted because it would hide the pane that has just been placed.
    if (workspace.zoomedPane) {
      workspace.zoomedPane.reset();
      changed();
    }
    return true;
  }
  auto layout = PaneNode::pane(target).inserting(session, target, edge);
  // The layout is present here, because the target is the very leaf that was searched.
  workspaces_.emplace_back(UUID(), std::move(*layout));
  changed();
  return true;
}

// Only the grouping goes: tabs() then lists the former panes as single sessions.
void WorkspaceManager::separate(const UUID& workspaceID) {
  const auto removed = std::erase_if(workspaces_, [&](const Workspace& w) { return w.id == workspaceID; });
  if (removed > 0) changed();
}

void WorkspaceManager::toggleZoom(const UUID& pane) {
  const auto index = indexContaining(pane);
  if (index == workspaces_.size()) return;
  auto& zoomed = workspaces_[index].zoomedPane;
  // An empty zoom equals no pane, so this clears the zoom only for the pane that holds it.
  // Toggling another pane moves the zoom there.
  if (zoomed == pane) {
    zoomed.reset();
  } else {
    zoomed = pane;
  }
  changed();
}

void WorkspaceManager::setBroadcast(bool on, const UUID& workspaceID) {
  const auto index = indexOf(workspaceID);
  if (index == workspaces_.size()) return;
  workspaces_[index].broadcast.isOn = on;
  changed();
}

void WorkspaceManager::toggleBroadcastExclusion(const UUID& pane) {
  const auto index = indexContaining(pane);
  if (index == workspaces_.size()) return;
  auto& excluded = workspaces_[index].broadcast.excluded;
  // erase() returns how many entries it removed; 0 means that the pane was included until now and
  // has to be left out.
  if (!excluded.erase(pane)) excluded.insert(pane);
  changed();
}

void WorkspaceManager::removePane(const UUID& pane) {
  const auto index = indexContaining(pane);
  if (index == workspaces_.size()) return;
  auto& workspace = workspaces_[index];
  auto remaining = workspace.layout.removing(pane);
  // With one pane left a workspace has no purpose, so it is erased and the survivor becomes a lone
  // session.
  if (remaining && remaining->paneCount() >= 2) {
    workspace.layout = std::move(*remaining);
    // Zoom and exclusion go with the pane, so it starts afresh if it is added again later.
    if (workspace.zoomedPane == pane) workspace.zoomedPane.reset();
    workspace.broadcast.excluded.erase(pane);
  } else {
    workspaces_.erase(workspaces_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  changed();
}

std::optional<Workspace> WorkspaceManager::addWorkspace(const PaneNode& layout) {
  const auto kept = layout.limited(maxPanes_);
  if (!kept || kept->paneCount() < 2) return std::nullopt;
  // Only the panes that survived the limit leave their present workspaces; those cut off stay
  // where they are. It runs after the size check, so a refused layout disturbs nothing.
  for (const auto& pane : kept->paneIDs()) removePane(pane);
  workspaces_.emplace_back(UUID(), *kept);
  changed();
  return workspaces_.back();
}

void WorkspaceManager::replacePane(const UUID& oldPane, const UUID& newPane) {
  const auto index = indexContaining(oldPane);
  if (index == workspaces_.size()) return;
  auto& workspace = workspaces_[index];
  workspace.layout = workspace.layout.replacing(oldPane, newPane);
  // The new id inherits the zoom and the broadcast exclusion along with the place in the layout.
  if (workspace.zoomedPane == oldPane) workspace.zoomedPane = newPane;
  if (workspace.broadcast.excluded.erase(oldPane)) workspace.broadcast.excluded.insert(newPane);
  changed();
}

void WorkspaceManager::setRatio(const UUID& splitID, const UUID& workspaceID, double ratio) {
  const auto index = indexOf(workspaceID);
  if (index == workspaces_.size()) return;
  auto layout = workspaces_[index].layout.settingRatio(splitID, ratio);
  // Equal when the split is unknown or the clamped ratio is unchanged. Dragging to 0.99 a divider
  // already at 0.95 therefore signals nothing.
  if (layout == workspaces_[index].layout) return;
  workspaces_[index].layout = std::move(layout);
  changed();
}

}  // namespace cvl
