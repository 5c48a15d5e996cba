/*
 * Checks against a real sshd which questions a connection asks: none beyond the host key when the
 * password was saved, even after a restart, and the password alone when the host key is already
 * trusted. Both tests add a host through the editor, open it, answer what is expected and finish
 * by having the shell compute something. The server stays up across a restart of the application,
 * so it presents itself unchanged.
 */
#include <QAbstractButton>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class HostJourney : public ServerJourney {};

TEST_F(HostJourney, AHostSavedWithItsPasswordConnectsWithoutAskingAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(addHost("Web", *server, QString::fromStdString(server->password())));
  auto first = openHost("Web");
  ASSERT_NE(first, nullptr);
  ASSERT_NO_FATAL_FAILURE(trustHostKey());
  // No question but the host key's: the password comes from the keyring.
  const auto asksPassword = [&] {
    return shownQuestion<PasswordPromptView>() || shownQuestion<KeyboardInteractivePromptView>();
  };
  // Either outcome ends the wait, so an unwanted password question fails at once instead of
  // running into the timeout.
  ASSERT_TRUE(waitUntil([&] { return first->isConnected() || asksPassword(); }));
  ASSERT_FALSE(asksPassword()) << "the saved password was asked for";
  ASSERT_TRUE(shellAnswers(*first)) << server->log();

  // The profile survives a relaunch, so the new application has to find the host, its trusted key
  // and its password in what the first one stored.
  relaunch();
  auto second = openHost("Web");
  ASSERT_NE(second, nullptr);
  // This time a prompt of whatever kind is a failure, the host key's included.
  ASSERT_TRUE(waitUntil([&] { return second->isConnected() || topWindow<PromptSheet>() != nullptr; }));
  ASSERT_EQ(topWindow<PromptSheet>(), nullptr) << "the restarted application asked again";
  EXPECT_TRUE(shellAnswers(*second)) << server->log();
}

TEST_F(HostJourney, TrustingAnUnknownHostKeyAsksOnceAndTheShellAnswers) {
  // Without a password argument the editor's password field is left untouched, which is why both
  // sessions below have to ask for it.
  ASSERT_NO_FATAL_FAILURE(addHost("Shell", *server));
  auto first = openHost("Shell");
  ASSERT_NE(first, nullptr);
  ASSERT_NO_FATAL_FAILURE(trustHostKey());
  ASSERT_NO_FATAL_FAILURE(answerPassword(server->password()));
  ASSERT_TRUE(shellAnswers(*first)) << server->log();

  auto second = openHost("Shell");
  ASSERT_NE(second, nullptr);
  // The password is asked again (it was not saved); the host key is not.
  auto* sheet = waitForPrompt();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(qobject_cast<HostKeyPromptView*>(sheet->content()), nullptr) << "the host key was asked again";
  ASSERT_NO_FATAL_FAILURE(answerPassword(server->password()));
  EXPECT_TRUE(shellAnswers(*second)) << server->log();
}

}  // namespace
}  // namespace cvl::testing
