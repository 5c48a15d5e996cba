/*
 * Tests workspaces, in which several sessions share one tab as panes, through the real window.
 * Most tests arrange sessions with the workspace manager or through simulated clicks, drags and
 * drops, let events run with settle(), and then compare the model's layout with what the panes,
 * headers, dividers, tabs and menus show. Two plain tests at the top cover the geometry, the drag
 * text and the state colours without a window. Workspaces fetched from the manager are copies, so
 * tests fetch them again by id after a change.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Workspaces/WorkspaceMenus.h"
#include "CVLUI/Workspaces/WorkspaceSupport.h"
#include "CVLUI/Workspaces/WorkspaceView.h"
#include "CVLUI/tests/support/SessionColumnFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class WorkspaceViewTest : public SessionColumnTest {
 protected:
  PaneArea& area() const { return *view().paneArea(); }
  WorkspaceManager& manager() const { return model->workspaces(); }

  // A session opened for a saved host of the library.
  std::shared_ptr<TerminalSession> hosted(const std::string& title) {
    SSHHost host;
    host.label = title;
    host.address = title + ".example.com";
    auto library = model->library();
    // The library is a copy, so the new host counts only once the copy is set back on the model.
    library.hosts.push_back(host);
    model->setLibrary(library);
    auto session = addSession(title);
    // This entry ties the session to its host. Sessions made by addSession() alone have none, and
    // saving a template leaves them out.
    model->hostIDs[session->id()] = host.id;
    return session;
  }

  // The sessions side by side in one workspace, the first selected.
  Workspace sideBySide(const std::vector<std::shared_ptr<TerminalSession>>& sessions) {
    // Each session goes to the right of the one before it, so {a, b, c} ends up in that order from
    // left to right. At least two sessions are needed, because a lone one belongs to no workspace
    // and the return below would have nothing to dereference.
    for (std::size_t i = 1; i < sessions.size(); ++i)
      EXPECT_TRUE(manager().move(sessions[i]->id(), sessions[i - 1]->id(), PaneEdge::trailing));
    // Moving changes the selection too, so the first session is selected explicitly afterwards.
    model->setSelectedSessionID(sessions.front()->id());
    settle();
    return *manager().workspaceContaining(sessions.front()->id());
  }

  // Writes a menu as a list that can be compared at once: "|" is a separator and a leading "-"
  // marks a disabled entry, so a disabled "Split Right" reads "-Split Right".
  static QStringList titles(const QMenu& menu) {
    QStringList result;
    for (auto* action : menu.actions()) {
      if (action->isSeparator()) {
        result << "|";
        continue;
      }
      result << (action->isEnabled() ? "" : "-") + action->text();
    }
    return result;
  }

  // Finds an entry by its exact text and returns null if there is none. The result belongs to the
  // menu and must be used while the menu exists.
  static QAction* action(const QMenu& menu, const QString& text) {
    for (auto* found : menu.actions()) {
      if (found->text() == text) return found;
    }
    return nullptr;
  }

  // The geometry is kept in fractions of a point; it is rounded here to whole pixels to compare
  // with a widget's geometry.
  QRect frameOf(const UUID& id) const {
    const auto rect = area().frames().at(id);
    return QRectF(rect.x, rect.y, rect.width, rect.height).toRect();
  }

};

TEST(PaneGeometryTest, TheNearestEdgeAndTheDragPayload) {
  // Distances count as a share of the pane's width or height. In the last two rows that is 5 / 400
  // = 0.0125 from the right edge and 3 / 300 = 0.01 from the top.
  const std::tuple<double, double, double, double, PaneEdge> cases[] = {
      {10, 10, 0, 0, PaneEdge::trailing},      // not measured yet
      {200, 150, 400, 300, PaneEdge::leading},  // the centre: a tie goes to the first edge
      {390, 295, 400, 300, PaneEdge::bottom},   // 0.025 against 0.0167
      {395, 150, 400, 300, PaneEdge::trailing}, {200, 3, 400, 300, PaneEdge::top},
  };
  for (const auto& [x, y, width, height, edge] : cases) EXPECT_EQ(nearestEdge(x, y, width, height), edge) << x << "," << y;

  const UUID id;
  const auto text = SessionDragPayload::text(id);
  // 18 characters of prefix and 36 of UUID; substr(18) below therefore starts at the UUID.
  EXPECT_EQ(text.size(), 54u);
  EXPECT_EQ(text, "corvelssh-session:" + id.uuidString());
  EXPECT_EQ(QString::fromStdString(text.substr(18)), QString::fromStdString(text.substr(18)).toUpper());
  EXPECT_EQ(SessionDragPayload::read(text), id);
  // Two of these texts are valid. The first one wins, and the unusable ones before it are skipped
  // rather than ending the search.
  const QStringList texts{"hello", "corvelssh-session:not-a-uuid", QString::fromStdString(text),
                          QString::fromStdString(SessionDragPayload::text(UUID()))};
  EXPECT_EQ(SessionDragPayload::first(texts), id);
  // The whole text has to match, so even a trailing line break is refused.
  EXPECT_EQ(SessionDragPayload::read("corvelssh-session:" + id.uuidString() + "\n"), std::nullopt);
}

TEST(PaneHeaderTextTest, StateWordsAndDotColours) {
  // The word is the same for both ended states; the colour alone tells a plain end, in grey, from
  // one with an error message, in red.
  const std::tuple<TerminalSession::State, QString, QColor> cases[] = {
      {TerminalSession::State::connecting(), "Connecting", QColor(255, 149, 0)},
      {TerminalSession::State::connected(), "Connected", QColor(52, 199, 89)},
      {TerminalSession::State::ended(std::nullopt), "Disconnected", QColor(142, 142, 147)},
      {TerminalSession::State::ended("Connection refused."), "Disconnected", QColor(255, 59, 48)},
  };
  for (const auto& [state, word, colour] : cases) {
    EXPECT_EQ(statusText(state), word);
    EXPECT_EQ(statusColor(state), colour) << word.toStdString();
  }
}

TEST_F(WorkspaceViewTest, PaneHeadersShowTitleStateAndTint) {
  const auto a = addSession(std::string(120, 'w') + "-the-end");
  const auto b = addSession("b");
  const auto workspace = sideBySide({a, b});
  b->end("Connection refused.");
  auto* first = area().pane(a->id())->header();
  auto* second = area().pane(b->id())->header();
  EXPECT_TRUE(first->titleText().endsWith("-the-end"));
  EXPECT_EQ(second->dot()->accessibleName(), "Disconnected");
  // The long title is shortened in the middle; the buttons keep their places.
  EXPECT_EQ(first->closeButton()->geometry().right(), first->width() - 9);
  EXPECT_TRUE(first->broadcastButton()->isHidden());
  // The first pane is the selected one and gets a faint tint; the other has none while
  // broadcasting is off.
  EXPECT_NEAR(first->tint().alphaF(), 0.12, 0.01);
  EXPECT_EQ(second->tint(), QColor(Qt::transparent));
  model->setBroadcast(true, workspace.id);
  settle();
  // Built with setAlphaF() so that the expected alpha is rounded the same way as a colour made
  // from 0.22.
  EXPECT_EQ(second->tint(), [] { QColor c(255, 149, 0); c.setAlphaF(0.22f); return c; }());
  EXPECT_FALSE(second->broadcastButton()->isHidden());
  second->broadcastButton()->click();
  EXPECT_EQ(manager().workspace(workspace.id)->broadcast.excluded, (std::set<UUID>{b->id()}));
  // With b left out, the two-pane workspace has no other pane for a to send to.
  EXPECT_EQ(a->relayTargetCount(), 0);
  settle();
  saveScreenshot(window, "workspace-pane-headers");
}

TEST_F(WorkspaceViewTest, DraggingADividerStoresTheRatioAndThePanesFollowTheGeometry) {
  const auto a = addSession("a");
  const auto b = addSession("b");
  auto workspace = sideBySide({a, b});
  ASSERT_EQ(area().shownPanes().size(), 2u);
  ASSERT_EQ(area().dividers().size(), 1u);
  const auto width = area().width();
  EXPECT_EQ(area().pane(a->id())->geometry(), frameOf(a->id()));
  // The divider takes one point and the ratio splits the rest: at a width of 1001, each pane would
  // get 500.
  EXPECT_EQ(area().pane(a->id())->width(), static_cast<int>(std::lround((width - 1) * 0.5)));
  EXPECT_TRUE(area().pane(a->id())->header()->isVisible());

  // A real drag on the band: the press, a move of less than a point, then the pointer.
  auto* divider = area().dividers().front();
  const QPoint grip(divider->width() / 2, divider->height() / 2);
  QTest::mousePress(divider, Qt::LeftButton, {}, grip);
  // Same position as the press, so the stored layout must not change yet.
  QTest::mouseMove(divider, grip);
  EXPECT_EQ(manager().workspace(workspace.id)->layout, workspace.layout);
  const QPoint target(300, 200);
  // The target is given in the area's coordinates and the event needs the divider's, hence the
  // mapping.
  QTest::mouseMove(divider, divider->mapFrom(&area(), target));
  QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->mapFrom(&area(), target));
  settle();
  const auto stored = manager().workspace(workspace.id)->layout.splitNode()->ratio;
  // The ratio is the pointer's position over the full width, wherever the band was gripped. At a
  // width of 1000 it would be 0.3, and the pane would be 999 * 0.3, rounded to 300.
  EXPECT_DOUBLE_EQ(stored, 300.0 / width);
  EXPECT_EQ(area().pane(a->id())->geometry(), frameOf(a->id()));
  EXPECT_EQ(area().pane(b->id())->geometry(), frameOf(b->id()));
  EXPECT_EQ(area().pane(a->id())->width(), static_cast<int>(std::lround((width - 1) * stored)));

  // Pointer positions against the bounds the 90-point minimum and the clamp give.
  const double minimum = 90.0 / width;
  // At a width of 900 the minimum is 0.1: x = 20 and x = -500 both end at 0.1, and a pointer 400
  // points past the right edge ends at 0.9.
  const std::pair<double, double> drags[] = {{20, minimum}, {-500, minimum}, {width + 400, 1 - minimum}};
  for (const auto& [x, ratio] : drags) {
    area().dividers().front()->dragChanged(QPointF(x, 100));
    EXPECT_NEAR(manager().workspace(workspace.id)->layout.splitNode()->ratio, ratio, 1e-9) << x;
    // No settle() before this check: the panes have to follow within the drag step itself.
    EXPECT_EQ(area().pane(b->id())->geometry(), frameOf(b->id()));
  }
}

TEST_F(WorkspaceViewTest, DropsMoveTheDraggedSessionBesideThePaneAtTheNearestEdge) {
  const auto a = addSession("a");
  const auto b = addSession("b");
  const auto c = addSession("c");
  model->setSelectedSessionID(a->id());
  settle();
  auto* single = area().pane(a->id());
  ASSERT_NE(single, nullptr);
  // A session alone in its tab shows no header; it appears once the pane is part of a workspace.
  EXPECT_FALSE(single->header()->isVisible());
  const QSizeF size = single->paneSize();

  // Refused: no payload, a malformed id, the pane's own session, a closed session.
  const auto payload = [](const UUID& id) { return QString::fromStdString(SessionDragPayload::text(id)); };
  for (const QStringList& texts : {QStringList{"ls -la"}, QStringList{"corvelssh-session:1234"},
                                   QStringList{payload(a->id())}, QStringList{payload(UUID())}}) {
    EXPECT_FALSE(single->handleDrop(texts, QPointF(1, 1))) << texts.join(",").toStdString();
  }
  // A refused drop must leave no trace, not even an empty workspace.
  EXPECT_TRUE(manager().workspaces().empty());

  // A session tab's payload dropped near the bottom of a single tab's pane: a new workspace.
  QMimeData data;
  data.setText(payload(b->id()));
  const QPointF nearBottom(size.width() / 2, size.height() - 4);
  // Sent as real Qt events, unlike the direct handleDrop() calls, so accepting the drag and
  // setting and clearing the highlight are covered too.
  QDragEnterEvent enter(nearBottom.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(single, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(single->dropTargeted());
  QDropEvent drop(nearBottom, Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(single, &drop);
  EXPECT_FALSE(single->dropTargeted());
  EXPECT_TRUE(drop.isAccepted());
  settle();
  auto workspace = manager().workspaceContaining(a->id());
  ASSERT_TRUE(workspace);
  // Four points from the bottom is the nearest edge, so the split is vertical with a above b, and
  // the dropped session becomes the selected one.
  EXPECT_EQ(workspace->paneIDs(), (std::vector<UUID>{a->id(), b->id()}));
  EXPECT_EQ(workspace->layout.splitNode()->axis, PaneAxis::vertical);
  EXPECT_EQ(model->selectedSessionID(), b->id());
  EXPECT_TRUE(area().pane(a->id())->header()->isVisible());

  // Another one onto the left edge of the top pane.
  auto* top = area().pane(a->id());
  // The unusable first text is skipped. Two points from the left at half height means the leading
  // edge, which puts c before a.
  EXPECT_TRUE(top->handleDrop({"nothing", payload(c->id())}, QPointF(2, top->height() / 2.0)));
  workspace = manager().workspaceContaining(a->id());
  EXPECT_EQ(workspace->paneIDs(), (std::vector<UUID>{c->id(), a->id(), b->id()}));

  // Moving a pane of the workspace onto another pane of it.
  settle();
  // The session is taken out of its old place before it is put in the new one: c, a, b becomes a,
  // b, c, with no pane twice.
  EXPECT_TRUE(area().pane(b->id())->handleDrop({payload(c->id())}, QPointF(area().pane(b->id())->width() - 2, 20)));
  EXPECT_EQ(manager().workspaceContaining(a->id())->paneIDs(), (std::vector<UUID>{a->id(), b->id(), c->id()}));
  settle();
  EXPECT_EQ(area().shownPanes().size(), 3u);
}

TEST_F(WorkspaceViewTest, FourLocalShellsInPanes) {
  std::vector<std::shared_ptr<TerminalSession>> shells;
  for (const auto* name : {"alpha", "beta", "gamma", "delta"}) shells.push_back(addSession(name));
  // Two columns of two.
  ASSERT_TRUE(manager().move(shells[1]->id(), shells[0]->id(), PaneEdge::trailing));
  // Gamma goes below alpha and delta below beta, so the columns are alpha over gamma and beta over
  // delta. That makes three dividers: one between the columns and one inside each.
  ASSERT_TRUE(manager().move(shells[2]->id(), shells[0]->id(), PaneEdge::bottom));
  ASSERT_TRUE(manager().move(shells[3]->id(), shells[1]->id(), PaneEdge::bottom));
  const auto workspace = *manager().workspaceContaining(shells[0]->id());
  manager().setBroadcast(true, workspace.id);
  // Delta is left out of the broadcast and isn't selected either, which makes it the one pane
  // without a border below.
  manager().toggleBroadcastExclusion(shells[3]->id());
  model->updateRelayTargets();
  model->setSelectedSessionID(shells[0]->id());
  for (const auto& shell : shells) {
    shell->start(LocalShell::start("/bin/sh", 80, 24, {}));
    shell->sendText("echo pane " + shell->title() + "\n");
  }
  window.resize(1200, 760);
  // A longer wait than elsewhere, to give the real shells time to start and print before the
  // picture is taken.
  settle(800);
  ASSERT_EQ(area().shownPanes().size(), 4u);
  EXPECT_EQ(area().dividers().size(), 3u);
  for (const auto& shell : shells) EXPECT_EQ(area().pane(shell->id())->geometry(), frameOf(shell->id()));
  // Alpha is the selected pane; beta's orange border comes from taking part in the broadcast.
  EXPECT_EQ(area().pane(shells[0]->id())->border()->width, 2);
  EXPECT_EQ(area().pane(shells[1]->id())->border()->color, QColor(255, 149, 0));
  EXPECT_FALSE(area().pane(shells[3]->id())->border());
  // Only panes with a border keep an overlay over their terminal.
  for (std::size_t i = 0; i < shells.size(); ++i) {
    const auto* overlay = area().pane(shells[i]->id())->findChild<QWidget*>("paneOverlay");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->isVisible(), i != 3) << "pane " << i;
  }
  EXPECT_TRUE(view().toolbarGroups().contains("broadcastIndicator"));
  // Four sessions but a single tab, since they share one workspace.
  EXPECT_EQ(view().tabBar()->tabs().size(), 1u);
  const auto path = saveScreenshot(window, "workspace-four-panes");
  EXPECT_FALSE(QImage(path).isNull());
  for (const auto& shell : shells) shell->close();
}

TEST_F(WorkspaceViewTest, AClickIntoAnotherPanesTerminalSelectsItAndTheTerminalStillGetsIt) {
  const auto a = addSession("a");
  const auto b = addSession("b");
  sideBySide({a, b});
  // Clicks in a terminal select its pane through this hook, so without it the selection checks
  // below would mean nothing.
  ASSERT_TRUE(PaneFocus::isInstalled());
  auto* terminal = b->terminalView();
  ASSERT_TRUE(terminal->isVisible());
  // Counts the presses that reach the terminal. Returning false passes the event on, so counting
  // doesn't change what the terminal receives.
  struct Counter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      presses += event->type() == QEvent::MouseButtonPress;
      return false;
    }
  } counter;
  terminal->installEventFilter(&counter);
  QTest::mouseClick(terminal, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(model->selectedSessionID(), b->id());
  // Exactly one: the press was neither swallowed by the selection nor delivered twice.
  EXPECT_EQ(counter.presses, 1);
  settle();
  // Qt gives keyboard focus only inside the active window, and a test window may not be active.
  EXPECT_TRUE(terminal->hasFocus() || !window.isActiveWindow());

  // The right and bottom edges lie outside; other buttons select as well.
  auto* other = a->terminalView();
  const auto edge = [&](int x, int y) { return QPointF(other->mapToGlobal(QPoint(x, y))); };
  // Pixels run from 0 to width - 1, so x = width is the first point outside; the same holds for
  // the height. The click further down at width - 1, height - 1 hits the last pixel inside.
  PaneFocus::focusClickedSession(&window, edge(other->width(), 5), model.get());
  PaneFocus::focusClickedSession(&window, edge(5, other->height()), model.get());
  EXPECT_EQ(model->selectedSessionID(), b->id());
  QTest::mouseClick(other, Qt::RightButton, {}, QPoint(other->width() - 1, other->height() - 1));
  EXPECT_EQ(model->selectedSessionID(), a->id());
  // A click outside every terminal, or into the selected one, changes nothing.
  QTest::mouseClick(view().tabBar(), Qt::RightButton, {}, QPoint(3, 3));
  QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(model->selectedSessionID(), a->id());
  // A terminal in another window is never selected.
  QWidget elsewhere;
  PaneFocus::focusClickedSession(&elsewhere, edge(5, 5), model.get());
  EXPECT_EQ(model->selectedSessionID(), a->id());
}

TEST_F(WorkspaceViewTest, TheSavePromptStoresTheLayoutAsATemplate) {
  const auto a = hosted("web");
  const auto b = hosted("db");
  const auto c = addSession("quick");
  sideBySide({a, b, c});
  auto& support = *view().workspaceSupport();

  manager().setShowingSaveTemplate(true);
  ASSERT_NE(support.prompt(), nullptr);
  auto* prompt = support.prompt();
  EXPECT_FALSE(prompt->saveButton()->isEnabled());
  // Names made up of spaces and line breaks count as empty.
  for (const auto* blank : {"   ", "\n\n", " \r\n "}) {
    prompt->nameField()->setText(blank);
    EXPECT_FALSE(prompt->saveButton()->isEnabled()) << blank;
  }
  prompt->nameField()->setText("draft");
  settle();
  saveScreenshot(*prompt, "workspace-save-template");
  prompt->cancelButton()->click();
  settle();
  EXPECT_FALSE(manager().showingSaveTemplate());
  EXPECT_TRUE(model->workspaceTemplates().templates().empty());

  manager().setShowingSaveTemplate(true);
  prompt = support.prompt();
  // Cancelling keeps the typed name for the next prompt, while saving clears it, as templateName()
  // shows below.
  EXPECT_EQ(prompt->nameField()->text(), "draft");
  // The outer spaces are dropped and the line break becomes a space, giving "two words".
  prompt->nameField()->setText("  two\nwords  ");
  prompt->saveButton()->click();
  settle();
  EXPECT_FALSE(manager().showingSaveTemplate());
  EXPECT_EQ(support.templateName(), "");
  const auto& templates = model->workspaceTemplates().templates();
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0].name, "two words");
  // The pane without a saved host is left out.
  ASSERT_EQ(templates[0].paneSlots.size(), 2u);
  EXPECT_EQ(templates[0].paneSlots[0].hostID, model->hostIDs.at(a->id()));
  // The stored layout is reduced along with the slots: three panes on screen, two in the template.
  EXPECT_EQ(templates[0].layout.paneCount(), 2u);

  // The menu offers it for opening and deleting; deleting leaves the panes alone.
  QMenu menu;
  WorkspaceMenuItems::fill(menu, *model);
  auto* remove = action(menu, "Delete Template");
  ASSERT_NE(remove, nullptr);
  ASSERT_NE(action(menu, "Open Template"), nullptr);
  // "Delete Template" is a submenu with the templates as entries; there is just one here, so the
  // front entry is it.
  remove->menu()->actions().front()->trigger();
  EXPECT_TRUE(model->workspaceTemplates().templates().empty());
  EXPECT_EQ(manager().workspaceContaining(a->id())->paneIDs().size(), 3u);
}

TEST_F(WorkspaceViewTest, TheWorkspaceMenuAndTheBroadcastIndicatorFollowTheModel) {
  {
    // A menu shows the state at the time it was filled, so each stage of this test fills a new
    // one.
    QMenu menu;
    WorkspaceMenuItems::fill(menu, *model);
    EXPECT_EQ(titles(menu), (QStringList{"-Split Right", "-Split Down", "|", "-Save Layout as Template…"}));
  }
  const auto a = hosted("web");
  const auto quick = addSession("quick");
  model->setSelectedSessionID(quick->id());
  {
    QMenu menu;
    WorkspaceMenuItems::fill(menu, *model);
    // The selected session has no saved host and is alone in its tab. The plain splits stay
    // disabled, but splitting with a host is offered now that the library has one.
    EXPECT_EQ(titles(menu), (QStringList{"-Split Right", "-Split Down", "Split Right with Host", "|",
                                         "-Save Layout as Template…"}));
  }
  EXPECT_EQ(view().toolbarGroups(), (QStringList{"workspaceMenu"}));

  const auto workspace = sideBySide({a, quick});
  {
    QMenu menu;
    WorkspaceMenuItems::fill(menu, *model);
    EXPECT_EQ(titles(menu), (QStringList{"Split Right", "Split Down", "Split Right with Host", "|", "Focus Mode",
                                         "Close Pane", "Separate Panes into Tabs", "|", "Broadcast Input", "|",
                                         "Save Layout as Template…"}));
    action(menu, "Broadcast Input")->trigger();
  }
  EXPECT_TRUE(manager().workspace(workspace.id)->broadcast.isOn);
  // The target count leaves out the sender, so a has one target: the other pane.
  EXPECT_EQ(a->relayTargetCount(), 1);
  manager().toggleBroadcastExclusion(quick->id());
  settle();
  ASSERT_TRUE(view().toolbarGroups().contains("broadcastIndicator"));
  auto* indicator = view().toolbar()->findChild<BroadcastIndicator*>();
  ASSERT_NE(indicator, nullptr);
  // The indicator counts the panes that take part, the typing one included: two panes less the one
  // left out.
  EXPECT_EQ(indicator->text(), "Broadcasting to 1 panes");
  EXPECT_EQ(indicator->toolTip(), "Typing goes to every highlighted pane. Click to stop.");
  // The header of the left-out pane offers to include it again.
  auto* header = area().pane(quick->id())->header();
  EXPECT_EQ(header->broadcastButton()->toolTip(), "Include in Broadcast");
  EXPECT_EQ(area().pane(a->id())->header()->broadcastButton()->toolTip(), "Leave Out of Broadcast");
  indicator->click();
  settle();
  EXPECT_FALSE(manager().workspace(workspace.id)->broadcast.isOn);
  // Stopping the broadcast keeps the list of left-out panes, so the earlier choice is not lost.
  EXPECT_EQ(manager().workspace(workspace.id)->broadcast.excluded, (std::set<UUID>{quick->id()}));
  EXPECT_FALSE(view().toolbarGroups().contains("broadcastIndicator"));
  EXPECT_TRUE(header->broadcastButton()->isHidden());

  // Focus mode from a header selects and zooms; the area shows that pane alone.
  header->focusButton()->click();
  settle();
  EXPECT_EQ(model->selectedSessionID(), quick->id());
  // The other pane stays in the workspace but isn't shown, and with one pane there is nothing to
  // divide.
  EXPECT_EQ(area().shownPanes(), (std::vector<PaneView*>{area().pane(quick->id())}));
  EXPECT_TRUE(area().dividers().empty());
  EXPECT_EQ(header->focusButton()->toolTip(), "Exit Focus Mode");
  {
    QMenu menu;
    WorkspaceMenuItems::fill(menu, *model);
    action(menu, "Exit Focus Mode")->trigger();
    // Both entries come from one menu: the first ends the focus mode, the second dissolves the
    // workspace, leaving its two sessions as tabs of their own.
    action(menu, "Separate Panes into Tabs")->trigger();
  }
  EXPECT_TRUE(manager().workspaces().empty());
  EXPECT_EQ(view().tabBar()->tabs().size(), 2u);
}

TEST_F(WorkspaceViewTest, TabsStandForWorkspacesAndOfferToShowASessionBeside) {
  const auto a = addSession("a");
  // An empty title, for which the pane header shows "Session" further down.
  const auto b = addSession("");
  const auto c = addSession("c");
  model->setSelectedSessionID(a->id());
  settle();
  auto tabs = view().tabBar()->tabs();
  ASSERT_EQ(tabs.size(), 3u);
  {
    QMenu menu;
    tabs[0]->fillMenu(menu);
    // The current tab can't be shown beside itself, so the entry appears only in the menus of
    // other tabs.
    EXPECT_EQ(titles(menu), (QStringList{"Reconnect", "Close Tab"}));
  }
  {
    QMenu menu;
    tabs[1]->fillMenu(menu);
    EXPECT_EQ(titles(menu), (QStringList{"Reconnect", "Show Beside Current Tab", "Close Tab"}));
    action(menu, "Show Beside Current Tab")->trigger();
  }
  settle();
  const auto workspace = manager().workspaceContaining(a->id());
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->paneIDs(), (std::vector<UUID>{a->id(), b->id()}));
  EXPECT_EQ(model->selectedSessionID(), b->id());
  EXPECT_EQ(area().pane(b->id())->header()->titleText(), "Session");

  tabs = view().tabBar()->tabs();
  // Three sessions make two tabs: the workspace of a and b, then c.
  ASSERT_EQ(tabs.size(), 2u);
  ASSERT_TRUE(tabs[0]->tab().isWorkspace());
  // The cast gives null for another kind of widget, so the check below covers both that the badge
  // exists and its type.
  auto* badge = qobject_cast<WorkspaceTabBadge*>(tabs[0]->workspaceBadge());
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->countText(), "2");
  EXPECT_EQ(badge->accessibleName(), "Workspace with 2 panes");
  EXPECT_EQ(tabs[1]->workspaceBadge(), nullptr);
  settle();
  saveScreenshot(window, "workspace-tab");

  // The other tab remembers the pane last focused in the workspace.
  model->setSelectedSessionID(c->id());
  settle();
  tabs = view().tabBar()->tabs();
  // With c selected, the workspace tab still stands for b, the pane focused last, and not for a,
  // the first one in the layout.
  EXPECT_EQ(tabs[0]->session(), b);
  {
    QMenu menu;
    tabs[0]->fillMenu(menu);
    EXPECT_EQ(titles(menu), (QStringList{"Reconnect", "Broadcast Input", "Separate Panes into Tabs", "Close Tab"}));
  }
  // Closing the workspace tab closes both of its sessions.
  tabs[0]->closeTab();
  settle();
  // Of the three sessions only c is left.
  EXPECT_EQ(model->sessions().size(), 1u);
  EXPECT_EQ(view().tabBar()->tabs().size(), 1u);
}

}  // namespace
}  // namespace cvl
