#include <QAction>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <string>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class SessionJourney : public ServerJourney {
 protected:
  // The content view that shows the session.
  SessionContent* contentOf(const TerminalSession& session) {
    SessionContent* found = nullptr;
    waitUntil([&] {
      for (auto* content : root().findChildren<SessionContent*>())
        if (content->isVisible() && content->session().get() == &session) found = content;
      return found != nullptr;
    });
    return found;
  }
};

TEST_F(SessionJourney, AQuickConnectSessionOpensItsFiles) {
  ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(QString::fromUtf8("Quick Connect…")));
  auto* palette = waitForView<CommandPaletteView>();
  ASSERT_NE(palette, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(palette->field(), QString::fromStdString(server->username() + "@127.0.0.1:" +
                                                                        std::to_string(server->port()))));
  QTest::keyClick(palette->field(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return model().selectedSession() != nullptr; }));
  auto session = model().selectedSession();
  ASSERT_NO_FATAL_FAILURE(trustHostKey());
  ASSERT_NO_FATAL_FAILURE(answerPassword(server->password()));
  ASSERT_TRUE(shellAnswers(*session)) << server->log();

  QAction* files = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    files = root().sessionColumn()->sessionsView()->toolbar()->findChild<QAction*>("files");
    return files != nullptr;
  })) << "no Files button for the quick-connect session";
  auto* toolbar = root().sessionColumn()->sessionsView()->toolbar();
  click(qobject_cast<QAbstractButton*>(toolbar->widgetForAction(files)));
  auto* browser = waitForView<SFTPBrowserView>();
  ASSERT_NE(browser, nullptr) << "no file browser opened";
  // The host key is known from the session; the password is asked in the browser's window.
  ASSERT_NO_FATAL_FAILURE(answerPasswordIn(browser->window(), server->password()));
  EXPECT_TRUE(waitUntil([&] { return browser->browser().isConnected(); }))
      << "the browser did not connect: " << browser->browser().message().value_or("") << "\n"
      << server->log();
}

TEST_F(SessionJourney, AServerKilledUnderASessionSaysTheConnectionWasLostAndKeepsTheText) {
  ASSERT_NO_FATAL_FAILURE(addHost("Doomed", *server, QString::fromStdString(server->password())));
  auto session = openHost("Doomed");
  ASSERT_NE(session, nullptr);
  ASSERT_NO_FATAL_FAILURE(trustHostKey());
  ASSERT_TRUE(shellAnswers(*session)) << server->log();

  {
    auto work = ownWork();
    server->stop();
  }
  ASSERT_TRUE(waitUntil([&] { return session->state().kind == TerminalSession::State::Case::ended; }));
  auto* content = contentOf(*session);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->overlayTitle(), "Connection failed");
  EXPECT_EQ(content->overlayMessage(), "The connection was closed.");

  // A reconnect to the server that is gone fails, and what the session showed stays.
  ASSERT_NO_FATAL_FAILURE(clickButton(content, "Reconnect"));
  std::shared_ptr<TerminalSession> again;
  ASSERT_TRUE(waitUntil([&] {
    again = model().selectedSession();
    return again && again != session && again->state().kind == TerminalSession::State::Case::ended;
  }));
  EXPECT_NE(again->recentOutputText().find("journey-42"), std::string::npos) << again->recentOutputText();
  auto* failed = contentOf(*again);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->overlayTitle(), "Connection failed");
}

// The threads of this process that hand a terminal's output over.
std::size_t terminalReaders() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "terminal-read") ++count;
  }
  return count;
}

// A session left quiet keeps no reader of its own, and still shows what the server writes later
// and echoes the next keys.
TEST_F(SessionJourney, ASessionLeftQuietShowsWhatComesLaterAndEchoesTheNextKeys) {
  ASSERT_NO_FATAL_FAILURE(addHost("Quiet", *server, QString::fromStdString(server->password())));
  auto session = openHost("Quiet");
  ASSERT_NE(session, nullptr);
  ASSERT_NO_FATAL_FAILURE(trustHostKey());
  ASSERT_TRUE(shellAnswers(*session)) << server->log();
  auto* view = session->terminalView();
  QTest::keyClicks(view, "sleep 5; echo later-$((6*7))");
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([] { return terminalReaders() == 0; }, Seconds(5)));
  EXPECT_TRUE(waitUntil([&] { return session->recentOutputText().find("later-42") != std::string::npos; }))
      << session->recentOutputText();
  ASSERT_TRUE(waitUntil([] { return terminalReaders() == 0; }, Seconds(10)));
  QTest::keyClicks(view, "echo again-$((6*7))");
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return session->recentOutputText().find("again-42") != std::string::npos; }))
      << session->recentOutputText();
}

}  // namespace
}  // namespace cvl::testing
