/*
 * Opens a Mosh session to a local server, then pauses, resumes and kills its mosh-server process
 * to check what the tab, the banner and the overlay show. The process id is read from inside the
 * session, as the shell's parent id, and the signals go straight to that process. The session has
 * to be connected and answering before the first signal; after the kill, Return leads to a second
 * session that must answer too.
 */
#include <QTest>
#include <csignal>
#include <regex>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Session/MoshLinkBanner.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class MoshJourney : public ServerJourney {
 protected:
  void SetUp() override {
    // Checked before the server is started; "command -v" exits with a non-zero code when the
    // program is not found.
    if (runCommand({"sh", "-c", "command -v mosh-server"}).exitCode != 0)
      GTEST_SKIP() << missingPackage("mosh", "mosh-server is not installed");
    ServerJourney::SetUp();
  }

  // A Mosh host of the journey's server, opened and answering.
  std::shared_ptr<TerminalSession> openMoshHost(const QString& label) {
    // The password is saved with the host, so the host key is the one question left to answer.
    addHost(label, *server, QString::fromStdString(server->password()),
            [&](HostEditorView& editor) { choose(editor.kindPicker(), "Mosh"); });
    auto session = openHost(label);
    if (!session) return nullptr;
    trustHostKey();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that gives one.
    EXPECT_TRUE(shellAnswers(*session)) << session->state().reason.value_or("") << server->log();
    return session;
  }

  // The mosh-server of the session: its shell's parent.
  int serverProcess(TerminalSession& session) {
    auto* view = session.terminalView();
    QTest::keyClicks(view, "echo mosh-server-$PPID-pid");
    QTest::keyClick(view, Qt::Key_Return);
    // The typed line echoes "$PPID", so only the shell's answer has digits there.
    const std::regex pid("mosh-server-([0-9]+)-pid");
    // Declared outside the lambda: the match holds iterators into this string.
    std::string text;
    std::smatch found;
    waitUntil([&] {
      text = session.recentOutputText();
      return std::regex_search(text, found, pid);
    });
    // "mosh-server-4211-pid" gives 4211. No answer gives 0, which the test must refuse, as kill
    // with 0 signals the caller's whole process group.
    return found.empty() ? 0 : std::stoi(found[1].str());
  }

  SessionTab* tabOf(const TerminalSession& session) {
    for (auto* tab : root().findChild<SessionTabBar*>()->tabs())
      if (tab->session().get() == &session) return tab;
    return nullptr;
  }

  SessionContent* contentOf(const TerminalSession& session) {
    for (auto* content : root().findChildren<SessionContent*>())
      if (content->isVisible() && content->session().get() == &session) return content;
    return nullptr;
  }

  static QString dotWord(SessionTab* tab) {
    // An empty word for a missing tab lets the polling waits simply try again.
    return tab ? tab->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)->accessibleName()
               : QString();
  }
};

TEST_F(MoshJourney, AnOutageShowsOnTheTabAndAKilledServerEndsAsALostConnectionThatReturnReconnects) {
  auto session = openMoshHost("Roamer");
  ASSERT_NE(session, nullptr);
  const int pid = serverProcess(*session);
  ASSERT_GT(pid, 0) << session->recentOutputText();
  ASSERT_EQ(dotWord(tabOf(*session)), "Connected");

  // The server stops answering: the tab shows the link connecting again, the banner says since when.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // A stopped process stays alive but sends nothing, so the link counts as interrupted and the
  // session does not end.
  EXPECT_TRUE(waitUntil([&] { return dotWord(tabOf(*session)) == "Connecting"; })) << "the dot stayed green";
  auto* content = contentOf(*session);
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(content->linkBanner()->message().startsWith("Connection lost, retrying… Last contact "));
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(waitUntil([&] { return dotWord(tabOf(*session)) == "Connected"; }));
  EXPECT_TRUE(session->isConnected());

  // Killed: not a logout, but a connection lost, and Return reconnects.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // SIGKILL cannot be caught, so the server has no chance to say goodbye.
  ASSERT_TRUE(waitUntil([&] { return session->state().kind == TerminalSession::State::Case::ended; }))
      << "the session waits for a server that is gone";
  ASSERT_TRUE(waitUntil([&] { return (content = contentOf(*session)) != nullptr; }));
  EXPECT_EQ(content->overlayTitle(), "Connection failed");
  EXPECT_EQ(content->overlayMessage(), "The connection was closed.");
  EXPECT_EQ(dotWord(tabOf(*session)), "Disconnected");
  QTest::keyClick(session->terminalView(), Qt::Key_Return);
  std::shared_ptr<TerminalSession> again;
  // Reconnecting makes a new session object, hence the comparison with the old one.
  ASSERT_TRUE(waitUntil([&] {
    again = model().selectedSession();
    return again && again != session && again->isConnected();
  })) << (again ? again->state().reason.value_or("") : "");
  EXPECT_TRUE(shellAnswers(*again));
}

}  // namespace
}  // namespace cvl::testing
