/*
 * Checks the session column as a user meets it: the tab bar, the terminal content with its cards
 * and banners, the toolbar, the side panel, and the small views for tunnels, clipboard and
 * connection details. A test changes the model or a session and then reads the result back from
 * the widgets. Sessions run on a MockShell or stay unstarted, and they gain a host when the test
 * maps their id in model->hostIDs. settle() stands before checks that depend on layout or focus.
 * Whether a widget was kept or remade is told by a QPointer, which turns null once the widget is
 * deleted.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <map>

#include "CVLCore/Records/SerialSettings.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLUI/Session/ConnectionDetails.h"
#include "CVLUI/Session/MoshLinkBanner.h"
#include "CVLUI/Session/RemoteClipboardViews.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionSidePanel.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Session/TerminalMarginBackdrop.h"
#include "CVLUI/Session/TunnelsViews.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Workspaces/WorkspaceMenus.h"
#include "CVLUI/Workspaces/WorkspaceView.h"
#include "CVLUI/tests/support/SessionColumnFixture.h"
#include "CVLUIModel/Session/RemoteClipboardPolicy.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// A connection that forwards nothing: a tunnel started on it fails.
class ForwardlessConnection final : public SSHSession {
 public:
  // Sessions are handed their MockShell in start(), so the shell does not come through the
  // connection. Should one be asked for here, or a command be run, the caller gets an exception.
  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override {
    throw SSHError::channelFailed("no shell");
  }
  SSHCommandResult execute(const std::string&) override { throw SSHError::channelFailed("no commands"); }
  void close() override {}
};

// Adds connected sessions, saved hosts and a forwarding rule to the column fixture. savedHost()
// does not tie a host to a session: a test has to enter the returned id in model->hostIDs for
// that.
class SessionWindowViewTest : public SessionColumnTest {
 protected:
  // addSession() alone leaves a session connecting; starting it on a MockShell makes it connected
  // at once. No SSH connection is passed, so such a session shows none of the SSH tools.
  std::shared_ptr<TerminalSession> connected(const std::string& title) {
    auto session = addSession(title);
    session->start(std::make_shared<MockShell>("$ "));
    return session;
  }

  // Local port 15432 leads to dbserver:5432. The rule is only built here; a test has to put it
  // into library.portForwards before a panel can list it.
  static PortForwardRule postgresRule(const UUID& hostID) {
    PortForwardRule rule;
    rule.hostID = hostID;
    rule.kind = "local";
    rule.label = "Postgres";
    rule.bindPort = 15432;
    rule.destinationHost = "dbserver";
    rule.destinationPort = 5432;
    return rule;
  }

  // The library is copied, extended and set again as a whole, so what a test put there earlier
  // stays. The host is taken by value and keeps its id, so the caller's own copy still names the
  // saved host.
  UUID savedHost(SSHHost host) {
    auto library = model->library();
    library.hosts.push_back(host);
    model->setLibrary(library);
    return host.id;
  }

  // Visibility is asked relative to widget, so its labels count even while widget itself is not on
  // screen, and labels hidden inside it do not.
  QStringList labels(QWidget& widget) const {
    QStringList texts;
    for (auto* label : widget.findChildren<QLabel*>()) {
      if (label->isVisibleTo(&widget) && !label->text().isEmpty()) texts << label->text();
    }
    return texts;
  }
};

TEST_F(SessionWindowViewTest, WithoutASelectedSessionTheColumnShowsTheEmptyState) {
  EXPECT_FALSE(view().tabBar()->isVisible());
  auto* empty = view().content()->findChild<EmptyStateView*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), "No Open Sessions");
  EXPECT_EQ(empty->message(), "Double-click a host, or select it and press Return, to connect.");
  EXPECT_EQ(view().windowTitleText(), "CorvelSSH");
  EXPECT_TRUE(view().toolbarGroups().isEmpty());
  settle();
  saveScreenshot(window, "SessionsViewEmpty");

  // Adding sessions selects none of them: the tab bar appears, while the empty state and the
  // window title stay as they were.
  addSession("");
  addSession("web");
  EXPECT_TRUE(view().tabBar()->isVisible());
  ASSERT_EQ(view().tabBar()->tabs().size(), 2u);
  EXPECT_EQ(view().tabBar()->tabs()[0]->titleText(), "Session");
  EXPECT_EQ(view().tabBar()->tabs()[0]->toolTip(), "");
  EXPECT_NE(view().content()->findChild<EmptyStateView*>(), nullptr);
  EXPECT_EQ(view().windowTitleText(), "CorvelSSH");
}

TEST_F(SessionWindowViewTest, TheSelectedSessionShowsItsStateOverlayAndToolsWhenConnected) {
  const auto session = addSession("db");
  // A session that was not started counts as connecting, so its card shows the title with a
  // spinning indicator.
  model->setSelectedSessionID(session->id());
  auto* content = qobject_cast<SessionContent*>(view().content());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->overlayTitle(), "Connecting to db…");
  EXPECT_TRUE(content->progressIndicator()->isVisibleTo(content)) << "connecting spins";
  EXPECT_EQ(view().windowTitleText(), "db");
  // Only the Workspace menu, which every open session brings.
  EXPECT_EQ(view().toolbarGroups(), QStringList{"workspaceMenu"});
  settle();
  saveScreenshot(window, "SessionContentConnecting");

  // Each row holds the reason given to end(), then the title and the message expected on the card.
  // Only a missing reason is an ordinary end and reads Session ended; a given one makes it
  // Connection failed.
  const std::tuple<std::optional<std::string>, QString, QString> endings[] = {
      {"Authentication failed.", "Connection failed", "Authentication failed."},
      {"The serial device /dev/pts/0 is not connected.", "Connection failed",
       "The serial device /dev/pts/0 is not connected."},
      {"", "Connection failed", ""},
      {std::nullopt, "Session ended", ""},
  };
  for (const auto& [reason, title, message] : endings) {
    const auto ended = addSession("ended");
    ended->end(reason);
    model->setSelectedSessionID(ended->id());
    auto* card = qobject_cast<SessionContent*>(view().content());
    EXPECT_EQ(card->overlayTitle(), title);
    EXPECT_FALSE(card->progressIndicator()->isVisibleTo(card));
    EXPECT_EQ(card->overlayMessage(), message);
    if (reason && !reason->empty()) {
      settle();
      saveScreenshot(window, "SessionContentFailed");
      // A sentence that fits the card is not wrapped, so a device path stays whole.
      auto* label = card->findChild<QLabel*>("overlayMessage");
      // Less than two line spacings high means one line. The label has its real height only after
      // the settle() above.
      EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << message.toStdString();
    }
    // Without a saved host "Reconnect" changes nothing; "Close" closes.
    card->reconnectButton()->click();
    EXPECT_EQ(model->session(ended->id()), ended);
    card->closeButton()->click();
    EXPECT_EQ(model->session(ended->id()), nullptr);
  }

  const auto live = connected("shell");
  model->setSelectedSessionID(live->id());
  EXPECT_EQ(qobject_cast<SessionContent*>(view().content())->overlayTitle(), "");
  // A connected session without an SSH connection has none of the SSH tools.
  EXPECT_EQ(view().toolbarGroups(), QStringList{"workspaceMenu"});
}

// The state card and the banners over a terminal paint their own rounded background: no widget of a
// session's content is styled through a style sheet, whose caches every session would pay for.
TEST_F(SessionWindowViewTest, ASessionsContentKeepsThePlainStyle) {
  const auto connecting = addSession("db");
  const auto ended = addSession("ended");
  ended->end("Authentication failed.");
  for (const auto& session : {connecting, ended, connected("shell")}) {
    model->setSelectedSessionID(session->id());
    auto* content = qobject_cast<SessionContent*>(view().content());
    ASSERT_NE(content, nullptr);
    settle();
    // A widget drawn through a style sheet reports QStyleSheetStyle as its style, so this count
    // finds one at any depth below the content. The three sessions cover the connecting card, the
    // end card and a live terminal.
    int styled = 0;
    for (auto* widget : content->findChildren<QWidget*>())
      styled += widget->style()->inherits("QStyleSheetStyle") ? 1 : 0;
    EXPECT_EQ(styled, 0) << session->title();
  }
}

TEST_F(SessionWindowViewTest, TheMoshBannerShowsOnlyWhileTheLinkIsInterrupted) {
  const auto session = connected("mosh");
  model->setSelectedSessionID(session->id());
  auto* content = qobject_cast<SessionContent*>(view().content());
  auto* banner = content->linkBanner();
  EXPECT_TRUE(banner->isHidden()) << "no link status: not a Mosh session";
  // The steps build on each other: a new number of seconds must change the text of a banner
  // already shown, connected must hide it, and a later loss must bring it back. A link that is
  // still connecting shows none.
  const std::pair<MoshLinkStatus, QString> steps[] = {
      {MoshLinkStatus::connecting(), ""},
      {MoshLinkStatus::interrupted(7), "Connection lost, retrying… Last contact 7 s ago."},
      {MoshLinkStatus::interrupted(8), "Connection lost, retrying… Last contact 8 s ago."},
      {MoshLinkStatus::connected(), ""},
      {MoshLinkStatus::interrupted(12), "Connection lost, retrying… Last contact 12 s ago."},
  };
  for (const auto& [status, message] : steps) {
    session->setLinkStatus(status);
    EXPECT_EQ(banner->message(), message);
    EXPECT_EQ(banner->isVisibleTo(content), !message.isEmpty());
  }
  settle();
  saveScreenshot(window, "SessionContentMoshLinkLost");
  session->end(std::nullopt);
  EXPECT_TRUE(banner->isHidden()) << "ending clears the link status";
}

TEST_F(SessionWindowViewTest, TheToolbarGroupsStandInTheirOrder) {
  // The first two callbacks are never triggered here, so empty bodies do. The third has to return
  // a widget, which the toolbar shows as its sessionLog group.
  view().openFiles = [](const UUID&) {};
  view().runSnippet = [](const Snippet&, const std::shared_ptr<TerminalSession>&) {};
  view().sessionLogButton = [](const std::shared_ptr<TerminalSession>&) -> QWidget* {
    return new QToolButton;
  };
  Snippet snippet;
  snippet.name = "uptime";
  snippet.script = "uptime";
  auto library = model->library();
  library.snippets = {snippet};
  model->setLibrary(library);
  const auto ssh = addSession("web");
  // The host id is entered before start(), so it is already known when the session becomes
  // connected.
  model->hostIDs[ssh->id()] = UUID();
  ssh->start(std::make_shared<MockShell>("$ "), std::make_shared<ForwardlessConnection>());
  const auto local = connected("local");
  // Puts both sessions into one workspace. The broadcast switched on below then covers the local
  // session too, and the indicator stays when the selection moves there.
  ASSERT_TRUE(model->workspaces().move(local->id(), ssh->id(), PaneEdge::trailing));
  model->setSelectedSessionID(ssh->id());
  model->setBroadcast(true, model->workspaces().workspaceContaining(ssh->id())->id);
  settle();
  EXPECT_EQ(view().toolbarGroups(), (QStringList{"files", "tunnels", "sessionLog", "sessionInfo",
                                                 "runSnippet", "broadcastIndicator", "workspaceMenu"}));
  // A connection without SSH has neither the files nor the session tools, its log button included.
  model->setSelectedSessionID(local->id());
  settle();
  EXPECT_EQ(view().toolbarGroups(), (QStringList{"runSnippet", "broadcastIndicator", "workspaceMenu"}));
  // The compact layout adds the sessions menu at the end and leaves the other groups as they are.
  view().setCompact(true);
  EXPECT_EQ(view().toolbarGroups(),
            (QStringList{"runSnippet", "broadcastIndicator", "workspaceMenu", "sessionsMenu"}));
}

TEST_F(SessionWindowViewTest, ToolbarRefreshesLeaveNothingBehind) {
  const auto session = connected("shell");
  model->setSelectedSessionID(session->id());
  auto* toolbar = view().findChild<QToolBar*>("sessionToolbar");
  ASSERT_NE(toolbar, nullptr);
  // Widgets handed to deleteLater() go only when their deferred deletion is delivered, so it is
  // sent by hand before the count. Without that, replaced toolbar widgets would still be counted.
  const auto objectsAfterRefreshes = [&](int refreshes) {
    for (int i = 0; i < refreshes; ++i) view().refreshToolbar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return toolbar->findChildren<QObject*>().size();
  };
  // One refresh sets the baseline and five more must end at the same number, so even one object
  // left behind by each refresh shows up as five too many.
  const auto settled = objectsAfterRefreshes(1);
  EXPECT_EQ(objectsAfterRefreshes(5), settled);
  // Still the one workspace menu, filled when it opens.
  EXPECT_EQ(view().toolbarGroups(), QStringList{"workspaceMenu"});
  EXPECT_EQ(toolbar->findChildren<WorkspaceMenu*>().size(), 1);
}

TEST_F(SessionWindowViewTest, ATitleTooLongForItsTabEndsInAnEllipsis) {
  connected("Local shell on a host with a rather long name");
  connected("db");
  // Two tabs at their narrowest.
  window.resize(200, 400);
  settle();
  const auto tabs = view().tabBar()->tabs();
  ASSERT_EQ(tabs.size(), 2u);
  const auto shown = tabs[0]->shownTitle();
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
  // The ellipsis is a single QChar, so chopped(1) removes exactly it. What remains must be a true
  // beginning of the title.
  EXPECT_TRUE(tabs[0]->titleText().startsWith(shown.chopped(1))) << shown.toStdString();
  EXPECT_EQ(tabs[1]->shownTitle(), "db");
  // The tab that is not selected is still drawn as a tab, not as bare text on the bar.
  ASSERT_FALSE(tabs[0]->isSelected());
  const QImage drawn = tabs[0]->grab().toImage();
  const QColor bar = tabs[0]->palette().color(QPalette::Window);
  EXPECT_NE(drawn.pixelColor(4, drawn.height() / 2).rgb(), bar.rgb()) << "no tab shape";
}

TEST_F(SessionWindowViewTest, FortyTabsShowTheirTitlesAndTheActiveOneStaysInSight) {
  window.resize(1600, 640);
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  std::map<UUID, HostConnectionKind> kinds;
  for (int i = 1; i <= 40; ++i) {
    // The titles share a long beginning and differ only in the number at their end. Each session
    // also gets a kind, whose badge takes room from the title.
    sessions.push_back(connected("t5brem@vm: ~/projects/" + std::to_string(i)));
    kinds[sessions.back()->id()] = HostConnectionKind::local;
  }
  model->setSessionKinds(kinds);
  settle();
  auto* bar = view().tabBar();
  ASSERT_EQ(bar->tabs().size(), 40u);
  for (auto* tab : bar->tabs()) {
    const auto shown = tab->shownTitle();
    EXPECT_GE(shown.size(), 6) << "the tab shows \"" << shown.toStdString() << "\" of its title";
    EXPECT_TRUE(
        tab->titleText().startsWith(shown.endsWith(QString::fromUtf8("…")) ? shown.chopped(1) : shown));
  }
  // visibleRegion() leaves out what the strip clips away, so it spans the tab's whole rectangle
  // only when the tab is entirely in sight.
  const auto wholly = [](SessionTab& tab) { return tab.visibleRegion().boundingRect() == tab.rect(); };
  // The jumps go far in both directions. They end on 39, the last tab, which leaves the strip at
  // its right end as the arrow checks below expect.
  for (const std::size_t index : {30u, 39u, 0u, 20u, 39u}) {
    model->setSelectedSessionID(sessions[index]->id());
    settle();
    SessionTab* active = nullptr;
    for (auto* tab : bar->tabs())
      if (tab->isSelected()) active = tab;
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->session(), sessions[index]);
    EXPECT_TRUE(wholly(*active)) << "tab " << index + 1 << " is selected out of sight";
  }
  // The way to the others: arrows that scroll the strip, and the list of every tab.
  ASSERT_TRUE(bar->tabListButton()->isVisible());
  EXPECT_TRUE(bar->scrollLeftButton()->isEnabled());
  EXPECT_FALSE(bar->scrollRightButton()->isEnabled()) << "the last tab is in sight";
  QMenu* list = bar->tabListButton()->menu();
  // The list is filled when it is about to open, so the signal is emitted by hand instead of
  // showing the menu.
  emit list->aboutToShow();
  ASSERT_EQ(list->actions().size(), 40);
  EXPECT_TRUE(list->actions()[39]->isChecked());
  // Action 12 stands for the thirteenth tab. Choosing it must select that session and also bring
  // its tab into sight.
  list->actions()[12]->trigger();
  settle();
  EXPECT_EQ(model->selectedSessionID(), sessions[12]->id());
  ASSERT_NE(bar->selectedTab(), nullptr);
  EXPECT_TRUE(wholly(*bar->selectedTab()));
  bar->scrollRightButton()->click();
  EXPECT_TRUE(bar->scrollLeftButton()->isEnabled());
}

TEST_F(SessionWindowViewTest, TabsThatWouldReadAlikeCarryTheirNumber) {
  const auto first = connected("vm");
  const auto second = connected("vm");
  connected("db");
  // Reads the tabs afresh on each call, since a change to one title can add or remove the number
  // on another tab.
  const auto titles = [this] {
    QStringList texts;
    for (auto* tab : view().tabBar()->tabs()) texts << tab->titleText();
    return texts;
  };
  // Of two equal titles only the second is numbered; the first stays bare.
  EXPECT_EQ(titles(), (QStringList{"vm", "vm (2)", "db"}));
  // The shells set the same title on both; the help text stays the session's own.
  first->setTitle("t3drive@vm: ~");
  second->setTitle("t3drive@vm: ~");
  EXPECT_EQ(titles(), (QStringList{"t3drive@vm: ~", "t3drive@vm: ~ (2)", "db"}));
  EXPECT_EQ(view().tabBar()->tabs()[1]->toolTip(), "t3drive@vm: ~");
  // As soon as the titles differ the second tab loses its number again.
  first->setTitle("t3drive@vm: /etc");
  EXPECT_EQ(titles(), (QStringList{"t3drive@vm: /etc", "t3drive@vm: ~", "db"}));
  // The titles are made equal once more, so that closing the first has to take the number off the
  // one that remains.
  second->setTitle("t3drive@vm: /etc");
  model->closeSession(first);
  EXPECT_EQ(titles(), (QStringList{"t3drive@vm: /etc", "db"}));
}

TEST_F(SessionWindowViewTest, TabsOfDifferentHostsThatReadAlikeCarryTheirHostsLabel) {
  SSHHost sshd;
  sshd.label = "sshd";
  SSHHost dropbear;
  dropbear.label = "dropbear";
  const UUID sshdID = savedHost(sshd);
  const UUID dropbearID = savedHost(dropbear);
  // As the model opens a host: its id is known when the session is published.
  for (const auto& hostID : {sshdID, sshdID, dropbearID, dropbearID}) {
    // addSession() would publish the session before its host id could be entered, so the session
    // is made and added by hand.
    auto session = std::make_shared<TerminalSession>("t5brem@vm: ~", TerminalTheme::clearDark(), false);
    model->hostIDs[session->id()] = hostID;
    auto sessions = model->sessions();
    sessions.push_back(session);
    model->setSessions(sessions);
  }
  connected("t5brem@vm: ~");
  // By title alone all five would read the same. The host's label separates the pairs, and a
  // number separates the sessions of one host. It is counted per host, so dropbear starts again
  // without one. The last session has no saved host and keeps its bare title.
  const QStringList expected{"t5brem@vm: ~ — sshd", "t5brem@vm: ~ — sshd (2)", "t5brem@vm: ~ — dropbear",
                             "t5brem@vm: ~ — dropbear (2)", "t5brem@vm: ~"};
  QStringList titles;
  for (auto* tab : view().tabBar()->tabs()) titles << tab->titleText();
  EXPECT_EQ(titles, expected);
  // The palette's Switch to Session list and the window title tell them apart the same way.
  QStringList switchTo;
  for (const auto& entry : model->paletteContext(false).sessions) switchTo << QString::fromStdString(entry.title);
  EXPECT_EQ(switchTo, expected);
  // Session 2 is the first one of dropbear, so the window title must carry that label and no
  // number.
  model->setSelectedSessionID(model->sessions()[2]->id());
  settle();
  EXPECT_EQ(window.windowTitle(), expected[2]);
}

// Forty shells of one host all read "user@vm: ~": each tab keeps its number in sight however
// narrow it is, and the window title carries the selected one's.
TEST_F(SessionWindowViewTest, FortyTabsOfOneTitleKeepTheirNumbersInSight) {
  window.resize(1000, 640);
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  for (int i = 0; i < 40; ++i) sessions.push_back(connected("t5brem@vm: ~/projects/corvel"));
  settle();
  const auto tabs = view().tabBar()->tabs();
  ASSERT_EQ(tabs.size(), 40u);
  // A set keeps equal texts once, so two tabs that read the same leave it smaller than 40.
  QSet<QString> shown;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const auto text = tabs[i]->shownTitle();
    shown.insert(text);
    // The first tab carries no number. The others end in their index plus one, so the tab at index
    // 1 ends in (2).
    if (i > 0) {
      EXPECT_TRUE(text.endsWith(QString(" (%1)").arg(i + 1))) << text.toStdString();
    }
    // The text has to fit into the tab's width. Otherwise the number at its end would be cut off
    // on screen even though shownTitle() contains it.
    EXPECT_LE(tabs[i]->fontMetrics().horizontalAdvance(text), tabs[i]->width()) << text.toStdString();
  }
  EXPECT_EQ(shown.size(), 40) << "tabs read alike";
  // Index 22 is the twenty-third tab, hence the (23) in the window title.
  model->setSelectedSessionID(sessions[22]->id());
  settle();
  EXPECT_EQ(window.windowTitle(), "t5brem@vm: ~/projects/corvel (23)");
}

// A screen reader finds a tab list of page tabs named as they read, the active one selected.
TEST_F(SessionWindowViewTest, TheTabBarIsATabListOfNamedPageTabsWithTheActiveOneSelected) {
  const auto first = connected("vm");
  connected("vm");
  const auto third = connected("db");
  // Goes from the last tab to the first, so the selected state has to leave one tab and turn up on
  // the other.
  for (const auto& selected : {third, first}) {
    model->setSelectedSessionID(selected->id());
    settle();
    auto* list = QAccessible::queryAccessibleInterface(view().tabBar());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    QStringList names;
    QStringList selectedNames;
    for (int i = 0; i < list->childCount(); ++i) {
      auto* child = list->child(i);
      ASSERT_NE(child, nullptr);
      // Children with another role are passed over. A tab must name the list as its parent and be
      // found again at the index it was fetched from, since a screen reader walks in both
      // directions.
      if (child->role() != QAccessible::PageTab) continue;
      EXPECT_EQ(child->parent(), list);
      EXPECT_EQ(list->indexOfChild(child), i);
      names << child->text(QAccessible::Name);
      if (child->state().selected) selectedNames << child->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{"vm", "vm (2)", "db"}));
    EXPECT_EQ(selectedNames, QStringList{selected == first ? "vm" : "db"});
  }
  // Its press action selects the tab, as a click does.
  auto* second = QAccessible::queryAccessibleInterface(view().tabBar())->child(1);
  // The loop ended with the first tab selected, so pressing the second has something to change.
  ASSERT_NE(second->actionInterface(), nullptr);
  second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_EQ(model->selectedSessionID(), model->sessions()[1]->id());
}

TEST_F(SessionWindowViewTest, ReturnOrEnterOnTheEndCardReconnects) {
  SSHHost host;
  host.label = "console";
  host.connectionKind = "serial";
  // The device does not have to exist: reconnecting must create a new session, not succeed. The
  // host has to be saved, though, because without one Reconnect changes nothing.
  host.address = "/dev/cvl-absent-line";
  host.serialSettings = SerialSettings{};
  const UUID hostID = savedHost(host);
  // Qt reports the keypad's Enter as a key of its own and with KeypadModifier, so both keys are
  // tried.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                            {Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& [key, modifiers] : keys) {
    const auto session = connected("console");
    model->hostIDs[session->id()] = hostID;
    model->setSelectedSessionID(session->id());
    session->end("The connection was closed.");
    settle();
    auto* card = qobject_cast<SessionContent*>(view().content());
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->overlayTitle(), "Connection failed");
    // The keys go where the focus stayed when the session ended: its terminal.
    QApplication::setActiveWindow(&window);
    session->terminalView()->setFocus();
    QTest::keyClick(session->terminalView(), key, modifiers);
    // Reconnecting replaces the session: the old id is gone and exactly one session stands in its
    // place.
    EXPECT_EQ(model->session(session->id()), nullptr) << "the key did not reconnect";
    ASSERT_EQ(model->sessions().size(), 1u);
    // Closes the replacement, so that the next round again begins with no sessions and its count
    // of one holds.
    model->closeSession(model->sessions().front());
  }
  // While connected the keys belong to the program in the terminal.
  const auto live = connected("shell");
  model->setSelectedSessionID(live->id());
  settle();
  live->terminalView()->setFocus();
  QTest::keyClick(live->terminalView(), Qt::Key_Return);
  EXPECT_EQ(model->session(live->id()), live);
}

TEST_F(SessionWindowViewTest, ClosingATabClosesItsSessionAndPassesTheSelectionOn) {
  const auto first = addSession("a");
  const auto second = addSession("b");
  model->setSelectedSessionID(first->id());
  auto tabs = view().tabBar()->tabs();
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_TRUE(tabs[0]->isSelected());
  EXPECT_TRUE(tabs[0]->closeButton()->isVisible());
  // Only the selected tab offers its close button.
  EXPECT_FALSE(tabs[1]->closeButton()->isVisible());
  tabs[0]->closeButton()->click();
  settle();
  EXPECT_EQ(model->session(first->id()), nullptr);
  // The closed session was the selected one, so the selection must pass to the session that is
  // left instead of becoming empty.
  EXPECT_EQ(model->selectedSessionID(), second->id());
  ASSERT_EQ(view().tabBar()->tabs().size(), 1u);
  EXPECT_TRUE(view().tabBar()->tabs()[0]->isSelected());
}

TEST_F(SessionWindowViewTest, TheTabBarRemakesOnlyTheTabsAChangeTouches) {
  const auto a = addSession("a");
  const auto b = addSession("b");
  const auto c = addSession("c");
  model->setSelectedSessionID(a->id());
  const auto before = view().tabBar()->tabs();
  ASSERT_EQ(before.size(), 3u);
  // If a tab were remade, its QPointer would be null and the comparisons below would fail, even if
  // the new tab had been given the old address.
  const QPointer<SessionTab> kept(before[2]);
  const QPointer<SessionTab> wasSelected(before[0]);
  const QPointer<SessionTab> becomesSelected(before[1]);

  // A change of selection is shown by the two tabs it touches, in place.
  model->setSelectedSessionID(b->id());
  auto tabs = view().tabBar()->tabs();
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[2], kept.data());
  EXPECT_EQ(tabs[0], wasSelected.data());
  EXPECT_EQ(tabs[1], becomesSelected.data());
  EXPECT_TRUE(tabs[1]->isSelected());
  EXPECT_TRUE(tabs[1]->closeButton()->isVisible());
  EXPECT_FALSE(tabs[0]->isSelected());
  EXPECT_FALSE(tabs[0]->closeButton()->isVisible());
  // Finds the title among the tab's labels by its text and returns the weight of its font, or -1,
  // which is no real weight, if no label matches. A change of selection must restyle the kept tabs
  // as well as mark them.
  const auto titleWeight = [](SessionTab& tab) {
    const auto labels = tab.findChildren<QLabel*>();
    const auto title = std::find_if(labels.begin(), labels.end(),
                                    [&](auto* label) { return label->text() == tab.titleText(); });
    return title == labels.end() ? -1 : (*title)->font().weight();
  };
  EXPECT_EQ(titleWeight(*tabs[0]), QFont::Normal);
  EXPECT_EQ(titleWeight(*tabs[1]), QFont::DemiBold);

  // A kept tab still shows what changed in the model meanwhile.
  model->setSessionKinds({{c->id(), HostConnectionKind::mosh}});
  ASSERT_EQ(view().tabBar()->tabs()[2], kept.data());
  EXPECT_TRUE(labels(*kept).contains("MOSH"));
  c->setTitle("renamed");
  EXPECT_EQ(kept->titleText(), "renamed");

  // Tab 1 is b, the selected one. Closing a moves b to index 0 and c to index 1, and both must
  // still be the same widgets.
  const QPointer<SessionTab> selected(view().tabBar()->tabs()[1]);
  model->closeSession(a);
  settle();
  tabs = view().tabBar()->tabs();
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0], selected.data());
  EXPECT_TRUE(tabs[0]->isSelected());
  EXPECT_EQ(tabs[1], kept.data());
  saveScreenshot(window, "SessionTabsKept");
}

TEST_F(SessionWindowViewTest, ATabsDotShowsItsSessionsState) {
  const auto session = addSession("a");
  settle();
  ASSERT_EQ(view().tabBar()->tabs().size(), 1u);
  auto* tab = view().tabBar()->tabs()[0];
  // The dot is the first widget found directly below the tab. The tab is grabbed again on every
  // call and sampled at the dot's centre, so the colour is what is painted now.
  const auto dotColour = [&] {
    const auto* dot = tab->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return tab->grab().toImage().pixelColor(dot->geometry().center());
  };
  EXPECT_EQ(dotColour(), statusColor(session->state()));
  session->start(std::make_shared<MockShell>("$ "));
  EXPECT_EQ(dotColour(), statusColor(TerminalSession::State::connected()));
  // If these two states shared a colour, the comparisons in this test could not tell them apart.
  EXPECT_NE(statusColor(TerminalSession::State::connected()),
            statusColor(TerminalSession::State::connecting()));
  // A Mosh link that has not heard its server for a while is connecting again, not connected.
  const auto dot = [&] { return tab->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly); };
  // The shell stays connected all the while and only the link status changes, so it is the link
  // that decides what the dot shows. Silence of 7 and of 20 seconds looks the same, as connecting.
  const std::pair<MoshLinkStatus, TerminalSession::State> links[] = {
      {MoshLinkStatus::interrupted(7), TerminalSession::State::connecting()},
      {MoshLinkStatus::interrupted(20), TerminalSession::State::connecting()},
      {MoshLinkStatus::connected(), TerminalSession::State::connected()},
      {MoshLinkStatus::connecting(), TerminalSession::State::connecting()},
  };
  for (const auto& [link, shown] : links) {
    session->setLinkStatus(link);
    EXPECT_EQ(dotColour(), statusColor(shown)) << link.seconds;
    // The state in words must change together with the colour, for those who cannot see the dot.
    EXPECT_EQ(dot()->accessibleName(), statusText(shown));
  }
  session->end(std::nullopt);
  EXPECT_EQ(dotColour(), statusColor(session->state()));
  EXPECT_EQ(tab->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)->accessibleName(),
            "Disconnected");
}

TEST_F(SessionWindowViewTest, AConnectionKindBadgeIsLegibleOnItsTab) {
  const auto local = addSession("shell");
  const auto other = addSession("web");
  model->setSessionKinds(
      {{local->id(), HostConnectionKind::local}, {other->id(), HostConnectionKind::local}});
  model->setSelectedSessionID(local->id());
  settle();
  for (auto* tab : view().tabBar()->tabs()) {
    QLabel* badge = nullptr;
    for (auto* label : tab->findChildren<QLabel*>()) {
      if (label->text() == "LOCAL") badge = label;
    }
    ASSERT_NE(badge, nullptr);
    // A widget gets its final palette when it is polished, so that is done before the badge's
    // colour is read.
    badge->ensurePolished();
    // Turns Qt's colour into the type contrastRatio() takes, one byte for each channel.
    const auto terminal = [](const QColor& c) {
      return TerminalColor{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                           static_cast<std::uint8_t>(c.blue())};
    };
    // The selected tab lies on the theme's background, the other on the bar's.
    const bool selected = tab->session() == local;
    const auto background =
        selected ? tab->session()->theme().background() : terminal(tab->palette().color(QPalette::Window));
    const double ratio =
        TerminalColor::contrastRatio(terminal(badge->palette().color(QPalette::WindowText)), background);
    EXPECT_GE(ratio, TerminalTheme::minimumContrastRatio) << (selected ? "selected" : "unselected");
  }
}

TEST_F(SessionWindowViewTest, TheSidePanelIsRemadeOnlyWhenTheSelectedSessionsTunnelsChange) {
  SSHHost host;
  host.label = "db";
  const auto other = connected("other");
  const auto session = connected("db");
  model->hostIDs[session->id()] = savedHost(host);
  const PortForwardRule rule = postgresRule(host.id);
  auto library = model->library();
  library.portForwards = {rule};
  model->setLibrary(library);
  model->setSelectedSessionID(session->id());
  column->setShowingSidePanel(true);
  SessionSidePanel& panel = *column->sidePanel();
  // Rows are found by their tooltip, which is the tunnel's state in words. The result is a
  // QPointer, so it later tells whether that very widget still exists.
  const auto row = [&](const QString& status) -> QPointer<QWidget> {
    for (auto* widget : panel.findChildren<QWidget*>()) {
      if (widget->toolTip() == status) return widget;
    }
    return nullptr;
  };
  const QPointer<QWidget> stopped = row("Stopped");
  ASSERT_FALSE(stopped.isNull());

  // Another session's tunnels, and the selected one's attaching without a change, leave it be.
  model->tunnels().attach(other->id(), UUID(), std::make_shared<ForwardlessConnection>(), {});
  model->tunnels().attach(session->id(), host.id, std::make_shared<ForwardlessConnection>(), {});
  // A panel that was remade may have its old rows waiting for deferred deletion, so that is
  // delivered first. Otherwise stopped could look kept although the panel had been rebuilt.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(stopped.isNull());

  model->tunnels().start(rule, session->id());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(stopped.isNull());
  // Read right after start(), with nothing but deletions delivered since, so the row still says
  // Starting although a tunnel on this connection has to fail.
  EXPECT_FALSE(row("Starting").isNull());
}

TEST_F(SessionWindowViewTest, HostsOpenedTogetherAreShownOnceAndOnlyTheLastGetsItsPaneAtOnce) {
  const auto before = addSession("before");
  model->setSelectedSessionID(before->id());
  ASSERT_NE(view().contentFor(before->id()), nullptr);

  // From here until setOpeningSeveral(false) the column holds back. The selection still moves on
  // to each host as it is added, which outside such a batch would give each of them a pane.
  model->setOpeningSeveral(true);
  std::vector<std::shared_ptr<TerminalSession>> opened;
  for (const auto* title : {"a", "b", "c"}) {
    opened.push_back(addSession(title));
    model->setSelectedSessionID(opened.back()->id());
  }
  // Meanwhile the column still shows what it showed; the tabs follow after each turn's opens.
  EXPECT_EQ(view().tabBar()->tabs().size(), 1u);
  ASSERT_NE(view().contentFor(before->id()), nullptr);
  EXPECT_TRUE(view().contentFor(before->id())->isVisible());
  model->finishOpeningTurn();
  EXPECT_EQ(view().tabBar()->tabs().size(), 4u);
  // finishOpeningTurn() brings the tabs up to date, the earlier one plus three, but makes no pane
  // yet, not even for the selected session.
  EXPECT_EQ(view().contentFor(opened.back()->id()), nullptr);
  EXPECT_TRUE(view().tabBar()->isVisible());
  EXPECT_TRUE(view().tabBar()->tabs()[3]->isVisible());

  model->setOpeningSeveral(false);
  ASSERT_EQ(view().tabBar()->tabs().size(), 4u);
  EXPECT_TRUE(view().tabBar()->tabs()[3]->isSelected());
  // The end of the batch makes a pane for the selected session, which is the last one opened. The
  // two passed over still have none, which is the work saved when many hosts are opened.
  EXPECT_EQ(view().content(), view().contentFor(opened[2]->id()));
  EXPECT_EQ(view().contentFor(opened[0]->id()), nullptr);
  EXPECT_EQ(view().contentFor(opened[1]->id()), nullptr);
  EXPECT_EQ(view().toolbarGroups(), QStringList{"workspaceMenu"});
  saveScreenshot(window, "SessionsOpenedTogether");

  // A session passed over gets its pane when it is first shown.
  model->setSelectedSessionID(opened[0]->id());
  ASSERT_NE(view().contentFor(opened[0]->id()), nullptr);
  EXPECT_EQ(view().content(), view().contentFor(opened[0]->id()));
  EXPECT_TRUE(view().tabBar()->tabs()[1]->isSelected());
}

TEST_F(SessionWindowViewTest, HostsOpenedIntoAnEmptyColumnShowTheTabBarWithTheFirstTurnsTabs) {
  model->setOpeningSeveral(true);
  addSession("a");
  // The column began empty, so its tab bar is still hidden after the first session. It has to
  // appear with the turn and not only when the batch ends.
  EXPECT_FALSE(view().tabBar()->isVisible());
  model->finishOpeningTurn();
  EXPECT_TRUE(view().tabBar()->isVisible());
  ASSERT_EQ(view().tabBar()->tabs().size(), 1u);
  EXPECT_TRUE(view().tabBar()->tabs()[0]->isVisible());
  model->setOpeningSeveral(false);
}

// The margin is drawn once everywhere on the ring, also where its pieces meet, and never inside.
TEST_F(SessionWindowViewTest, TheTerminalMarginCoversTheRingOnce) {
  TerminalTheme theme = TerminalTheme::builtIns().front();
  // Transparency is what makes a double coat measurable: at an opacity of 0.5 one coat gives an
  // alpha of about 128 and two give about 191, while with an opaque colour both would give 255.
  theme.setBackgroundOpacity(0.5);
  const auto session = std::make_shared<TerminalSession>("margin", theme, true);
  TerminalMarginBackdrop backdrop(session);
  backdrop.resize(300, 400);
  QImage image(backdrop.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The empty render flags leave out the window background and child widgets, so the image holds
  // only what the backdrop paints itself.
  backdrop.render(&image, {}, {}, QWidget::RenderFlags());
  const int edge = TerminalMarginBackdrop::width;
  // The corner pixel is the measure for the rest of the ring. It is itself compared with the
  // layer's opacity, to within one step for rounding.
  const int alpha = qAlpha(image.pixel(0, 0));
  ASSERT_LT(backdrop.currentLayers().colorOpacity, 1);
  EXPECT_NEAR(alpha, 255 * backdrop.currentLayers().colorOpacity, 1);
  // In 300 × 400 pixels the last column is 299 and the last row 399. The point at edge - 1 is the
  // innermost pixel of the top left corner, and column 299 - edge + 1 is the innermost of the
  // right side. A gap or an overlap at a seam would show there as a different alpha.
  for (const QPoint at :
       {QPoint(299, 399), QPoint(0, 200), QPoint(299, 200), QPoint(150, 0), QPoint(150, 399),
        QPoint(edge - 1, edge - 1), QPoint(299 - edge + 1, 130), QPoint(1, 64 + edge)}) {
    EXPECT_EQ(qAlpha(image.pixel(at)), alpha) << at.x() << "," << at.y();
  }
  // The first and last points lie just inside the ring's inner corners, one pixel further in than
  // its innermost ones, so a margin drawn one pixel too wide is noticed.
  for (const QPoint at : {QPoint(edge, edge), QPoint(150, 200), QPoint(299 - edge, 399 - edge)}) {
    EXPECT_EQ(qAlpha(image.pixel(at)), 0) << at.x() << "," << at.y();
  }
}

TEST_F(SessionWindowViewTest, ARiskyPasteWaitsForTheAlert) {
  const auto session = connected("paste");
  model->setSelectedSessionID(session->id());
  auto* content = qobject_cast<SessionContent*>(view().content());
  // The first round cancels and the second pastes. Either answer must clear the pending paste and
  // close the alert, and the second request must raise a new alert after the first was refused.
  for (const bool confirm : {false, true}) {
    EXPECT_TRUE(session->handlePasteRequest("echo one\necho two\n"));
    ASSERT_NE(content->pasteAlert(), nullptr);
    EXPECT_EQ(content->pasteAlert()->text().toStdString(),
              "Paste " + std::to_string(session->pendingPaste()->lineCount) + " lines?");
    // The preview leaves out the newline that ends the last line.
    EXPECT_EQ(content->pasteAlert()->informativeText(),
              "Each line may run as a command as soon as it is pasted.\n\necho one\necho two");
    if (!confirm) saveScreenshot(*content->pasteAlert(), "SessionPasteConfirmation");
    for (auto* button : content->pasteAlert()->buttons()) {
      if (button->text() == (confirm ? "Paste" : "Cancel")) button->click();
    }
    settle();
    EXPECT_FALSE(session->pendingPaste());
    EXPECT_EQ(content->pasteAlert(), nullptr);
  }
}

// One line with controls is not pasted at once: the alert names them and shows where they stand.
TEST_F(SessionWindowViewTest, APasteWithControlsWaitsForTheAlertThatShowsThem) {
  const auto session = connected("controls");
  model->setSelectedSessionID(session->id());
  auto* content = qobject_cast<SessionContent*>(view().content());
  // In the literal, \x1a stops before the t, which is no hexadecimal digit. The text is therefore
  // the words, the control 0x1A, touch FILE and the control 0x0F, and the alert must spell both
  // out as escapes where they stand.
  EXPECT_TRUE(session->handlePasteRequest("harmless words\x1atouch FILE\x0f"));
  ASSERT_NE(content->pasteAlert(), nullptr);
  EXPECT_EQ(content->pasteAlert()->text(), "Paste 1 line?");
  EXPECT_EQ(content->pasteAlert()->informativeText(),
            "Each line may run as a command as soon as it is pasted. It holds control characters, which are left "
            "out: \\x1a \\x0f\n\nharmless words\\x1atouch FILE\\x0f");
  // The paste is dismissed through the session and not by a button, so the alert has to follow the
  // session's state and close by itself.
  session->dismissPendingPaste();
  settle();
  EXPECT_EQ(content->pasteAlert(), nullptr);
}

TEST_F(SessionWindowViewTest, ServerClipboardWritesAskInTheBanner) {
  SSHHost host;
  host.label = "build server";
  const auto session = connected("build");
  model->hostIDs[session->id()] = savedHost(host);
  model->setSelectedSessionID(session->id());
  auto* banner = qobject_cast<SessionContent*>(view().content())->clipboardBanner();
  EXPECT_FALSE(banner->isVisible());
  model->receiveRemoteClipboardWrite("first\x1a\x0f", *session);
  // Five letters and two controls make 7 characters. The preview shows the controls as escapes,
  // while the pending text, checked below, keeps them as they came.
  EXPECT_EQ(banner->preview(), "“first\\x1a\\x0f” (7 characters)");
  // Later writes neither replace the question nor ask again; the banner counts them.
  for (int i = 0; i < 3; ++i) model->receiveRemoteClipboardWrite("second", *session);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(session->pendingClipboardWrite()->text, "first\x1a\x0f");
  EXPECT_EQ(banner->message(), "build server wants to copy to your clipboard");
  EXPECT_EQ(banner->preview(),
            "“first\\x1a\\x0f” (7 characters)\n3 more writes were refused while this question was open");
  settle();
  saveScreenshot(window, "SessionRemoteClipboardBanner");

  // These rows are built on the same model as the banner, so they show whether an answer was
  // remembered. The button for forgetting stays hidden while there is nothing to forget.
  RemoteClipboardSettingsRows rows(*model);
  EXPECT_FALSE(rows.forgetButton()->isVisibleTo(&rows));
  // Button 2 is the refusal that is remembered for the host, not just for this one write.
  banner->button(2)->click();
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(model->remoteClipboard().decision(host.id), RemoteClipboardPreferences::Decision::drop);
  EXPECT_TRUE(rows.forgetButton()->isVisibleTo(&rows));
  EXPECT_EQ(rows.forgetButton()->text(), "Forget Host Answers (1)");
  // A remembered denial drops the next write and any banner still pending.
  session->setPendingClipboardWrite(TerminalSession::PendingClipboardWrite("old"));
  model->receiveRemoteClipboardWrite("third", *session);
  EXPECT_FALSE(session->pendingClipboardWrite());
  // setCurrentIndex() does not emit activated(), the signal for a user's choice, so both steps are
  // done by hand.
  rows.picker()->setCurrentIndex(1);
  emit rows.picker()->activated(1);
  EXPECT_EQ(model->remoteClipboard().mode(), RemoteClipboardPreferences::Mode::always);
  // Forgetting clears the answers kept for hosts and leaves the general mode alone, so the picker
  // still reads Always Allow.
  rows.forgetButton()->click();
  EXPECT_TRUE(model->remoteClipboard().hostChoices().empty());
  EXPECT_FALSE(rows.forgetButton()->isVisibleTo(&rows));
  EXPECT_EQ(rows.picker()->currentText(), "Always Allow");

  // Without a saved host the answers remember nothing and the title names the source.
  const auto quick = connected("quick");
  // The mode is Always Allow at this point, under which a write raises no question, so it is set
  // back to asking first.
  model->remoteClipboard().setMode(RemoteClipboardPreferences::Mode::ask);
  model->receiveRemoteClipboardWrite("x", *quick);
  // quick is not the selected session, so its banner is built directly instead of being taken from
  // the column's content.
  RemoteClipboardBanner quickBanner(*model, quick);
  EXPECT_EQ(quickBanner.message(), "quick wants to copy to your clipboard");
  quickBanner.button(1)->click();
  EXPECT_TRUE(model->remoteClipboard().hostChoices().empty());
  EXPECT_FALSE(quick->pendingClipboardWrite());
}

TEST_F(SessionWindowViewTest, TheTunnelsPanelListsTheHostsRulesWithTheirState) {
  SSHHost host;
  host.label = "db";
  const auto session = connected("db");
  model->hostIDs[session->id()] = savedHost(host);
  // Built before the library holds any rule, to see the text shown in place of the list.
  TunnelsPanel empty(*model, session);
  EXPECT_EQ(empty.emptyText(),
            "This host has no forwarding rules. Add them in the host's settings, under Port Forwarding.");

  const PortForwardRule postgres = postgresRule(host.id);
  // Copying takes over the first rule's id, so each copy gets a new one. future has a kind the
  // panel does not support, and gone carries a deletion time.
  PortForwardRule future = postgres;
  future.id = UUID();
  future.kind = "tunnel";
  future.label = "";
  PortForwardRule gone = postgres;
  gone.id = UUID();
  gone.deletedAt = Date::clock::now();
  auto library = model->library();
  library.portForwards = {postgres, future, gone};
  model->setLibrary(library);
  TunnelsPanel panel(*model, session);
  EXPECT_EQ(panel.emptyText(), "");
  const auto rows = panel.rows();
  // Two of the three rules: the deleted one is not listed, while the one of an unsupported kind is
  // listed with its switch disabled.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->title(), "Postgres");
  EXPECT_EQ(rows[0]->subtitle().toStdString(), postgres.summary());
  EXPECT_EQ(rows[0]->statusText(), "Off");
  EXPECT_TRUE(rows[0]->toggle()->isEnabled());
  EXPECT_EQ(rows[1]->title().toStdString(), future.summary());
  EXPECT_EQ(rows[1]->subtitle(), "");
  EXPECT_EQ(rows[1]->statusText(), "Not supported by this version");
  EXPECT_FALSE(rows[1]->toggle()->isEnabled());
  // The session is not attached, so the switch asks for nothing.
  rows[0]->toggle()->click();
  EXPECT_FALSE(rows[0]->toggle()->isChecked());
  panel.show();
  saveScreenshot(panel, "TunnelsPanel");

  TunnelsButton button(*model, session);
  EXPECT_EQ(button.text(), "");
  EXPECT_EQ(button.toolTip(), "Tunnels");
  // The button's panel lists the same library for the same session, so the deleted rule is missing
  // here too.
  button.setShowing(true);
  ASSERT_NE(button.panel(), nullptr);
  EXPECT_EQ(button.panel()->rows().size(), 2u);
  button.setShowing(false);
  EXPECT_FALSE(button.showing());
}

TEST_F(SessionWindowViewTest, ConnectionDetailsShowTheGridAndTheLegacyWarning) {
  // The host key and the cipher are the legacy parts. The cipher is given twice, once for each
  // direction, but the warning must name it once.
  const SSHNegotiatedAlgorithms legacy{"curve25519-sha256", "ssh-rsa", "aes128-cbc", "aes128-cbc", "", ""};
  // The local name hides the fixture's view() for the rest of this test.
  SessionInfoView view(legacy, true);
  EXPECT_EQ(view.value("Host key"), "ssh-rsa");
  EXPECT_EQ(view.value("Cipher"), "aes128-cbc");
  EXPECT_EQ(view.value("MAC"), "built into the cipher");
  EXPECT_EQ(view.warning(), "This connection uses legacy algorithms: ssh-rsa, aes128-cbc");
  view.show();
  saveScreenshot(view, "SessionInfoView");
  // With no algorithms reported the view must say so, instead of showing a grid without values.
  SessionInfoView unreported(std::nullopt, false);
  EXPECT_EQ(unreported.notReported(), "Not reported by this connection.");
  EXPECT_EQ(unreported.value("Cipher"), "");
  // A session without an SSH connection shows the plain shield.
  SessionInfoButton button(connected("local"));
  EXPECT_FALSE(button.showsLegacy());
}

TEST_F(SessionWindowViewTest, TheSidePanelDescribesTheSelectedSession) {
  SessionSidePanel& panel = *column->sidePanel();
  EXPECT_TRUE(panel.texts().contains("No Open Sessions"));

  Identity identity;
  identity.username = "deploy";
  auto library = model->library();
  library.identities = {identity};
  model->setLibrary(library);
  SSHHost host;
  host.label = "v6";
  host.address = "fd00::1";
  host.port = 2222;
  host.identityID = identity.id;
  host.osHint = "debian";
  Tag tag;
  tag.name = "ops";
  host.tagIDs = {tag.id};
  Snippet tagged;
  tagged.name = "restart";
  tagged.script = "sudo systemctl restart app";
  tagged.tagIDs = {tag.id};
  Snippet other;
  other.name = "uptime";
  other.script = "uptime";
  // Read again because setLibrary() replaces the library as a whole: the identity set above has to
  // be in the copy that goes back, or the host's identityID would lead nowhere.
  library = model->library();
  library.tags = {tag};
  library.snippets = {tagged, other};
  model->setLibrary(library);
  const auto session = addSession("");
  model->hostIDs[session->id()] = savedHost(host);
  model->setSelectedSessionID(session->id());
  column->setShowingSidePanel(true);
  EXPECT_TRUE(panel.isVisible());
  // The user name comes from the identity the host refers to. Port 2222 is shown because it is not
  // SSH's usual 22; the quick connection below uses 22 and shows none.
  EXPECT_EQ(SessionSidePanel::addressText(*model, *session), "deploy@fd00::1:2222");
  // The host is tagged ops, so only the snippet with that tag is suggested. The panel must then
  // list restart and leave out uptime.
  EXPECT_EQ(SessionSidePanel::suggestedSnippets(*model, *session).size(), 1u);
  const auto texts = panel.texts();
  for (const char* expected :
       {"Session", "Connecting", "Address", "deploy@fd00::1:2222", "System", "Debian",
        "Not reported by this connection.", "No forwarding rules for this host.", "restart"}) {
    EXPECT_TRUE(texts.contains(expected)) << expected << " in " << texts.join(" | ").toStdString();
  }
  EXPECT_FALSE(texts.contains("uptime"));
  settle();
  saveScreenshot(window, "SessionSidePanel");

  const UUID quickID;
  // A quick connection has a target but no host in the library. Its address comes from the target,
  // and with no tags to go by both snippets are suggested.
  model->quickConnectTargets[quickID] = QuickConnectTarget{"root", "example.org", 22};
  const auto quick = addSession("example.org");
  model->hostIDs[quick->id()] = quickID;
  EXPECT_EQ(SessionSidePanel::addressText(*model, *quick), "root@example.org");
  EXPECT_EQ(SessionSidePanel::suggestedSnippets(*model, *quick).size(), 2u);
  // Showing the side panel is still switched on, yet without a selected session it has to hide.
  model->setSelectedSessionID(std::nullopt);
  EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace cvl
