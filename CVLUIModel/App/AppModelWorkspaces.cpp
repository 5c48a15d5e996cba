/*
 * Arranges sessions into tabs and split panes, moves the focus among them and relays typed input
 * between panes. Layouts live in workspaces_, whose pane ids are session ids, so lookups go back
 * and forth between it and the session list. The selected tab is derived from the selected session
 * and not stored. Changes to panes, broadcast or the session list are followed by
 * updateRelayTargets, which sets or clears each session's relay handler.
 */
#include <set>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Workspaces/PaneLayout.h"

namespace cvl {

void AppModel::installWorkspaceServices() {
  services.replacePane = [this](const UUID& from, const UUID& to) { workspaces_->replacePane(from, to); };
  services.removePane = [this](const UUID& id) { workspaces_->removePane(id); };
  services.updateRelayTargets = [this] { updateRelayTargets(); };
}

void AppModel::useStoredWorkspaceTemplates(const std::shared_ptr<UserDefaults>& defaults) {
  workspaceTemplates_ =
      std::make_unique<WorkspaceTemplateLibrary>(std::make_shared<UserDefaultsWorkspaceTemplateStore>(defaults));
}

std::vector<WorkspaceTab> AppModel::tabs() const {
  std::vector<UUID> ids;
  for (const auto& session : sessions_) ids.push_back(session->id());
  return workspaces_->tabs(ids);
}

AppModel::Sessions AppModel::sessionsInTab(const WorkspaceTab& tab) const {
  Sessions result;
  if (!tab.isWorkspace()) {
    if (auto found = session(tab.id)) result.push_back(std::move(found));
    return result;
  }
  const auto workspace = workspaces_->workspace(tab.id);
  if (!workspace) return result;
  // Follows the layout's order and passes over panes whose session is no longer open.
  for (const auto& pane : workspace->paneIDs())
    if (auto found = session(pane)) result.push_back(std::move(found));
  return result;
}

std::optional<WorkspaceTab> AppModel::selectedTab() const {
  if (!selectedSessionID_ || !session(*selectedSessionID_)) return std::nullopt;
  if (const auto workspace = workspaces_->workspaceContaining(*selectedSessionID_))
    return WorkspaceTab::workspace(workspace->id);
  return WorkspaceTab::session(*selectedSessionID_);
}

std::optional<Workspace> AppModel::selectedWorkspace() const {
  if (!selectedSessionID_ || !session(*selectedSessionID_)) return std::nullopt;
  return workspaces_->workspaceContaining(*selectedSessionID_);
}

// Picks the pane to focus in a fixed order: the current selection if it is already in this
// workspace, then the zoomed pane, then the one focused last, then the first in the layout.
void AppModel::selectTab(const WorkspaceTab& tab) {
  assertMainThread();
  if (!tab.isWorkspace()) {
    setSelectedSessionID(tab.id);
    return;
  }
  const auto workspace = workspaces_->workspace(tab.id);
  if (!workspace) return;
  if (selectedSessionID_ && workspace->layout.contains(*selectedSessionID_)) return;
  if (workspace->zoomedPane) {
    setSelectedSessionID(workspace->zoomedPane);
    return;
  }
  if (const auto last = lastFocused.find(workspace->id);
      last != lastFocused.end() && workspace->layout.contains(last->second)) {
    setSelectedSessionID(last->second);
    return;
  }
  const auto panes = workspace->paneIDs();
  setSelectedSessionID(panes.empty() ? std::nullopt : std::optional<UUID>(panes.front()));
}

void AppModel::rememberFocus() {
  // A workspace is found only through a set selection, so the selected id can be read here without
  // a check of its own.
  if (const auto workspace = selectedWorkspace()) lastFocused[workspace->id] = *selectedSessionID_;
}

void AppModel::focusPane(PaneDirection direction) {
  assertMainThread();
  const auto workspace = selectedWorkspace();
  if (!workspace) return;
  if (const auto found = neighbor(workspace->visibleLayout(), *selectedSessionID_, direction))
    setSelectedSessionID(*found);
}

void AppModel::cyclePane(bool forward) {
  assertMainThread();
  const auto workspace = selectedWorkspace();
  if (!workspace) return;
  const UUID selected = *selectedSessionID_;
  // Leaves zoom before moving on, so the next pane is not hidden behind the zoomed one. The layout
  // used below comes from the copy taken before this change.
  if (workspace->zoomedPane) workspaces_->toggleZoom(selected);
  if (const auto next = workspace->layout.cycle(selected, forward)) setSelectedSessionID(*next);
}

void AppModel::toggleFocusMode() {
  assertMainThread();
  if (selectedWorkspace()) workspaces_->toggleZoom(*selectedSessionID_);
}

// A host has to be given or known from the session, since the new pane opens a connection of its
// own.
bool AppModel::canSplitPane(const TerminalSession& session, const std::optional<UUID>& hostID) const {
  if (!workspaces_->allowsSplitting()) return false;
  if (!hostID && !hostIDForSession(session)) return false;
  return workspaces_->canAddPane(session.id());
}

std::shared_ptr<TerminalSession> AppModel::splitPane(const TerminalSession& session, PaneEdge edge,
                                                     const std::optional<UUID>& hostID) {
  assertMainThread();
  if (!canSplitPane(session, hostID)) return nullptr;
  const auto host = hostID ? hostID : hostIDForSession(session);
  if (!host) return nullptr;
  // openHost puts the new session in the list and selects it; only then is it moved to the given
  // edge of this one.
  const UUID beside = session.id();
  auto created = openHost(*host);
  workspaces_->move(created->id(), beside, edge);
  updateRelayTargets();
  return created;
}

bool AppModel::moveSession(const UUID& sessionID, const UUID& beside, PaneEdge edge) {
  assertMainThread();
  if (!session(sessionID) || !session(beside)) return false;
  // Selection and relay targets stay as they are when the move is refused.
  if (!workspaces_->move(sessionID, beside, edge)) return false;
  setSelectedSessionID(sessionID);
  updateRelayTargets();
  return true;
}

void AppModel::closeTab(const WorkspaceTab& tab) {
  // Walks a separate list that holds the sessions, because closeSession changes both the session
  // list and the layout on the way.
  for (const auto& closed : sessionsInTab(tab)) closeSession(closed);
}

void AppModel::separateWorkspace(const UUID& workspaceID) {
  workspaces_->separate(workspaceID);
  lastFocused.erase(workspaceID);
  updateRelayTargets();
}

void AppModel::setBroadcast(bool on, const UUID& workspaceID) {
  workspaces_->setBroadcast(on, workspaceID);
  updateRelayTargets();
}

void AppModel::toggleBroadcastExclusion(const UUID& pane) {
  workspaces_->toggleBroadcastExclusion(pane);
  updateRelayTargets();
}

// Has to run after any change to who receives whose input. A session without targets loses its
// handler; one that has a handler keeps it, since targets are looked up at each input.
void AppModel::updateRelayTargets() {
  assertMainThread();
  for (const auto& current : sessions_) {
    const auto count = static_cast<int>(workspaces_->relayTargets(current->id()).size());
    current->setRelayTargetCount(count);
    if (count == 0) {
      current->onRelayInput = nullptr;
    } else if (!current->onRelayInput) {
      // Captures only the source's id, so a later change of panes needs no new handler.
      current->onRelayInput = [model = QPointer<AppModel>(this), id = current->id()](
                                  const TerminalSession::RelayedInput& input) {
        if (model) model->relayInput(input, id);
      };
    }
  }
}

template <class RelayedInput>
void AppModel::relayInput(const RelayedInput& input, const UUID& sourceID) {
  assertMainThread();
  // A target whose session has gone is skipped.
  for (const auto& target : workspaces_->relayTargets(sourceID))
    if (const auto receiver = session(target)) receiver->sendInput(input);
}

// The template's body is in this source file, so code elsewhere can link against it only for the
// type instantiated here.
template void AppModel::relayInput<TerminalSession::RelayedInput>(const TerminalSession::RelayedInput&, const UUID&);

bool AppModel::saveWorkspaceTemplate(const std::string& name) {
  assertMainThread();
  if (!selectedSessionID_) return false;
  const auto selected = session(*selectedSessionID_);
  if (!selected) return false;
  const auto workspace = workspaces_->workspaceContaining(selected->id());
  // A session outside any workspace is saved as a layout of a single pane.
  const auto layout = workspace ? workspace->layout : PaneNode::pane(selected->id());
  auto made = WorkspaceTemplate::make(name, layout, [this](const UUID& pane) -> std::optional<UUID> {
    const auto shown = session(pane);
    return shown ? hostIDForSession(*shown) : std::nullopt;
  });
  if (!made) return false;
  workspaceTemplates_->add(std::move(*made));
  return true;
}

// Opens the hosts that still exist and gives up only when none is left: with one of three hosts
// deleted, the other two open.
bool AppModel::openWorkspaceTemplate(const WorkspaceTemplate& workspaceTemplate) {
  assertMainThread();
  std::set<UUID> hosts;
  for (const auto& host : library_.hosts) hosts.insert(host.id);
  const auto kept = workspaceTemplate.keepingHosts(hosts);
  if (!kept) {
    reportError(uiText("None of this template's hosts exist anymore."));
    return false;
  }
  std::map<UUID, UUID> opened;
  // Notes which new session stands for which template pane. Each openHost call also moves the
  // selection, so it is set to the first pane once the workspace exists.
  for (const auto& slot : kept->second) opened[slot.pane] = openHost(slot.hostID)->id();
  // Swaps the template's pane ids for the new session ids, without which the layout would name
  // panes that no session answers to.
  const auto stamped = kept->first.mapPanes([&](const UUID& pane) {
    const auto found = opened.find(pane);
    return found == opened.end() ? pane : found->second;
  });
  workspaces_->addWorkspace(stamped);
  setSelectedSessionID(stamped.paneIDs().front());
  // openHost does not refresh relay targets, so one pass here covers the new sessions together.
  updateRelayTargets();
  return true;
}

}  // namespace cvl
