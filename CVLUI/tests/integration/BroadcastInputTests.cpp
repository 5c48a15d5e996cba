#include <gtest/gtest.h>

#include <QCoreApplication>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Main/CoreApplication.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Workspaces over real local shells opened through the model.
class BroadcastInputTest : public ::testing::Test, protected LibraryFixture {
 protected:
  static void SetUpTestSuite() { CoreApplication::start(); }
  static void TearDownTestSuite() { CoreApplication::stop(); }
  void SetUp() override {
    MainExecutor::install(executor);
    auto host = addHost("shell", "/bin/sh");
    host.connectionKind = "local";
    shellHost = save(host);
    auto library = model.library();
    library.hosts.push_back(shellHost);
    model.setLibrary(library);
  }
  void TearDown() override {
    for (const auto& session : AppModel::Sessions(model.sessions())) model.closeSession(session);
    executor->drain();
    MainExecutor::install(nullptr);
  }

  std::shared_ptr<TerminalSession> openShell() {
    auto session = model.openHost(shellHost.id);
    EXPECT_TRUE(pumpUntil(*executor, [&] { return session->isConnected(); })) << session->state().reason.value_or("");
    return session;
  }

  // Runs the view's own events too: the emulator answers queries from there.
  bool shows(const TerminalSession& session, const std::string& text) {
    return pumpUntil(*executor, [&] {
      QCoreApplication::processEvents();
      return session.recentOutputText().find(text) != std::string::npos;
    });
  }

  // Types into the session as the user would, and waits until its own shell has run it.
  void typeAndWait(TerminalSession& session, const std::string& command, const std::string& marker) {
    session.engine().sendText(command + "; echo " + marker.substr(0, 1) + "''" + marker.substr(1) + "\r");
    EXPECT_TRUE(shows(session, marker)) << session.recentOutputText();
  }

  SSHHost shellHost;
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  AppModel model{database, secrets, nullptr, nullptr};
};

TEST_F(BroadcastInputTest, TypedTextReachesTheBroadcastSetOnly) {
  const auto a = openShell(), b = openShell(), c = openShell(), outside = openShell();
  ASSERT_TRUE(model.moveSession(b->id(), a->id(), PaneEdge::trailing));
  ASSERT_TRUE(model.moveSession(c->id(), b->id(), PaneEdge::bottom));
  const auto workspace = *model.workspaces().workspaceContaining(a->id());
  model.setBroadcast(true, workspace.id);
  model.toggleBroadcastExclusion(c->id());
  EXPECT_EQ(a->relayTargetCount(), 1);
  EXPECT_EQ(c->relayTargetCount(), 0);

  typeAndWait(*a, "echo bro''adcast-ok", "a-done");
  EXPECT_TRUE(shows(*b, "broadcast-ok")) << b->recentOutputText();
  EXPECT_TRUE(shows(*b, "a-done"));
  // The others run a command of their own afterwards; the broadcast line would have come first.
  for (const auto& other : {c, outside}) {
    typeAndWait(*other, "echo own", "own-done");
    EXPECT_EQ(other->recentOutputText().find("broadcast-ok"), std::string::npos) << other->recentOutputText();
  }
  // Typing in the excluded pane reaches nobody.
  typeAndWait(*c, "echo ex''cluded-typed", "c-done");
  typeAndWait(*b, "true", "b-done");
  EXPECT_EQ(b->recentOutputText().find("excluded-typed"), std::string::npos);
}

TEST_F(BroadcastInputTest, ATerminalsOwnRepliesAreNeverRelayed) {
  const auto a = openShell(), b = openShell();
  ASSERT_TRUE(model.moveSession(b->id(), a->id(), PaneEdge::trailing));
  model.setBroadcast(true, model.workspaces().workspaceContaining(a->id())->id);
  // Watch what a hands to the model's relay, keeping the relay itself.
  std::vector<TerminalSession::RelayedInput> relayed;
  const auto relay = a->onRelayInput;
  ASSERT_TRUE(relay);
  a->onRelayInput = [&](const TerminalSession::RelayedInput& input) {
    relayed.push_back(input);
    relay(input);
  };
  // A cursor-position query that only a's emulator answers; the shell reads the answer's
  // first byte back (giving up after a while, so the shell never hangs on it).
  a->sendText("stty raw -echo; printf '\\033[6n'; timeout 20 dd bs=1 count=1 2>/dev/null | od -An -tx1 | "
              "sed 's/^/got/'; stty sane; echo qu''ery-done\r");
  ASSERT_TRUE(shows(*a, "query-done")) << a->recentOutputText();
  EXPECT_NE(a->recentOutputText().find("got 1b"), std::string::npos) << a->recentOutputText();
  EXPECT_TRUE(relayed.empty());

  typeAndWait(*a, "true", "typed-done");
  EXPECT_FALSE(relayed.empty());
  EXPECT_TRUE(shows(*b, "typed-done"));
  EXPECT_EQ(b->recentOutputText().find("^["), std::string::npos) << b->recentOutputText();
}

TEST_F(BroadcastInputTest, SplitReconnectAndTemplatesOpenRealShells) {
  const auto first = openShell();
  const auto second = model.splitPane(*first, PaneEdge::bottom);
  ASSERT_TRUE(second);
  EXPECT_EQ(model.selectedSessionID(), second->id());
  auto workspace = *model.workspaces().workspaceContaining(first->id());
  EXPECT_EQ(workspace.paneIDs(), (std::vector<UUID>{first->id(), second->id()}));
  EXPECT_EQ(workspace.layout.splitNode()->axis, PaneAxis::vertical);

  // A reconnect keeps the pane where it was.
  model.toggleFocusMode();
  model.reconnectSession(second);
  const auto replaced = model.selectedSessionID();
  workspace = *model.workspaces().workspaceContaining(first->id());
  EXPECT_EQ(workspace.paneIDs(), (std::vector<UUID>{first->id(), *replaced}));
  EXPECT_EQ(workspace.zoomedPane, replaced);

  ASSERT_TRUE(model.saveWorkspaceTemplate("Pair"));
  const auto saved = model.workspaceTemplates().templates().front();
  ASSERT_TRUE(model.openWorkspaceTemplate(saved));
  ASSERT_EQ(model.sessions().size(), 4u);
  const auto opened = model.workspaces().workspaces().back();
  EXPECT_EQ(opened.paneIDs(), (std::vector<UUID>{model.sessions()[2]->id(), model.sessions()[3]->id()}));
  EXPECT_EQ(model.selectedSessionID(), model.sessions()[2]->id());
  EXPECT_EQ(opened.layout.splitNode()->axis, PaneAxis::vertical);
  for (const auto& session : {model.sessions()[2], model.sessions()[3]})
    EXPECT_TRUE(pumpUntil(*executor, [&] { return session->isConnected(); }));

  // With one of two hosts gone only a plain tab opens.
  auto lopsided = saved;
  lopsided.paneSlots[1].hostID = UUID();
  ASSERT_TRUE(model.openWorkspaceTemplate(lopsided));
  ASSERT_EQ(model.sessions().size(), 5u);
  EXPECT_EQ(model.workspaces().workspaceContaining(model.sessions()[4]->id()), std::nullopt);
  EXPECT_EQ(model.selectedSessionID(), model.sessions()[4]->id());
}

}  // namespace
}  // namespace cvl
