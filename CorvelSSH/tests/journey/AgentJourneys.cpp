/*
 * Drives a session on a host with agent forwarding switched on and answers, or leaves open, the
 * question shown when the remote shell wants a signature. The fixture adds the host with a
 * generated key, opens it and starts a signing loop in its shell, so questions keep coming without
 * further typing. One test denies three questions and reads the session's output for the line that
 * ends forwarding; the other closes the tab, then quits the application, each time with a question
 * open. addStormHost has to run before openStorm, which opens the host by its label.
 */
#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

// A host that forwards the agent, whose shell asks the forwarded agent for a signature with the
// vault's key again each time one is refused.
class AgentJourney : public ServerJourney {
 protected:
  std::shared_ptr<TerminalSession> openStorm() {
    auto session = openHost("Storm");
    EXPECT_NE(session, nullptr);
    if (!session) return nullptr;
    // A second call in the same test skips the host key step, since the first call already trusted
    // the key.
    if (!knownHost_) {
      trustHostKey();
      knownHost_ = true;
    }
    EXPECT_TRUE(shellAnswers(*session)) << server->log();
    // The public keys go to a file first, because ssh-add -T takes the key to sign with from a
    // file. The loop starts only if that listing succeeds and has no end of its own.
    session->sendText("ssh-add -L > ~/storm.pub && while :; do ssh-add -T ~/storm.pub; done\r");
    return session;
  }

  void addStormHost() {
    ASSERT_NO_FATAL_FAILURE(generateKey("Forwarded"));
    ASSERT_NO_FATAL_FAILURE(
        addHost("Storm", *server, QString::fromStdString(server->password()), [this](HostEditorView& editor) {
          for (auto* box : editor.findChildren<QCheckBox*>())
            if (box->text() == "Forward the SSH agent") click(box);
        }));
  }

  // The agent question shown now, waiting for one other than the question `previous`.
  PromptSheet* waitForAgentQuestion(std::optional<UUID> previous = std::nullopt) {
    PromptSheet* sheet = nullptr;
    waitUntil([&] {
      sheet = topWindow<PromptSheet>();
      // A question already answered may still be on top, so its id is compared. An empty
      // `previous` equals no id, which lets the first question through.
      return sheet && sheet->prompt().id != previous && qobject_cast<AgentUsePromptView*>(sheet->content());
    });
    return sheet;
  }

  // What a user's click does: through the window system, which holds back input to a window a
  // modal sheet covers.
  static void clickThroughWindow(QWidget* target) {
    // Events for the window handle need window coordinates: the centre (9, 9) of a 20 by 20 button
    // placed at (300, 5) becomes (309, 14).
    auto* window = target->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      target->mapTo(window, target->rect().center()));
  }

  QAction* quitCommand() {
    for (auto* entry : window().menuBar()->actions())
      if (auto* menu = entry->menu())
        for (auto* action : menu->actions())
          if (action->text() == "Quit CorvelSSH") return action;
    return nullptr;
  }

  bool knownHost_ = false;
};

TEST_F(AgentJourney, RefusedSignRequestsEndAgentForwardingWithALine) {
  ASSERT_NO_FATAL_FAILURE(addStormHost());
  auto session = openStorm();
  ASSERT_NE(session, nullptr);
  std::optional<UUID> previous;
  for (int refusal = 1; refusal <= 3; ++refusal) {
    auto* sheet = waitForAgentQuestion(previous);
    ASSERT_NE(sheet, nullptr) << "no agent question " << refusal << ":\n" << session->recentOutputText();
    // The id is kept before the click, as the sheet may be gone after it.
    previous = sheet->prompt().id;
    ASSERT_NO_FATAL_FAILURE(clickButton(sheet, "Deny"));
  }
  const auto afterTheLine = [&](const std::string& text) {
    const auto output = session->recentOutputText();
    // The search for `text` starts at this line, so an earlier match does not count. An empty
    // `text` matches right there and asks only for the line itself.
    const auto line = output.find("Agent forwarding is now off for this connection");
    return line != std::string::npos && output.find(text, line) != std::string::npos;
  };
  ASSERT_TRUE(waitUntil([&] { return afterTheLine(""); })) << session->recentOutputText();
  // Later requests find no agent, and nobody is asked.
  EXPECT_TRUE(waitUntil([&] { return afterTheLine("communication with agent failed"); }))
      << session->recentOutputText();
  EXPECT_TRUE(waitUntil([&] { return topWindow<PromptSheet>() == nullptr; }));
  EXPECT_FALSE(model().prompt(session->id()));
}

TEST_F(AgentJourney, WhileAnAgentQuestionWaitsTheTabClosesAndTheApplicationQuits) {
  ASSERT_NO_FATAL_FAILURE(addStormHost());
  auto session = openStorm();
  ASSERT_NE(session, nullptr);
  ASSERT_NE(waitForAgentQuestion(), nullptr) << session->recentOutputText();
  SessionTab* tab = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* shown : root().findChildren<SessionTab*>())
      if (shown->isVisible() && shown->session() == session) tab = shown;
    return tab != nullptr;
  }));
  clickThroughWindow(tab->closeButton());
  EXPECT_TRUE(waitUntil([&] { return model().sessions().empty(); })) << "the tab stayed open";
  // The shared pointer held here keeps the session readable after the model has dropped it.
  EXPECT_EQ(session->state().kind, TerminalSession::State::Case::ended);
  EXPECT_FALSE(model().prompt(session->id())) << "the question outlived its session";

  session = openStorm();
  ASSERT_NE(session, nullptr);
  auto* sheet = waitForAgentQuestion();
  ASSERT_NE(sheet, nullptr) << session->recentOutputText();
  auto* quit = quitCommand();
  ASSERT_NE(quit, nullptr);
  const auto keys = quit->shortcut()[0];
  // The keys are pressed while the question has the focus; the loop runs as the entry's does.
  QTimer::singleShot(0, sheet, [sheet, keys] {
    QTest::keyClick(sheet->windowHandle(), keys.key(), keys.keyboardModifiers());
  });
  QTimer giveUp;
  giveUp.setSingleShot(true);
  // Exit code 1 tells a timeout from a real quit, which returns 0, and keeps a failed quit from
  // hanging the test.
  QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  giveUp.start(std::chrono::seconds(60));
  EXPECT_EQ(QApplication::exec(), 0) << "the application did not quit";
  giveUp.stop();
  EXPECT_FALSE(model().prompt(session->id())) << "the question was not refused";
}

}  // namespace
}  // namespace cvl::testing
