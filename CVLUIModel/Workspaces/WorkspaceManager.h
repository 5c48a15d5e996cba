#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "CVLUIModel/Workspaces/Workspace.h"

namespace cvl {

// The one list of workspaces of the session window. Every pane is in at most one workspace,
// every workspace holds 2 to `maxPanes` panes, its zoomed pane and exclusions are panes of
// its layout. Operations never fail: a refusal returns false or none, an unknown id changes
// nothing. Main thread only; `workspacesChanged` follows every change of the list.
class WorkspaceManager : public QObject {
  Q_OBJECT

 public:
  // A limit below 1 counts as 1.
  explicit WorkspaceManager(int maxPanes, QObject* parent = nullptr);

  const std::vector<Workspace>& workspaces() const { return workspaces_; }
  // Notifies only when the list differs.
  void setWorkspaces(std::vector<Workspace> workspaces);
  int maxPanes() const { return maxPanes_; }
  bool showingSaveTemplate() const { return showingSaveTemplate_; }
  void setShowingSaveTemplate(bool showing);

  // A workspace's tab at its first session, every other session its own tab.
  std::vector<WorkspaceTab> tabs(const std::vector<UUID>& sessionIDs) const;
  std::optional<Workspace> workspace(const UUID& id) const;
  std::optional<Workspace> workspaceContaining(const UUID& pane) const;
  bool allowsSplitting() const { return maxPanes_ >= 2; }
  bool canAddPane(const UUID& session) const;
  std::vector<UUID> relayTargets(const UUID& session) const;

  // Puts the session beside the target pane; false for the same pane or a full target group.
  bool move(const UUID& session, const UUID& target, PaneEdge edge);
  void separate(const UUID& workspaceID);
  void toggleZoom(const UUID& pane);
  void setBroadcast(bool on, const UUID& workspaceID);
  void toggleBroadcastExclusion(const UUID& pane);
  // A workspace left with one pane is dissolved.
  void removePane(const UUID& pane);
  // The first `maxPanes` panes of the layout, taken out of other workspaces; none for fewer
  // than two.
  std::optional<Workspace> addWorkspace(const PaneNode& layout);
  void replacePane(const UUID& oldPane, const UUID& newPane);
  // Writes only when the clamped ratio changes the layout.
  void setRatio(const UUID& splitID, const UUID& workspaceID, double ratio);

 signals:
  void workspacesChanged();
  void showingSaveTemplateChanged();

 private:
  // The index of the first workspace holding the pane; the size when none does.
  std::size_t indexContaining(const UUID& pane) const;
  std::size_t indexOf(const UUID& workspaceID) const;
  void changed() { emit workspacesChanged(); }

  std::vector<Workspace> workspaces_;
  const int maxPanes_;
  bool showingSaveTemplate_ = false;
};

}  // namespace cvl
