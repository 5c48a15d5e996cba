/*
 * Opens telnet, serial and local-shell hosts through the model and checks what their sessions
 * show, how they end and how they are recorded. A ManualExecutor stands in as the main executor,
 * so work posted to the main thread runs when a test pumps it, and a test can look at the state
 * between two steps. directHost stores a host of the wanted kind, openHost returns its session at
 * once, and pumpUntil then runs posted work until a condition holds.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLSSH/tests/integration/DirectPeers.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTestSupport/Main/CoreApplication.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CorvelSSH/AppServices.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Telnet, serial and local hosts opened through the model, against real peers.
class AppModelDirectTest : public ::testing::Test, protected LibraryFixture {
 protected:
  static void SetUpTestSuite() { CoreApplication::start(); }
  static void TearDownTestSuite() { CoreApplication::stop(); }
  void SetUp() override { MainExecutor::install(executor); }
  // Walks a copy of the list, because closing a session changes the model's own. The drain runs
  // what the closes posted while the executor is still installed.
  void TearDown() override {
    for (const auto& session : AppModel::Sessions(model.sessions())) model.closeSession(session);
    executor->drain();
    MainExecutor::install(nullptr);
  }

  // Sets the kind on the stored record and saves it again. The label is the kind followed by "
  // host", which the tests expect as title: "telnet" gives "telnet host".
  SSHHost directHost(const std::string& kind, const std::string& address, std::optional<std::int64_t> port = {}) {
    auto host = addHost(kind + " host", address, std::nullopt, port);
    host.connectionKind = kind;
    return save(host);
  }

  bool pumpUntil(const std::function<bool()>& condition) { return testing::pumpUntil(*executor, condition); }

  bool showsText(const TerminalSession& session, const std::string& text) {
    return pumpUntil([&] { return session.recentOutputText().find(text) != std::string::npos; });
  }

  // Declared before the model, so it is destroyed after it. The model gets no SSH transport, as
  // the kinds opened here do without one.
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  AppModel model{database, secrets, nullptr, nullptr};
};

TEST_F(AppModelDirectTest, TelnetWarningComesBeforeTheGreeting) {
  if (!hasDaemon(inetutilsTelnetd))
    GTEST_SKIP() << missingPackage("inetutils-telnetd", "telnetd is not installed");
  TelnetdServer server(inetutilsTelnetd, "/bin/sh");
  ASSERT_TRUE(server.listening());
  const auto session = model.openHost(directHost("telnet", "127.0.0.1", server.port()).id);
  // Once planned, the line is there before any byte of the connection (the screen wraps it at 80 columns).
  const std::string warning = "\u26A0 Telnet is not encrypted: everything you type";
  // The first output to appear must already start with the warning, whether or not the connection
  // is up by then.
  ASSERT_TRUE(pumpUntil([&] { return !session->recentOutputText().empty(); }));
  EXPECT_EQ(session->recentOutputText().find(warning), 0u) << session->recentOutputText();
  ASSERT_TRUE(pumpUntil([&] { return session->isConnected(); })) << session->state().reason.value_or("");
  EXPECT_EQ(model.connectionKind(*session), HostConnectionKind::telnet);
  EXPECT_EQ(session->title(), "telnet host");
  // The quotes split the word in the typed line, so the terminal's echo reads tel''net-ok and only
  // the command's own output can match telnet-ok.
  session->sendText("echo tel''net-ok\r");
  EXPECT_TRUE(showsText(*session, "telnet-ok"));
  const auto screen = session->recentOutputText();
  EXPECT_EQ(screen.find(warning), 0u);
  // The whole warning stands above the first shell prompt. A screen without "network." gives npos,
  // the largest position, and fails here too.
  EXPECT_LT(screen.find("network."), screen.find("$ ")) << screen;
  EXPECT_TRUE(model.connectTasks.empty());
}

TEST_F(AppModelDirectTest, BannerDropsControlCharacters) {
  // Tab, newline and the control character U+0085 are dropped, while the zero-width space U+200B
  // is a format character and stays.
  EXPECT_EQ(AppModel::strippingControlCharacters("a\tb\nc\u0085d\u200Be"), "abcd\u200Be");
  EXPECT_EQ(AppModel::strippingControlCharacters(""), "");
  const auto banner = AppModel::telnetWarningBanner();
  // The warning is set in bold yellow and resets the attributes before its line end, so the
  // server's output after it has normal colours.
  EXPECT_TRUE(banner.starts_with("\x1b[1;33m\u26A0 Telnet is not encrypted"));
  EXPECT_TRUE(banner.ends_with(".\x1b[0m\r\n"));
}

TEST_F(AppModelDirectTest, SerialSessionTalksOverTheLine) {
  SocatLine line;
  ASSERT_TRUE(line.ready());
  const auto session = model.openHost(directHost("serial", line.a()).id);
  ASSERT_TRUE(pumpUntil([&] { return session->isConnected(); })) << session->state().reason.value_or("");
  EXPECT_EQ(session->recentOutputText().find("Telnet"), std::string::npos);
  // The test plays the device on the other end of the line. O_NOCTTY keeps that line from becoming
  // the test process's controlling terminal.
  const int peer = ::open(line.b().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  const std::string greeting = "device-ready\r\n";
  ASSERT_EQ(::write(peer, greeting.data(), greeting.size()), static_cast<ssize_t>(greeting.size()));
  EXPECT_TRUE(showsText(*session, "device-ready"));
  session->sendText("typed");
  std::string received;
  // The peer end is made non-blocking, so a read with nothing to fetch returns at once and the
  // pumping goes on. The bytes may come in pieces, such as "ty" and "ped", and are collected until
  // they make up the whole word.
  EXPECT_TRUE(pumpUntil([&] {
    char buffer[64];
    ::fcntl(peer, F_SETFL, O_NONBLOCK);
    const auto count = ::read(peer, buffer, sizeof buffer);
    if (count > 0) received.append(buffer, static_cast<std::size_t>(count));
    return received == "typed";
  })) << received;
  ::close(peer);
}

TEST_F(AppModelDirectTest, SerialHostWithoutDeviceEndsAtOnce) {
  auto host = directHost("serial", "/dev/ttyS0");
  host.address = "";
  save(host);
  // Opening still returns a session for a host without a device; the error arrives as the reason
  // of its ended state.
  const auto session = model.openHost(host.id);
  ASSERT_TRUE(pumpUntil([&] { return session->state().kind == TerminalSession::State::Case::ended; }));
  EXPECT_EQ(session->state(), TerminalSession::State::ended(ErrorText::message(
                                  std::make_exception_ptr(ConnectionKindError::missingSerialDevice()))));
}

TEST_F(AppModelDirectTest, LocalShellGetsTheHostsEnvironment) {
  auto host = directHost("local", "/bin/sh");
  host.environment = {{"CVL_MARK", "from-host"}};
  save(host);
  const auto session = model.openHost(host.id);
  ASSERT_TRUE(pumpUntil([&] { return session->isConnected(); })) << session->state().reason.value_or("");
  // The first bracket shows that the host's variable reached the shell. ${HOME:+home} gives "home"
  // only if HOME is set and not empty, so the host's entries are added to an environment and do
  // not replace it.
  session->sendText("echo \"[$CVL_MARK]\" \"[${HOME:+home}]\"\r");
  EXPECT_TRUE(showsText(*session, "[from-host] [home]"));
}

TEST_F(AppModelDirectTest, LocalShellsAreRegisteredForRecordingWithTheirHost) {
  AppServices::Parts parts;
  parts.sessionLogs = SessionLogController::makeTemporary();
  parts.ai = std::make_unique<AICommandController>(std::make_shared<InMemoryStore>(),
                                                   AICommandController::defaultProviderFactory());
  parts.observeWake = false;
  AppServices services(model, std::move(parts));
  auto& logs = services.sessionLogs();
  logs.preferences().setRecordByDefault(true);
  const auto recorded = directHost("local", "/bin/sh");
  auto quiet = directHost("local", "/bin/sh");
  // Recording is on by default for both hosts, so only this choice can keep the second one
  // unrecorded.
  logs.preferences().setHostChoice(SessionLogPreferences::HostChoice::never, quiet.id);

  const auto session = model.openHost(recorded.id);
  const auto unrecorded = model.openHost(quiet.id);
  ASSERT_TRUE(pumpUntil([&] { return session->isConnected() && unrecorded->isConnected(); }));
  EXPECT_TRUE(session->isRecordingOutput()) << "recording new sessions applies to local shells";
  EXPECT_FALSE(unrecorded->isRecordingOutput()) << "the host's own choice wins";
  ASSERT_TRUE(logs.sources().contains(unrecorded->id()));
  EXPECT_EQ(logs.sources().at(unrecorded->id()).hostID, quiet.id) << "a manual recording carries the host";
  EXPECT_EQ(logs.sources().at(unrecorded->id()).label, "local host");
  for (const auto& open : AppModel::Sessions(model.sessions())) model.closeSession(open);
  // The logs may finish after the sessions are closed, so the test pumps until none is active
  // while the services still exist.
  EXPECT_TRUE(pumpUntil([] { return SessionLogRegistry::activeIDs().empty(); }));
}

TEST_F(AppModelDirectTest, ClosingWhileTelnetConnectsShowsNothing) {
  Listener blackHole(0);
  // The listener is filled to keep the connect pending, so that the session is closed in the
  // middle of it.
  blackHole.fill();
  const auto session = model.openHost(directHost("telnet", "127.0.0.1", blackHole.port()).id);
  ASSERT_EQ(model.connectTasks.size(), 1u);
  model.closeSession(session);
  EXPECT_TRUE(model.connectTasks.empty());
  // The cancelled connect still reports back; nothing of it reaches the closed session.
  executor->waitAndRunOne(std::chrono::seconds(20));
  executor->drain();
  // The session ends without a reason and no error is set: a connect the user closed is not
  // reported as a failure.
  EXPECT_EQ(session->state(), TerminalSession::State::ended());
  EXPECT_EQ(model.lastError(), std::nullopt);
}

}  // namespace
}  // namespace cvl
