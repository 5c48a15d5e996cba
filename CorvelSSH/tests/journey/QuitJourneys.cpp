#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class QuitJourney : public ServerJourney {
 protected:
  // Runs the application's main loop as the entry does. Inside it, `reach` opens the window a
  // user quits from and returns it; Ctrl+Shift+Q goes where the keyboard is then. The loop
  // must end with Quit's code.
  void expectQuitEndsTheApplicationFrom(const std::function<QWidget*()>& reach) {
    bool pressed = false;
    QTimer::singleShot(0, qApp, [&] {
      QWidget* from = reach();
      if (!from) return QCoreApplication::exit(2);
      QApplication::setActiveWindow(from->window());
      if (!waitUntil([&] { return QApplication::activeWindow() == from->window(); }, Seconds(10))) {
        ADD_FAILURE() << "the window a user quits from is not the active one";
        return QCoreApplication::exit(2);
      }
      QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : from->window();
      pressed = true;
      QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    });
    // A hang guard only: the loop ends as the keys are handled.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
    guard.start(std::chrono::minutes(3));
    const int code = QApplication::exec();
    ASSERT_TRUE(pressed) << "the window to quit from did not open";
    EXPECT_EQ(code, 0) << "Quit did not end the application";
  }

  UUID savedServerHost() {
    SSHHost host;
    host.label = "Server";
    host.address = server->host();
    host.port = server->port();
    host.username = server->username();
    const UUID id = host.id;
    {
      auto work = ownWork();
      model().database().saveRecord(std::move(host), Date::clock::now());
    }
    EXPECT_TRUE(waitUntil([&] { return model().library().hosts.size() == 1; }));
    return id;
  }
};

TEST_F(QuitJourney, QuitEndsTheApplicationFromSettings) {
  expectQuitEndsTheApplicationFrom([&]() -> QWidget* { return openSettings(); });
}

// The browser's window asks about the host key while its connection waits for the answer.
TEST_F(QuitJourney, QuitEndsTheApplicationFromTheFilesWindowWhileItAsks) {
  expectQuitEndsTheApplicationFrom([&]() -> QWidget* {
    const UUID hostID = savedServerHost();
    root().openFiles(hostID);
    auto* browser = waitForView<SFTPBrowserView>();
    if (!browser) return nullptr;
    auto* question = waitForView<HostKeyPromptView>(browser->window(), Seconds(30));
    return question ? question->window() : nullptr;
  });
}

TEST_F(QuitJourney, QuitEndsTheApplicationFromTheChangedHostKeyQuestion) {
  expectQuitEndsTheApplicationFrom([&]() -> QWidget* {
    savedServerHost();
    const auto first = openHost("Server");
    if (!first) return nullptr;
    trustHostKey();
    answerPassword(server->password());
    if (!shellAnswers(*first)) return nullptr;
    model().closeSession(first);
    // The server's key changes: the trusted one becomes another key.
    {
      auto work = ownWork();
      const auto file = profile().home() / "other_host_key";
      const auto made = runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", file.string()});
      if (made.exitCode != 0) return nullptr;
      const auto line = runCommand({"cat", file.string() + ".pub"}).standardOutput;
      auto stored = model().database().knownHostsForEndpoint(server->host(), server->port()).at(0);
      stored.algorithm = "ssh-ed25519";
      stored.keyBase64 = line.substr(12, line.find(' ', 12) - 12);
      model().database().saveRecord(stored, Date::clock::now());
    }
    if (!openHost("Server")) return nullptr;
    auto* sheet = waitForPrompt();
    auto* question = sheet ? qobject_cast<HostKeyPromptView*>(sheet->content()) : nullptr;
    if (!question || !question->isChanged()) return nullptr;
    return sheet;
  });
}

}  // namespace
}  // namespace cvl::testing
