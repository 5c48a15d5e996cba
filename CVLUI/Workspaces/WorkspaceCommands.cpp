#include "CVLUI/Workspaces/WorkspaceCommands.h"

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/App/AppModel.h"
#include "CVLUI/Lock/AppLocking.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

std::string WorkspaceCommands::title() { return uiText("Workspace"); }

std::vector<WorkspaceCommandItem> WorkspaceCommands::items() const {
  const bool locked = lock_ && lock_->isLocked();
  const auto selectedID = model_.selectedSessionID();
  const auto selected = selectedID ? model_.session(*selectedID) : nullptr;
  const auto workspace = selected ? model_.workspaces().workspaceContaining(selected->id()) : std::nullopt;
  const bool canSplit = selected && !locked && model_.canSplitPane(*selected);
  const bool paneEnabled = !locked && workspace.has_value();
  AppModel* model = &model_;

  const auto item = [](const char* english, std::optional<QKeyCombination> shortcut, bool enabled,
                       std::function<void()> action) {
    WorkspaceCommandItem made;
    made.title = uiText(english);
    made.shortcut = shortcut;
    made.enabled = enabled;
    made.action = std::move(action);
    return made;
  };
  const auto separator = [] {
    WorkspaceCommandItem made;
    made.kind = WorkspaceCommandItem::Kind::separator;
    return made;
  };
  const auto split = [model](PaneEdge edge) {
    return [model, edge] {
      const auto id = model->selectedSessionID();
      if (const auto session = id ? model->session(*id) : nullptr) model->splitPane(*session, edge);
    };
  };
  const auto command = Qt::ControlModifier;
  const auto option = Qt::AltModifier | Qt::ControlModifier;

  std::vector<WorkspaceCommandItem> menu;
  menu.push_back(item("Split Right", QKeyCombination(command, Qt::Key_D), canSplit, split(PaneEdge::trailing)));
  menu.push_back(item("Split Down", QKeyCombination(Qt::ShiftModifier | command, Qt::Key_D), canSplit,
                      split(PaneEdge::bottom)));
  menu.push_back(item("Close Pane", QKeyCombination(Qt::ShiftModifier | command, Qt::Key_W), selected && !locked,
                      [model] {
                        const auto id = model->selectedSessionID();
                        if (const auto session = id ? model->session(*id) : nullptr) model->closeSession(session);
                      }));
  menu.push_back(separator());
  menu.push_back(item("Next Pane", QKeyCombination(command, Qt::Key_BracketRight), paneEnabled,
                      [model] { model->cyclePane(true); }));
  menu.push_back(item("Previous Pane", QKeyCombination(command, Qt::Key_BracketLeft), paneEnabled,
                      [model] { model->cyclePane(false); }));
  const std::pair<const char*, std::pair<Qt::Key, PaneDirection>> moves[] = {
      {"Pane on the Left", {Qt::Key_Left, PaneDirection::left}},
      {"Pane on the Right", {Qt::Key_Right, PaneDirection::right}},
      {"Pane Above", {Qt::Key_Up, PaneDirection::up}},
      {"Pane Below", {Qt::Key_Down, PaneDirection::down}},
  };
  for (const auto& [title, move] : moves) {
    const auto direction = move.second;
    menu.push_back(item(title, QKeyCombination(option, move.first), paneEnabled,
                        [model, direction] { model->focusPane(direction); }));
  }
  const bool zoomed = workspace && workspace->zoomedPane;
  menu.push_back(item(zoomed ? "Exit Focus Mode" : "Focus Mode",
                      QKeyCombination(Qt::ShiftModifier | command, Qt::Key_Return), paneEnabled,
                      [model] { model->toggleFocusMode(); }));
  menu.push_back(separator());
  const bool broadcasting = workspace && workspace->broadcast.isOn;
  menu.push_back(item(broadcasting ? "Stop Broadcast Input" : "Broadcast Input",
                      QKeyCombination(option, Qt::Key_I), paneEnabled, [model, workspace] {
                        if (workspace) model->setBroadcast(!workspace->broadcast.isOn, workspace->id);
                      }));
  menu.push_back(separator());
  menu.push_back(item("Save Layout as Template…", std::nullopt,
                      !locked && selected && model_.hostIDForSession(*selected).has_value(),
                      [model] { model->workspaces().setShowingSaveTemplate(true); }));

  auto open = item("Open Template", std::nullopt, !locked && !model_.workspaceTemplates().templates().empty(), {});
  open.kind = WorkspaceCommandItem::Kind::submenu;
  for (const auto& workspaceTemplate : model_.workspaceTemplates().templates()) {
    WorkspaceCommandItem entry;
    entry.title = workspaceTemplate.name;
    entry.enabled = true;
    entry.id = workspaceTemplate.id;
    entry.action = [model, workspaceTemplate] { model->openWorkspaceTemplate(workspaceTemplate); };
    open.items.push_back(std::move(entry));
  }
  menu.push_back(std::move(open));
  return menu;
}

}  // namespace cvl
