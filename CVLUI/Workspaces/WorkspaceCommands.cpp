/*
 * Turns the model's current selection, workspace and templates into a list of menu entries and
 * serves that list in two ways. A key press goes through runItemFor(), which runs the enabled
 * entry whose keys match; the menu bar goes through rebuild(), which makes Qt actions of the same
 * list. Titles, enabled flags and the broadcast value are fixed when the list is built, while the
 * split and close actions look the selection up again when they run. The actions hold a pointer to
 * the model, so it has to outlive them.
 */
#include "CVLUI/Workspaces/WorkspaceCommands.h"

#include <QMenu>
#include <QMenuBar>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/KeyEvents.h"
#include "CVLUIModel/Lock/AppLocking.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string WorkspaceCommands::title() { return uiText("Workspace"); }

// Stored forms: here command is Ctrl+Shift and command with another modifier Ctrl+Alt+Shift.
// Ctrl+Alt+Shift with Left or Right moves the window between the desktop's workspaces and with
// I asks the assistant, so the pane moves take Ctrl+Shift with the arrows and broadcast input
// Ctrl+Alt+Shift+B.
const std::vector<std::pair<std::string, KeyShortcut>>& WorkspaceCommands::shortcuts() {
  using M = KeyShortcut::Modifier;
  const KeyShortcut::Modifiers command{M::command};
  const KeyShortcut::Modifiers shiftCommand{M::shift, M::command};
  // Built on the first call and shared after that. The strings are lookup keys that items()
  // compares with its untranslated titles, so a title changed on one side only leaves that item
  // without keys instead of failing.
  static const std::vector<std::pair<std::string, KeyShortcut>> table = {
      {"Split Right", KeyShortcut::verbatim("d", command)},
      {"Split Down", KeyShortcut::verbatim("d", shiftCommand)},
      {"Close Pane", KeyShortcut::verbatim("w", shiftCommand)},
      {"Next Pane", KeyShortcut::verbatim("]", command)},
      {"Previous Pane", KeyShortcut::verbatim("[", command)},
      {"Pane on the Left", KeyShortcut::verbatim("left", command)},
      {"Pane on the Right", KeyShortcut::verbatim("right", command)},
      {"Pane Above", KeyShortcut::verbatim("up", command)},
      {"Pane Below", KeyShortcut::verbatim("down", command)},
      {"Focus Mode", KeyShortcut::verbatim("return", shiftCommand)},
      {"Broadcast Input", KeyShortcut::verbatim("b", {M::option, M::command})},
  };
  return table;
}

std::vector<WorkspaceCommandItem> WorkspaceCommands::items() const {
  // While a shortcut is being recorded no command runs, as in the rest of the menu bar.
  const bool locked =
      (lock_ && lock_->isLocked()) || model_.isLocked() || model_.navigation().isRecordingShortcut();
  const auto selectedID = model_.selectedSessionID();
  const auto selected = selectedID ? model_.session(*selectedID) : nullptr;
  // Empty without a selected session or when that session is in no workspace. This disables the
  // pane and broadcast items, while splitting and closing don't ask for a workspace here.
  const auto workspace = selected ? model_.workspaces().workspaceContaining(selected->id()) : std::nullopt;
  const bool canSplit = selected && !locked && model_.canSplitPane(*selected);
  const bool paneEnabled = !locked && workspace.has_value();
  // The actions capture this pointer rather than `this`, because rebuild() takes them from a
  // temporary WorkspaceCommands that is gone before an item is chosen.
  AppModel* model = &model_;

  const auto item = [](const char* english, std::optional<KeyShortcut> shortcut, bool enabled,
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
  const auto keys = [](const char* english) -> std::optional<KeyShortcut> {
    for (const auto& [title, shortcut] : WorkspaceCommands::shortcuts())
      if (title == english) return shortcut;
    return std::nullopt;
  };

  std::vector<WorkspaceCommandItem> menu;
  menu.push_back(item("Split Right", keys("Split Right"), canSplit, split(PaneEdge::trailing)));
  menu.push_back(item("Split Down", keys("Split Down"), canSplit, split(PaneEdge::bottom)));
  menu.push_back(item("Close Pane", keys("Close Pane"), selected && !locked, [model] {
    const auto id = model->selectedSessionID();
    if (const auto session = id ? model->session(*id) : nullptr) model->closeSession(session);
  }));
  menu.push_back(separator());
  menu.push_back(item("Next Pane", keys("Next Pane"), paneEnabled, [model] { model->cyclePane(true); }));
  menu.push_back(
      item("Previous Pane", keys("Previous Pane"), paneEnabled, [model] { model->cyclePane(false); }));
  const std::pair<const char*, PaneDirection> moves[] = {
      {"Pane on the Left", PaneDirection::left},
      {"Pane on the Right", PaneDirection::right},
      {"Pane Above", PaneDirection::up},
      {"Pane Below", PaneDirection::down},
  };
  // The direction is copied into the action because the binding refers to the local array, which
  // is gone by the time the item runs.
  for (const auto& [title, direction] : moves) {
    menu.push_back(
        item(title, keys(title), paneEnabled, [model, direction = direction] { model->focusPane(direction); }));
  }
  const bool zoomed = workspace && workspace->zoomedPane;
  // The title follows the zoom state, but the keys are looked up under the one title the table
  // has, so leaving focus mode takes the same keys as entering it.
  menu.push_back(item(zoomed ? "Exit Focus Mode" : "Focus Mode", keys("Focus Mode"), paneEnabled,
                      [model] { model->toggleFocusMode(); }));
  menu.push_back(separator());
  const bool broadcasting = workspace && workspace->broadcast.isOn;
  // The action sets the opposite of the state in the captured workspace copy, as the title says.
  // Running the same built item twice sets the same value twice and doesn't toggle back.
  menu.push_back(item(broadcasting ? "Stop Broadcast Input" : "Broadcast Input", keys("Broadcast Input"),
                      paneEnabled, [model, workspace] {
                        if (workspace) model->setBroadcast(!workspace->broadcast.isOn, workspace->id);
                      }));
  menu.push_back(separator());
  menu.push_back(item("Save Layout as Template…", std::nullopt,
                      !locked && selected && model_.hostIDForSession(*selected).has_value(),
                      [model] { model->workspaces().setShowingSaveTemplate(true); }));

  auto open =
      item("Open Template", std::nullopt, !locked && !model_.workspaceTemplates().templates().empty(), {});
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

// Builds the list anew, so the enabled flags match the model at the time of the press.
// Ctrl+Shift+D, for example, is the stored "d" with command and runs Split Right if the session
// can be split. A disabled item is passed over, so its keys give false. Entries inside submenus
// aren't searched.
bool WorkspaceCommands::runItemFor(const PlatformKeys& keys) const {
  for (const auto& item : items()) {
    if (item.kind != WorkspaceCommandItem::Kind::action || !item.shortcut || !item.enabled) continue;
    if (platformKeys(*item.shortcut) != keys) continue;
    item.action();
    return true;
  }
  return false;
}

WorkspaceMenuBarMenu::WorkspaceMenuBarMenu(QMenuBar& bar, AppModel& model, QMenu* after)
    : QObject(&bar),
      model_(model),
      menu_(new QMenu(QString::fromStdString(WorkspaceCommands::title()), &bar)) {
  menu_->setObjectName("workspaceMenuBarMenu");
  const auto menus = bar.actions();
  const auto at = after ? menus.indexOf(after->menuAction()) : -1;
  // insertMenu() puts the menu before the given action, or at the end for null. If `after` is at
  // index 1 of four menus, the new one goes before index 2; if `after` is the last or isn't in the
  // bar (-1), it is appended.
  bar.insertMenu(at >= 0 && at + 1 < menus.size() ? menus.at(at + 1) : nullptr, menu_);
  connect(menu_, &QMenu::aboutToShow, this, &WorkspaceMenuBarMenu::rebuild);
  rebuild();
}

void WorkspaceMenuBarMenu::rebuild() {
  // A lambda can't name itself, so it is passed in as `self` to fill submenus. The explicit void
  // return type is needed for that recursive call to compile.
  const auto fill = [](QMenu& menu, const std::vector<WorkspaceCommandItem>& items,
                       const auto& self) -> void {
    for (const auto& item : items) {
      switch (item.kind) {
        case WorkspaceCommandItem::Kind::separator:
          menu.addSeparator();
          break;
        case WorkspaceCommandItem::Kind::submenu: {
          auto* submenu = menu.addMenu(QString::fromStdString(item.title));
          submenu->setEnabled(item.enabled);
          self(*submenu, item.items, self);
          break;
        }
        case WorkspaceCommandItem::Kind::action: {
          QString text = QString::fromStdString(item.title);
          // Shown beside the title only: the key filter matches the presses.
          if (item.shortcut) text += "\t" + nativeText(*item.shortcut);
          auto* action = menu.addAction(text, item.action);
          action->setEnabled(item.enabled);
          break;
        }
      }
    }
  };
  // clear() deletes the plain actions, but a submenu's action belongs to the submenu, which would
  // stay behind as a child of menu_ after each rebuild. So the submenus are scheduled for deletion
  // first, while the actions still lead to them.
  for (auto* action : menu_->actions()) {
    if (auto* submenu = action->menu(); submenu && submenu->parent() == menu_) submenu->deleteLater();
  }
  menu_->clear();
  fill(*menu_, WorkspaceCommands(model_).items(), fill);
}

}  // namespace cvl
