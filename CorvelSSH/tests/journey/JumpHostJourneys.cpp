/*
 * Opens a session and then a file browser through a jump host and checks which questions each of
 * the two connections asks, and in what order. The fixture starts both SSH servers; the test adds
 * both hosts without a password, the jump host first because the target's editor picks it from a
 * list. One loop answers whatever prompt appears and logs it, and the test compares that log with
 * the expected list.
 */
#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolBar>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

// A host behind a jump host, no password saved: the jump host signs in through PAM's
// keyboard-interactive question, the target asks for a plain password.
class JumpHostJourney : public Journey {
 protected:
  void SetUp() override {
    // Asked before the base set-up, so a machine that cannot run the server skips without going
    // through the rest.
    if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason;
    Journey::SetUp();
    // A skip or fatal failure inside the base set-up returns only from that function, so it has to
    // be checked again here.
    if (IsSkipped() || HasFatalFailure()) return;
    auto excused = ownWork();
    jump = std::make_unique<SshdServer>();
    SshdServer::Options passwordOnly;
    // With keyboard-interactive off, the target is left with the password method, which is why its
    // question is logged as "password" and the jump host's as "sign in".
    passwordOnly.configLines = {"KbdInteractiveAuthentication no"};
    target = std::make_unique<SshdServer>(passwordOnly);
  }
  void TearDown() override {
    // The base tears down while both servers still run; after a skipped set-up the pointers are
    // null and the resets do nothing.
    Journey::TearDown();
    target.reset();
    jump.reset();
  }

  // Answers each question shown in any window until `done` holds: trusts host keys and types
  // the password of the host the question names. Gives the questions in order, as
  // "<question> <host label>".
  std::vector<std::string> answerQuestionsUntil(const std::function<bool()>& done) {
    std::vector<std::string> asked;
    while (!done()) {
      // The prompt may be deleted once answered; QPointer then turns null, which the wait at the
      // end of the pass accepts as gone.
      QPointer<PromptView> view;
      const bool shown = waitUntil([&] {
        for (auto* window : visibleWindows())
          for (auto* prompt : window->findChildren<PromptView*>())
            if (prompt->isVisible()) view = prompt;
        return view != nullptr || done();
      });
      if (!shown) {
        ADD_FAILURE() << "neither a question nor the end came; asked so far: " << ::testing::PrintToString(asked);
        break;
      }
      // The wait succeeded without a prompt, so done() held.
      if (!view) break;
      QString text;
      for (auto* label : view->findChildren<QLabel*>()) text += label->text() + "\n";
      // A host key question names the address and port it came from, the others the label.
      const auto names = [&](const QString& label, const SshdServer& server) {
        return text.contains(label) || text.contains(QString::number(server.port()));
      };
      const std::string host = names(kJump, *jump)       ? kJump.toStdString()
                               : names(kTarget, *target) ? kTarget.toStdString()
                                                         : "unnamed host: " + text.toStdString();
      // A question that names neither host gets the target's password, but its whole text goes
      // into the log, so the comparison with the expected list fails and shows it.
      const SshdServer& server = host == kJump.toStdString() ? *jump : *target;
      if (qobject_cast<HostKeyPromptView*>(view.data())) {
        asked.push_back("host key " + host);
        clickButton(view->window(), "Trust and Connect");
      } else if (qobject_cast<PasswordPromptView*>(view.data()) ||
                 qobject_cast<KeyboardInteractivePromptView*>(view.data())) {
        asked.push_back((qobject_cast<PasswordPromptView*>(view.data()) ? "password " : "sign in ") + host);
        auto* field = view->findChild<QLineEdit*>();
        if (!field) {
          ADD_FAILURE() << "a password question without a field";
          break;
        }
        type(field, QString::fromStdString(server.password()));
        QTest::keyClick(field, Qt::Key_Return);
      } else {
        ADD_FAILURE() << "an unexpected question: " << view->metaObject()->className();
        break;
      }
      // Without this wait the next pass could find the same prompt still visible and answer it
      // twice.
      if (!waitUntil([&] { return !view || !view->isVisible(); })) {
        ADD_FAILURE() << "the question stayed after its answer";
        break;
      }
      // Stops a route that asks without end: the ninth logged question breaks the loop, where the
      // longest expected list has four.
      if (asked.size() > 8) {
        ADD_FAILURE() << "the route keeps asking: " << ::testing::PrintToString(asked);
        break;
      }
    }
    return asked;
  }

  static inline const QString kJump = "Hop Gate";
  static inline const QString kTarget = "Inner Box";
  std::unique_ptr<SshdServer> jump;
  std::unique_ptr<SshdServer> target;
};

TEST_F(JumpHostJourney, EachPasswordOfARouteIsAskedOncePerConnection) {
  ASSERT_NO_FATAL_FAILURE(addHost(kJump, *jump));
  ASSERT_NO_FATAL_FAILURE(addHost(kTarget, *target, {}, [&](HostEditorView& editor) {
    auto* picker = editor.findChild<QComboBox*>("addJumpHost");
    ASSERT_NE(picker, nullptr);
    choose(picker, kJump);
  }));
  ASSERT_FALSE(model().library().hosts.empty());
  const auto targetHost = std::find_if(model().library().hosts.begin(), model().library().hosts.end(),
                                       [](const SSHHost& host) { return host.label == kTarget.toStdString(); });
  ASSERT_NE(targetHost, model().library().hosts.end());
  ASSERT_EQ(targetHost->jumpHostIDs.size(), 1u) << "the jump host was not set";

  auto session = openHost(kTarget);
  ASSERT_NE(session, nullptr);
  // The jump host's questions come first because the target is reached through it.
  const auto sessionAsked = answerQuestionsUntil([&] { return session->isConnected(); });
  EXPECT_EQ(sessionAsked, (std::vector<std::string>{"host key Hop Gate", "sign in Hop Gate",
                                                    "host key Inner Box", "password Inner Box"}))
      << jump->log() << target->log();
  ASSERT_TRUE(shellAnswers(*session)) << target->log();

  // The file browser builds a route of its own; the host keys are known now.
  QAction* files = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    files = root().sessionColumn()->sessionsView()->toolbar()->findChild<QAction*>("files");
    return files != nullptr;
  }));
  auto* toolbar = root().sessionColumn()->sessionsView()->toolbar();
  click(qobject_cast<QAbstractButton*>(toolbar->widgetForAction(files)));
  auto* browser = waitForView<SFTPBrowserView>();
  ASSERT_NE(browser, nullptr) << "no file browser opened";
  // Two entries instead of four: trusted host keys are not asked again, while each password is,
  // since none was saved.
  const auto browserAsked = answerQuestionsUntil([&] { return browser->browser().isConnected(); });
  EXPECT_EQ(browserAsked, (std::vector<std::string>{"sign in Hop Gate", "password Inner Box"}))
      << browser->browser().message().value_or("");
}

}  // namespace
}  // namespace cvl::testing
