/*
 * Keeps the session column in step with the app model. Changes of sessions or selection run
 * refresh(), which chooses the panes, sets the window title and rebuilds the toolbar. The selected
 * session is not stored here: selectedSession() asks the model each time, so every part reads the
 * same selection. What the view does remember is the compact mode, the sessions it already listens
 * to and the broadcast count last shown. While the model opens several hosts, refresh() and
 * refreshToolbar() return early, and severalOpened calls refresh() again to catch up.
 */
#include "CVLUI/Session/SessionsView.h"

#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <set>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/TerminalStrings.h"
#include "CVLUI/Session/ConnectionDetails.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUI/Session/TerminalMarginBackdrop.h"
#include "CVLUI/Session/TunnelsViews.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUI/Workspaces/WorkspaceMenus.h"
#include "CVLUI/Workspaces/WorkspaceSupport.h"
#include "CVLUI/Workspaces/WorkspaceView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Session/TunnelManager.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

// Each field's default text serves as the key that uiText() looks up and is then overwritten by
// the result. It starts from a fresh TerminalStrings, not the shared one, so that a second view
// does not pass already translated text through uiText() again.
void SessionsView::installTerminalStrings() {
  TerminalStrings strings;
  for (auto* field : {&strings.escape,
                      &strings.tab,
                      &strings.control,
                      &strings.paste,
                      &strings.copy,
                      &strings.selectAll,
                      &strings.arrowUp,
                      &strings.arrowDown,
                      &strings.arrowLeft,
                      &strings.arrowRight,
                      &strings.controlHint,
                      &strings.on,
                      &strings.alt,
                      &strings.altHint,
                      &strings.cursorPad,
                      &strings.cursorPadHint,
                      &strings.home,
                      &strings.end,
                      &strings.pageUp,
                      &strings.pageDown,
                      &strings.suggestions,
                      &strings.acceptSuggestionHint,
                      &strings.acceptSuggestionKeys}) {
    *field = uiText(field->c_str());
  }
  TerminalStrings::shared() = strings;
}

// The refresh() at the end uses the tab bar, the stack, the pane area and the workspace menu's
// action, so all of them must exist before it runs.
SessionsView::SessionsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  installTerminalStrings();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QToolBar;
  toolbar_->setObjectName("sessionToolbar");
  toolbar_->setAccessibleName(uiQText("Sessions"));
  toolbar_->setIconSize(QSize(16, 16));
  layout->addWidget(toolbar_);
  tabBar_ = new SessionTabBar(model_);
  tabBar_->setAutoFillBackground(true);
  // window() is the top-level widget this view sits in, so the title is written only while the
  // view is visible.
  connect(tabBar_, &SessionTabBar::titlesChanged, this, [this] {
    if (isVisible()) window()->setWindowTitle(windowTitleText());
  });
  layout->addWidget(tabBar_);
  stack_ = new QStackedWidget;
  auto* empty = new ChromeBackground;
  auto* emptyLayout = new QVBoxLayout(empty);
  emptyLayout->addWidget(
      new EmptyStateView("terminal", uiQText("No Open Sessions"),
                         uiQText("Double-click a host, or select it and press Return, to connect.")));
  empty_ = empty;
  stack_->addWidget(empty_);
  paneArea_ = new PaneArea(model_, [](AppModel& model, std::shared_ptr<TerminalSession> session,
                                      bool focusOnAppear, QBoxLayout& column) {
    auto* content = new SessionContent(model, std::move(session), focusOnAppear);
    column.addWidget(content, 1);
    return content;
  });
  stack_->addWidget(paneArea_);
  layout->addWidget(stack_, 1);
  support_ = new WorkspaceSupport(model_, *this);
  // One workspace menu for the view's life, made with the first session (nothing shows it
  // before). It fills itself each time it opens.
  workspaceMenu_ = new QWidgetAction(this);
  workspaceMenu_->setObjectName("workspaceMenu");
  // Each signal redoes only what depends on it: sessions and selection the whole view, workspaces
  // the panes and perhaps the broadcast indicator, the library and the session kinds just the
  // toolbar.
  connect(&model_, &AppModel::sessionsChanged, this, &SessionsView::refresh);
  connect(&model_, &AppModel::selectedSessionIDChanged, this, &SessionsView::refresh);
  connect(&model_.workspaces(), &WorkspaceManager::workspacesChanged, this, [this] {
    refreshContent();
    refreshBroadcast();
  });
  connect(&model_, &AppModel::libraryChanged, this, &SessionsView::refreshToolbar);
  connect(&model_, &AppModel::sessionKindsChanged, this, &SessionsView::refreshToolbar);
  // Tabs of hosts opened together come after each turn's opens; the bar shows with the first ones,
  // so each turn lays out only the tabs it adds.
  connect(&model_, &AppModel::severalOpened, this,
          [this] { tabBar_->setVisible(!compact_ && !model_.sessions().empty()); });
  // Qt runs slots in the order they were connected, so the tab bar is already shown when this
  // runs. It does nothing while the model still reports hosts being opened.
  connect(&model_, &AppModel::severalOpened, this, &SessionsView::refresh);
  refresh();
}

// Callers must test the result, which is null when nothing is selected.
std::shared_ptr<TerminalSession> SessionsView::selectedSession() const {
  const auto& id = model_.selectedSessionID();
  return id ? model_.session(*id) : nullptr;
}

QString SessionsView::windowTitleText() const {
  const auto session = selectedSession();
  if (!session) return QStringLiteral("CorvelSSH");
  const auto title = QString::fromStdString(session->title());
  // What tells the session's tab from others of that title tells its window apart too.
  const auto* tab = tabBar_->selectedTab();
  // A workspace's tab may stand for a different session, whose distinction would be wrong here, so
  // it is added only when the tab's session is this one. An empty title stays empty instead of
  // becoming a bare distinction.
  return tab && tab->session() == session && !title.isEmpty() ? title + tab->distinction() : title;
}

// Falls back to the stack's current page when the selected session has no pane, as can happen
// while several hosts are being opened and refresh() holds back.
QWidget* SessionsView::content() const {
  const auto selected = selectedSession();
  if (auto* shown = selected ? contentFor(selected->id()) : nullptr) return shown;
  return stack_->currentWidget();
}

SessionContent* SessionsView::contentFor(const UUID& sessionID) const {
  auto* pane = paneArea_->pane(sessionID);
  return pane ? pane->content() : nullptr;
}

void SessionsView::refreshContent() {
  // Comes before the early return so that it also runs when nothing is selected, as after the last
  // session has closed.
  paneArea_->prune();
  const auto selected = selectedSession();
  if (!selected) {
    stack_->setCurrentWidget(empty_);
    return;
  }
  // A narrow window shows the selected session alone, even inside a workspace.
  const auto workspace =
      compact_ ? std::optional<Workspace>() : model_.workspaces().workspaceContaining(selected->id());
  // A session alone is passed as a layout of one pane, so the pane area handles it and a workspace
  // through the same call.
  paneArea_->showLayout(workspace ? workspace->visibleLayout() : PaneNode::pane(selected->id()), workspace);
  stack_->setCurrentWidget(paneArea_);
}

// Workspaces change for many reasons, and a toolbar rebuild replaces its buttons, so it happens
// only when the participant count differs from the one last shown: 3 to 3 does nothing, 3 to 2 or
// to none rebuilds. If refreshToolbar() returns early, shownBroadcast_ keeps its old value and the
// difference is still there next time.
void SessionsView::refreshBroadcast() {
  const auto count = BroadcastIndicator::participants(model_);
  if (count == shownBroadcast_) return;
  refreshToolbar();
}

void SessionsView::refresh() {
  // Hosts opened together are shown once, at the end: only the session then selected gets a pane.
  if (model_.isOpeningSeveral()) return;
  std::set<UUID> live;
  for (const auto& session : model_.sessions()) live.insert(session->id());
  // Forgets closed sessions, so the set does not grow with each session ever opened.
  std::erase_if(observed_, [&](const UUID& id) { return !live.contains(id); });
  tabBar_->setVisible(!compact_ && !model_.sessions().empty());
  refreshContent();
  // Selecting A, then B, then A again must connect A once, or its slots would run twice per
  // change. Qt::UniqueConnection does not work with lambdas, hence the set of ids.
  if (const auto selected = selectedSession(); selected && !observed_.contains(selected->id())) {
    observed_.insert(selected->id());
    // The toolbar shows the selected session only; another one's change leaves it as it is.
    connect(selected.get(), &TerminalSession::stateChanged, this, [this, changed = selected.get()] {
      // The raw pointer is only compared. Capturing the shared pointer would let the session's own
      // connection keep it alive.
      if (selectedSession().get() == changed) refreshToolbar();
    });
    connect(selected.get(), &TerminalSession::titleChanged, this, [this] {
      // A session that is no longer selected can get here too; the text still comes from the
      // selected one.
      if (isVisible()) window()->setWindowTitle(windowTitleText());
    });
  }
  if (isVisible()) window()->setWindowTitle(windowTitleText());
  refreshToolbar();
}

void SessionsView::setCompact(bool compact) {
  if (compact_ == compact) return;
  // Stored before refresh(), which may return early while hosts are being opened; the later
  // refresh then uses the new mode.
  compact_ = compact;
  refresh();
}

// Called only from refreshToolbar(), so the list and the count are those of the last rebuild: with
// three sessions the button reads "Sessions (3)". The menu is a child of the button and is deleted
// with it.
void SessionsView::addSessionsMenu() {
  const auto& sessions = model_.sessions();
  auto* button = new QToolButton;
  button->setIcon(SymbolIcon::icon("square.stack"));
  button->setText(uiQText("Sessions (%1)", {std::to_string(sessions.size())}));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button);
  const auto selected = selectedSession();
  for (const auto& session : sessions) {
    const bool current = selected && session->id() == selected->id();
    menu->addAction(SymbolIcon::icon(current ? "checkmark" : "terminal"),
                    QString::fromStdString(session->title()), this,
                    [this, id = session->id()] { model_.setSelectedSessionID(id); });
  }
  menu->addSeparator();
  menu->addAction(SymbolIcon::icon("plus"), uiQText("New Session…"), this, [this] {
    // Tested on the click, not when the menu is built, so the callback may be set after the
    // toolbar exists.
    if (showHosts) showHosts();
  });
  if (selected) {
    // Holds the session weakly, so the menu does not keep a closed one alive; a click after it is
    // gone does nothing.
    auto* close = menu->addAction(SymbolIcon::icon("xmark"), uiQText("Close Session"), this,
                                  [this, weak = std::weak_ptr(selected)] {
                                    if (auto session = weak.lock()) model_.closeSession(session);
                                  });
    close->setObjectName("closeSession");
  }
  button->setMenu(menu);
  sessionsMenu_ = menu;
  toolbar_->addWidget(button)->setObjectName("sessionsMenu");
}

// The rebuild makes the new tools appear at once. A provider runs again on each rebuild, after the
// toolbar's own actions were discarded, so it has to add its tools anew every time.
void SessionsView::addPrimaryTools(std::function<void(QToolBar&)> provider) {
  primaryTools_.push_back(std::move(provider));
  refreshToolbar();
}

void SessionsView::refreshToolbar() {
  if (model_.isOpeningSeveral()) return;
  // Clearing only takes the actions off the bar; the ones it owns (with their widgets) go too,
  // after the event that may have come from one of them.
  const auto shown = toolbar_->actions();
  // The action list was copied first because clear() empties it.
  toolbar_->clear();
  for (auto* action : shown) {
    // The workspace menu's action has the view as its parent, not the toolbar, so it survives and
    // is added again below.
    if (action->parent() == toolbar_) action->deleteLater();
  }
  // The view's groups in their fixed order: Files, the session tools, Run Snippet, Broadcast,
  // Workspace and Sessions; then the tools others add.
  const auto session = selectedSession();
  const bool connected = session && session->isConnected();
  // True only with a connected, non-null session, which the tools below rely on when they take the
  // session.
  const bool ssh = connected && session->sshSession();
  const auto hostID = session ? model_.hostIDForSession(*session) : std::nullopt;
  if (ssh && hostID && openFiles) {
    auto* files = toolbar_->addAction(SymbolIcon::icon("folder"), uiQText("Files (SFTP)"));
    files->setObjectName("files");
    files->setToolTip(uiQText("Files (SFTP)"));
    // Copies the id, since the local hostID is gone by the time the button is clicked.
    connect(files, &QAction::triggered, this, [this, id = *hostID] { openFiles(id); });
  }
  if (ssh) {
    // The object name goes on the action that addWidget() returns, not on the widget, because
    // toolbarGroups() reads the actions.
    toolbar_->addWidget(new TunnelsButton(model_, session))->setObjectName("tunnels");
    if (sessionLogButton) {
      // The callback may return null, which leaves the group out.
      if (auto* button = sessionLogButton(session)) toolbar_->addWidget(button)->setObjectName("sessionLog");
    }
    toolbar_->addWidget(new SessionInfoButton(session))->setObjectName("sessionInfo");
  }
  // Needs a connected session but, unlike the tools above, not an SSH one.
  if (connected && runSnippet && !model_.library().snippets.empty()) {
    auto* button = new QToolButton;
    button->setIcon(SymbolIcon::icon("curlybraces.square"));
    button->setText(uiQText("Run Snippet"));
    button->setToolTip(uiQText("Run Snippet"));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    const auto& library = model_.library();
    // Ids of the tags that exist. A snippet whose tag ids all name missing tags is listed under
    // "No Tag" instead of dropping out of the menu.
    std::set<UUID> known;
    for (const auto& tag : library.tags) known.insert(tag.id);
    // Adds a heading and its snippets, or nothing if none match. A snippet with two tags appears
    // under both. The pointers into the library are used only during this call.
    auto addSection = [&](const QString& title, auto&& includes) {
      std::vector<const Snippet*> members;
      for (const auto& snippet : library.snippets) {
        if (includes(snippet)) members.push_back(&snippet);
      }
      if (members.empty()) return;
      menu->addSection(title);
      for (const auto* snippet : members) {
        // The action keeps its own copy of the snippet, as the library can change before the
        // click.
        menu->addAction(QString::fromStdString(snippet->name), this,
                        [this, snippet = *snippet, weak = std::weak_ptr(session)] {
                          if (auto held = weak.lock()) runSnippet(snippet, held);
                        });
      }
    };
    for (const auto& tag : library.tags) {
      addSection(QString::fromStdString(tag.name), [&](const Snippet& snippet) {
        return std::find(snippet.tagIDs.begin(), snippet.tagIDs.end(), tag.id) != snippet.tagIDs.end();
      });
    }
    addSection(uiQText("No Tag"), [&](const Snippet& snippet) {
      return std::none_of(snippet.tagIDs.begin(), snippet.tagIDs.end(),
                          [&](const UUID& id) { return known.contains(id); });
    });
    button->setMenu(menu);
    toolbar_->addWidget(button)->setObjectName("runSnippet");
  }
  // Recorded even when there is no broadcast, since refreshBroadcast() compares against it.
  shownBroadcast_ = BroadcastIndicator::participants(model_);
  if (shownBroadcast_)
    toolbar_->addWidget(new BroadcastIndicator(model_))->setObjectName("broadcastIndicator");
  if (!model_.sessions().empty()) {
    if (!workspaceMenu_->defaultWidget()) workspaceMenu_->setDefaultWidget(new WorkspaceMenu(model_));
    toolbar_->addAction(workspaceMenu_);
  }
  // The previous menu is about to be deleted with its button, so the pointer must not outlive this
  // rebuild.
  sessionsMenu_ = nullptr;
  if (compact_ && !model_.sessions().empty()) addSessionsMenu();
  for (const auto& provider : primaryTools_) provider(*toolbar_);
  // With no actions the bar would still take up height above the tabs.
  toolbar_->setVisible(!toolbar_->actions().isEmpty());
}

// An action added by a provider without an object name shows up as an empty string.
QStringList SessionsView::toolbarGroups() const {
  QStringList names;
  for (auto* action : toolbar_->actions()) names << action->objectName();
  return names;
}

}  // namespace cvl
