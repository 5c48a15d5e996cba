/*
 * Builds the toolbar menu, the tab context-menu items, the broadcast indicator and the tab badge
 * from the model's workspaces. A menu is a snapshot: its actions carry ids, weak pointers or
 * copies, and those that need a session look it up again when triggered. Changes made here through
 * the workspace manager are followed by updateRelayTargets(), so that typed input is relayed
 * according to the new state.
 */
#include "CVLUI/Workspaces/WorkspaceMenus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Widgets/AccessibleElement.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUI/Workspaces/WorkspaceView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Widgets/LegibleColor.h"

namespace cvl {

namespace {

// The same orange as the QColor(255, 149, 0) used for the symbols: hex 95 is 149.
const char* const orangeStyle = "color: #ff9500;";

std::optional<Workspace> workspaceOf(const AppModel& model, const std::shared_ptr<TerminalSession>& session) {
  return session ? model.workspaces().workspaceContaining(session->id()) : std::nullopt;
}

QAction* addItem(QMenu& menu, std::string_view symbol, const QString& title, std::function<void()> action) {
  auto* item = symbol.empty() ? menu.addAction(title) : menu.addAction(SymbolIcon::icon(symbol), title);
  QObject::connect(item, &QAction::triggered, &menu, std::move(action));
  return item;
}

// Toggles broadcast of the workspace and brings every session's relay up to date.
void setBroadcast(AppModel& model, bool on, const UUID& workspaceID) {
  model.workspaces().setBroadcast(on, workspaceID);
  model.updateRelayTargets();
}

void separate(AppModel& model, const UUID& workspaceID) {
  model.workspaces().separate(workspaceID);
  // Drops the focus remembered under this id along with the workspace, so no entry is left for
  // panes that are now tabs.
  model.lastFocused.erase(workspaceID);
  model.updateRelayTargets();
}

QAction* addBroadcastToggle(QMenu& menu, AppModel& model, const Workspace& workspace, std::string_view symbol) {
  auto* toggle = symbol.empty() ? menu.addAction(uiQText("Broadcast Input"))
                                : menu.addAction(SymbolIcon::icon(symbol), uiQText("Broadcast Input"));
  toggle->setCheckable(true);
  // Set before the connection below, or showing a running broadcast would itself emit toggled and
  // call setBroadcast().
  toggle->setChecked(workspace.broadcast.isOn);
  QObject::connect(toggle, &QAction::toggled, &menu,
                   [&model, id = workspace.id](bool on) { setBroadcast(model, on, id); });
  return toggle;
}

}  // namespace

// --- WorkspaceMenuItems ---

void WorkspaceMenuItems::fill(QMenu& menu, AppModel& model) {
  const auto selected = shownSelectedSession(model);
  const auto workspace = workspaceOf(model, selected);
  auto& manager = model.workspaces();
  const auto& hosts = model.library().hosts;
  const auto split = [&model](PaneEdge edge, std::optional<UUID> hostID) {
    if (const auto session = shownSelectedSession(model)) model.splitPane(*session, edge, hostID);
  };

  if (manager.maxPanes() >= 2) {
    const bool canSplit = selected && model.canSplitPane(*selected);
    addItem(menu, "rectangle.split.2x1", uiQText("Split Right"), [split] { split(PaneEdge::trailing, std::nullopt); })
        ->setEnabled(canSplit);
    addItem(menu, "rectangle.split.1x2", uiQText("Split Down"), [split] { split(PaneEdge::bottom, std::nullopt); })
        ->setEnabled(canSplit);
    if (!hosts.empty()) {
      auto* withHost = menu.addMenu(uiQText("Split Right with Host"));
      // The first host stands for all of them here: its answer enables or disables the whole
      // submenu. front() is valid because the list was found non-empty.
      withHost->menuAction()->setEnabled(selected && model.canSplitPane(*selected, hosts.front().id));
      for (const auto& host : hosts) {
        addItem(*withHost, {}, QString::fromStdString(host.label),
                [split, id = host.id] { split(PaneEdge::trailing, id); });
      }
    }
  }

  if (workspace) {
    menu.addSeparator();
    addItem(menu, "arrow.up.left.and.arrow.down.right",
            workspace->zoomedPane ? uiQText("Exit Focus Mode") : uiQText("Focus Mode"),
            [&model] { model.toggleFocusMode(); });
    // Closes the session that was selected when the menu was built, unlike the split items, which
    // take the one selected at the click. The weak pointer keeps the item from holding a session
    // alive; if the session is gone, the click does nothing.
    addItem(menu, "xmark.square", uiQText("Close Pane"), [&model, weak = std::weak_ptr(selected)] {
      if (const auto session = weak.lock()) model.closeSession(session);
    });
    addItem(menu, "square.on.square", uiQText("Separate Panes into Tabs"),
            [&model, id = workspace->id] { separate(model, id); });
    menu.addSeparator();
    addBroadcastToggle(menu, model, *workspace, "dot.radiowaves.left.and.right");
  }

  menu.addSeparator();
  // Choosing it only raises a flag; WorkspaceSupport reacts to the change and opens the prompt.
  // The item needs a selected session with a host id.
  addItem(menu, "square.and.arrow.down", uiQText("Save Layout as Template…"),
          [&model] { model.workspaces().setShowingSaveTemplate(true); })
      ->setEnabled(selected && model.hostIDForSession(*selected));
  const auto& templates = model.workspaceTemplates().templates();
  // Leaves out both template submenus, so a section added below this line would be missing while
  // no template is saved.
  if (templates.empty()) return;
  auto* open = menu.addMenu(uiQText("Open Template"));
  auto* remove = menu.addMenu(uiQText("Delete Template"));
  for (const auto& saved : templates) {
    const auto name = QString::fromStdString(saved.name);
    // Opening carries a copy of the template and deleting only its id, so neither action refers
    // into the list, which remove() changes.
    addItem(*open, {}, name, [&model, saved] { model.openWorkspaceTemplate(saved); });
    addItem(*remove, {}, name, [&model, id = saved.id] { model.workspaceTemplates().remove(id); });
  }
}

// --- WorkspaceMenu ---

WorkspaceMenu::WorkspaceMenu(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
  setObjectName("workspaceMenu");
  setIcon(SymbolIcon::icon("rectangle.split.2x1"));
  setText(uiQText("Workspace"));
  setToolTip(uiQText("Workspace"));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPopupMode(QToolButton::InstantPopup);
  setMenu(new QMenu(this));
  // The items (one per host among them) exist only while the menu is open. They are dropped after
  // the chosen item has run, which happens after the menu hides.
  connect(menu(), &QMenu::aboutToShow, this, &WorkspaceMenu::rebuild);
  // The visibility check covers a menu opened again before the queued call runs: clearing it then
  // would empty it in front of the user.
  connect(menu(), &QMenu::aboutToHide, this, [this] {
    QMetaObject::invokeMethod(
        this, [this] { if (!menu()->isVisible()) clearItems(); }, Qt::QueuedConnection);
  });
}

void WorkspaceMenu::rebuild() {
  clearItems();
  WorkspaceMenuItems::fill(*menu(), model_);
}

void WorkspaceMenu::clearItems() {
  auto* popup = menu();
  // clear() doesn't delete the submenus, which are children of the popup, so they are removed
  // here. Direct children are enough, since nested menus go with their parents.
  for (auto* submenu : popup->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) submenu->deleteLater();
  popup->clear();
}

// --- BroadcastIndicator ---

std::optional<int> BroadcastIndicator::participants(const AppModel& model) {
  const auto workspace = workspaceOf(model, shownSelectedSession(model));
  if (!workspace || !workspace->broadcast.isOn) return std::nullopt;
  // Zero is a possible answer while broadcast is on and differs from nullopt, which means there is
  // no broadcast. Three panes of which one is excluded give 2.
  int count = 0;
  for (const auto& pane : workspace->paneIDs()) count += workspace->broadcast.includes(pane) ? 1 : 0;
  return count;
}

BroadcastIndicator::BroadcastIndicator(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
  setObjectName("broadcastIndicator");
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIcon(QIcon(workspaceSymbol("dot.radiowaves.left.and.right", QColor(255, 149, 0), 16)));
  setStyleSheet(QString("QToolButton { %1 }").arg(orangeStyle));
  // Read once: nothing in this class updates the text when panes join or leave later.
  setText(uiQText("Broadcasting to %1 panes", {std::to_string(participants(model_).value_or(0))}));
  setToolTip(uiQText("Typing goes to every highlighted pane. Click to stop."));
  connect(this, &QToolButton::clicked, this, &BroadcastIndicator::stop);
}

void BroadcastIndicator::stop() {
  if (const auto workspace = workspaceOf(model_, shownSelectedSession(model_))) setBroadcast(model_, false, workspace->id);
}

// --- WorkspaceTabBadge ---

WorkspaceTabBadge::WorkspaceTabBadge(const Workspace& workspace, QWidget* parent)
    : QWidget(parent), broadcasting_(workspace.broadcast.isOn), symbol_(new QLabel) {
  setObjectName("workspaceBadge");
  AccessibleElement::combine(*this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(symbol_);
  const auto count = std::to_string(workspace.paneIDs().size());
  count_ = new QLabel(QString::fromStdString(count));
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(QFont().pointSizeF() * 0.75);
  count_->setFont(font);
  row->addWidget(count_);
  setAccessibleName(uiQText("Workspace with %1 panes", {count}));
  // Has to come after count_ is created, because setSurface() writes to it. The window colour
  // serves until a caller passes the tab's own.
  setSurface(palette().color(QPalette::Window));
}

void WorkspaceTabBadge::setSurface(const QColor& surface) {
  const QColor color = legibleOn(broadcasting_ ? QColor(255, 149, 0) : QColor(142, 142, 147), surface);
  // Compares the resulting colour, not the surface, so a surface that leads to the same colour
  // costs no new pixmap or style sheet. shownColor_ starts as an invalid colour, so the first
  // valid one is drawn.
  if (color == shownColor_) return;
  shownColor_ = color;
  symbol_->setPixmap(
      workspaceSymbol(broadcasting_ ? "dot.radiowaves.left.and.right" : "rectangle.split.2x1", color, 10));
  count_->setStyleSheet(QString("color: %1;").arg(color.name()));
}

QString WorkspaceTabBadge::countText() const { return count_->text(); }

// --- WorkspaceTabMenuItems ---

void WorkspaceTabMenuItems::fill(QMenu& menu, AppModel& model, const WorkspaceTab& tab,
                                 const std::shared_ptr<TerminalSession>& session, bool isSelected) {
  auto& manager = model.workspaces();
  if (tab.isWorkspace()) {
    // For a workspace tab the id is the workspace's; for the other tabs handled below it is the
    // session's.
    const auto workspace = manager.workspace(tab.id);
    if (!workspace) return;
    addBroadcastToggle(menu, model, *workspace, {});
    addItem(menu, {}, uiQText("Separate Panes into Tabs"), [&model, id = workspace->id] { separate(model, id); });
    return;
  }
  if (isSelected || !session) return;
  const auto selected = shownSelectedSession(model);
  if (!selected || manager.maxPanes() < 2) return;
  const auto workspace = manager.workspaceContaining(selected->id());
  // A session outside any workspace counts as one pane. With a limit of 4, a selected workspace of
  // 3 panes still gets the item and one of 4 doesn't.
  const auto panes = workspace ? static_cast<int>(workspace->paneIDs().size()) : 1;
  if (panes >= manager.maxPanes()) return;
  addItem(menu, {}, uiQText("Show Beside Current Tab"),
          [&model, tabSession = tab.id, selectedID = selected->id()] { showBeside(model, tabSession, selectedID); });
}

void WorkspaceTabMenuItems::showBeside(AppModel& model, const UUID& tabSession, const UUID& selectedSession) {
  // Either session may have closed while the menu was open, so both ids are checked again.
  if (!model.session(tabSession) || !model.session(selectedSession)) return;
  // If the move is refused, the selection and the relays stay as they were.
  if (!model.workspaces().move(tabSession, selectedSession, PaneEdge::trailing)) return;
  model.setSelectedSessionID(tabSession);
  model.updateRelayTargets();
}

}  // namespace cvl
