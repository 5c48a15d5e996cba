/*
 * Drives the model against a real sshd: connecting and its questions, mosh, recording,
 * reconnecting, opening several hosts, the handshake limit, agent forwarding, start-up input and
 * background runs. Connects post their results to a ManualExecutor, so their effects on the model
 * show when a test pumps, and checks made without pumping tell what a call does at once. Usually
 * serverHost stores a host, openConnected opens it, answers the host-key question and pumps until
 * the shell is attached, and showsText waits for output. A trusted key stays in the test's
 * library, so later opens in the same test meet no such question.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLSSH/Mosh/MoshShell.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/UDPRelay.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLUI/Session/MoshLinkBanner.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/OffscreenApplication.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/HostOpening.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/HostRunJob.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CorvelSSH/AppServices.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// The model over an in-memory library and the real transport, against a real sshd.
class AppModelSSHTest : public ::testing::Test, protected LibraryFixture {
 protected:
  static void SetUpTestSuite() { OffscreenApplication::start(); }
  static void TearDownTestSuite() { OffscreenApplication::stop(); }
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    MainExecutor::install(executor);
    server = std::make_unique<SshdServer>();
    model = std::make_unique<AppModel>(database, secrets, std::make_shared<LibSSH2Transport>(), nullptr);
  }

  // The model may be missing here, as after a test that destroys it. Sessions are closed over a
  // copy because closing shortens the model's list, and the drain runs what the closes posted. The
  // executor is taken away last, so it is still in place while the model is destroyed.
  void TearDown() override {
    if (model) {
      for (const auto& session : AppModel::Sessions(model->sessions())) model->closeSession(session);
      executor->drain();
    }
    model.reset();
    MainExecutor::install(nullptr);
  }

  // Without a stored password the connect stops at a password question, unless the caller gives
  // the host a key afterwards and saves it again.
  SSHHost serverHost(const std::string& label, bool withPassword = true) {
    auto host = addHost(label, server->host(), server->username(), server->port());
    if (withPassword) host.passwordSecretRef = storeSecret(server->password());
    return save(host);
  }

  bool pumpUntil(const std::function<bool()>& condition) { return testing::pumpUntil(*executor, condition); }

  // Waits for the next question of the session and answers it.
  PendingPrompt answerNext(const TerminalSession& session, PendingPrompt::Response response) {
    EXPECT_TRUE(pumpUntil([&] { return model->prompt(session.id()).has_value(); }));
    // A copy, so the caller can still examine what was asked after the question has been answered.
    const auto prompt = *model->prompt(session.id());
    model->answerPrompt(prompt, std::move(response));
    return prompt;
  }

  // sshd asks through PAM, so the password comes as a keyboard-interactive question.
  static bool asksForPassword(const PendingPrompt& prompt) {
    return std::holds_alternative<PasswordRequest>(prompt.request) ||
           std::holds_alternative<KeyboardInteractiveRequest>(prompt.request);
  }

  // Pass trustKey for the first connect to the server in a test. Once the key is trusted no
  // question comes, and waiting for one would fail.
  std::shared_ptr<TerminalSession> openConnected(const SSHHost& host, bool trustKey) {
    auto session = model->openHost(host.id);
    if (trustKey) answerNext(*session, HostKeyUserChoice::trust);
    EXPECT_TRUE(pumpUntil([&] { return session->isConnected(); })) << session->state().reason.value_or("");
    return session;
  }

  bool showsText(const TerminalSession& session, const std::string& text) {
    return pumpUntil([&] { return session.recentOutputText().find(text) != std::string::npos; });
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::unique_ptr<SshdServer> server;
  std::unique_ptr<AppModel> model;
};

TEST_F(AppModelSSHTest, OpenedHostRunsItsShell) {
  const auto host = serverHost("web");
  const auto session = openConnected(host, true);
  EXPECT_EQ(session->title(), "web");
  EXPECT_EQ(model->connectionKind(*session), HostConnectionKind::ssh);
  EXPECT_EQ(model->sessionKinds().at(session->id()), HostConnectionKind::ssh);
  ASSERT_TRUE(model->themeRefs.contains(session->id()));
  // The session has its entry from the opening on, and it is empty because the host names no
  // theme.
  EXPECT_EQ(model->themeRefs.at(session->id()), std::nullopt);
  EXPECT_TRUE(pumpUntil([&] { return model->connectTasks.empty(); }));
  // The terminal echoes the typed line as shell-''works, so shell-works can only come from the
  // shell that ran it. The other tests split their words for the same reason.
  session->sendText("echo shell-''works\r");
  EXPECT_TRUE(showsText(*session, "shell-works"));
}

TEST_F(AppModelSSHTest, MoshHostRunsItsShellOverUDPAndRecordsTheRemoteSystem) {
  if (runCommand({"sh", "-c", "command -v mosh-server"}).exitCode != 0)
    GTEST_SKIP() << missingPackage("mosh", "mosh-server is not installed");
  auto host = serverHost("roaming");
  host.connectionKind = "mosh";
  host = save(host);
  // A mosh session starts over SSH, so the host-key question comes here as well.
  const auto session = openConnected(host, true);
  EXPECT_EQ(model->connectionKind(*session), HostConnectionKind::mosh);
  EXPECT_EQ(session->title(), "roaming");
  // The type of the attached shell proves that the session runs over mosh and did not stay on the
  // SSH shell.
  EXPECT_NE(std::dynamic_pointer_cast<MoshShell>(session->shell()), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return model->connectTasks.empty(); }));
  EXPECT_TRUE(pumpUntil([&] { return database.fetchRecord<SSHHost>(host.id)->osHint.has_value(); }))
      << "the remote system is probed over the bootstrap's SSH session";
  EXPECT_TRUE(pumpUntil([&] { return session->linkStatus() == MoshLinkStatus::connected(); }));
  session->sendText("echo mosh-''works\r");
  EXPECT_TRUE(showsText(*session, "mosh-works"));
  model->closeSession(session);
  EXPECT_TRUE(pumpUntil([&] { return session->state() == TerminalSession::State::ended(); }));
}

TEST_F(AppModelSSHTest, AMoshLinkThatDropsShowsTheBannerUntilItComesBackAndWakingRepaints) {
  if (runCommand({"sh", "-c", "command -v mosh-server"}).exitCode != 0)
    GTEST_SKIP() << missingPackage("mosh", "mosh-server is not installed");
  // The UDP session runs through a relay that the test can cut.
  std::shared_ptr<LossyRelay> relay;
  // Takes the place of the model's connector and receives the port and key of the started mosh
  // server. The client is pointed at the relay's port instead, and the relay passes the datagrams
  // on to the real one. The relay is made while the host opens, so it can be used once
  // openConnected has returned.
  model->moshConnector.open = [&relay](const std::string&, std::int64_t port, const MoshKey& key,
                                       std::int64_t columns, std::int64_t rows,
                                       std::stop_token stop) -> std::shared_ptr<SSHShell> {
    // A rate of 0.0 drops nothing; the test later sets 1.0 to cut the link and 0.0 to mend it.
    relay = std::make_shared<LossyRelay>(static_cast<std::uint16_t>(port), 0.0);
    MoshShell::Options options;
    options.watchPath = false;
    return MoshShell::start("127.0.0.1", relay->port(), key, columns, rows, options, std::move(stop));
  };
  auto host = serverHost("flaky");
  host.connectionKind = "mosh";
  host = save(host);
  const auto session = openConnected(host, true);
  SessionContent content(*model, session, false);
  auto* banner = content.linkBanner();
  ASSERT_TRUE(pumpUntil([&] { return session->linkStatus() == MoshLinkStatus::connected(); }));
  EXPECT_TRUE(banner->isHidden());

  relay->setDropRate(1.0);
  ASSERT_TRUE(pumpUntil([&] { return !banner->isHidden(); }));
  // The number of seconds since the last contact varies from run to run, so only the text before
  // and after it is compared.
  const QString lost = banner->message();
  EXPECT_TRUE(lost.startsWith("Connection lost, retrying… Last contact ")) << lost.toStdString();
  EXPECT_TRUE(lost.endsWith(" s ago.")) << lost.toStdString();
  relay->setDropRate(0.0);
  EXPECT_TRUE(pumpUntil([&] { return session->linkStatus() == MoshLinkStatus::connected(); }));
  EXPECT_TRUE(banner->isHidden());
  // Typed after the cut, so it shows that the same session carries input again and not just that
  // its status changed.
  session->sendText("echo back-''again\r");
  EXPECT_TRUE(showsText(*session, "back-again"));

  auto mosh = std::dynamic_pointer_cast<MoshShell>(session->shell());
  // Both counts are taken before the wake-up: a higher repaint count then belongs to it, and a
  // socket opened by it would show as a difference.
  const auto repaints = mosh->repaints();
  const auto sockets = mosh->openSockets();
  model->repaintMoshSessions();
  EXPECT_TRUE(pumpUntil([&] { return mosh->repaints() > repaints; }));
  EXPECT_EQ(mosh->openSockets(), sockets) << "waking repaints; it does not move the session to a new port";
  model->closeSession(session);
  EXPECT_TRUE(banner->isHidden());
}

// The recorder and assistant of the application, with nothing stored outside the test.
AppServices::Parts testServices(const std::filesystem::path& logs) {
  AppServices::Parts parts;
  parts.sessionLogs = std::make_unique<SessionLogController>(SessionLogStore(logs),
                                                             std::make_unique<SessionLogPreferences>(nullptr));
  parts.sessionLogs->preferences().setRecordByDefault(true);
  parts.ai = std::make_unique<AICommandController>(std::make_shared<InMemoryStore>(),
                                                   AICommandController::defaultProviderFactory());
  parts.observeWake = false;
  return parts;
}

TEST_F(AppModelSSHTest, ServicesRecordEachAttachedShellAndReportAFailedRecording) {
  TemporaryDirectory folder;
  // A regular file at the folder's path makes creating the log folder fail for every user, also
  // for root, whom permission bits would not stop.
  std::ofstream(folder.path() / "blocked") << "a file where the folder should be";
  for (const auto* logs : {"logs", "blocked"}) {
    SCOPED_TRACE(logs);
    model->setLastError(std::nullopt);
    // The services live for one round. Their end takes the recording hook off the model, which the
    // check after the loop relies on, and lets the next round attach its own.
    AppServices services(*model, testServices(folder.path() / logs));
    // Only the first round is asked about the host key; the second connects to the same server,
    // whose key is trusted by then.
    const auto session = openConnected(serverHost(logs), std::string(logs) == "logs");
    if (std::string(logs) == "logs") {
      EXPECT_TRUE(services.sessionLogs().writers().contains(session->id()));
      EXPECT_EQ(services.sessionLogs().sources().at(session->id()).label, "logs");
      EXPECT_EQ(model->lastError(), std::nullopt);
    } else {
      // The shell is connected all the same: a log that cannot be started is reported through the
      // model's last error and does not end the session.
      EXPECT_TRUE(services.sessionLogs().writers().empty());
      ASSERT_TRUE(model->lastError());
      EXPECT_TRUE(model->lastError()->starts_with("The session log could not be started: ")) << *model->lastError();
    }
    model->closeSession(session);
    EXPECT_TRUE(pumpUntil([] { return SessionLogRegistry::activeIDs().empty(); }));
  }
  EXPECT_FALSE(model->services.registerRecording) << "the services take their hook away";
}

TEST_F(AppModelSSHTest, ClosingDuringThePasswordQuestionWithdrawsItAndEndsTheConnection) {
  const auto host = serverHost("web", false);
  const auto session = model->openHost(host.id);
  answerNext(*session, HostKeyUserChoice::trust);
  ASSERT_TRUE(pumpUntil([&] {
    const auto prompt = model->prompt(session->id());
    return prompt && asksForPassword(*prompt);
  }));
  // The question belongs to a live connection, so there is one to the server now and its
  // disappearance below means something.
  EXPECT_EQ(establishedConnectionsTo(server->port()), 1);
  model->closeSession(session);
  // These three hold without pumping, so closing clears them itself. The connection is ended by
  // the connect that owns it, which takes a moment and has to be waited for.
  EXPECT_TRUE(model->prompts().empty());
  EXPECT_TRUE(model->sessions().empty());
  EXPECT_TRUE(model->connectTasks.empty());
  EXPECT_TRUE(pumpUntil([&] { return establishedConnectionsTo(server->port()) == 0; }));
  EXPECT_EQ(session->state(), TerminalSession::State::ended());
}

TEST_F(AppModelSSHTest, AModelGoneMidConnectStopsItsConnectsAndTheirConnections) {
  const auto host = serverHost("web", false);
  struct Case {
    const char* name;
    bool waitsForQuestion;
    // Counts only together with waitsForQuestion: the host key is then trusted first, to get to
    // the password question.
    bool untilPassword;
  };
  // The order matters. The first case leaves its question unanswered, so the key is still unknown
  // and the second case is asked again and trusts it. The third waits for no question and destroys
  // the model right after opening.
  const std::vector<Case> cases{
      {"waiting on the host-key question", true, false},
      {"waiting on the password question", true, true},
      {"still connecting", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before destroyed the model. The new one works on the same database and secrets, so
    // a key trusted earlier stays trusted.
    if (!model) model = std::make_unique<AppModel>(database, secrets, std::make_shared<LibSSH2Transport>(), nullptr);
    const auto session = model->openHost(host.id);
    if (c.waitsForQuestion) {
      if (c.untilPassword) answerNext(*session, HostKeyUserChoice::trust);
      ASSERT_TRUE(pumpUntil([&] {
        const auto prompt = model->prompt(session->id());
        return prompt && (c.untilPassword ? asksForPassword(*prompt)
                                          : std::holds_alternative<HostKeyPrompt>(prompt->request));
      }));
    }
    model.reset();
    // The test's own pointer keeps the session alive beyond the model. The stopped connect still
    // has to end it, through work that runs on the executor after the model is gone.
    EXPECT_TRUE(pumpUntil([&] { return session->state().kind == TerminalSession::State::Case::ended; }));
    EXPECT_TRUE(pumpUntil([&] { return establishedConnectionsTo(server->port()) == 0; }));
    session->close();
  }
}

TEST_F(AppModelSSHTest, ReconnectKeepsTheTabWithANewConnectedSession) {
  const auto host = serverHost("web");
  const auto first = openConnected(host, true);
  const auto middle = openConnected(host, false);
  const auto last = openConnected(host, false);
  // The middle one of three is renewed, so that a new session put at the end of the list, or a
  // neighbour replaced by mistake, would show.
  model->reconnectSession(middle);
  ASSERT_EQ(model->sessions().size(), 3u);
  // Read without pumping: the new session takes the old one's place and the selection at once, and
  // connects afterwards.
  const auto renewed = model->sessions()[1];
  EXPECT_NE(renewed->id(), middle->id());
  EXPECT_EQ(model->selectedSessionID(), renewed->id());
  EXPECT_EQ(middle->state(), TerminalSession::State::ended());
  EXPECT_TRUE(pumpUntil([&] { return renewed->isConnected(); }));
  renewed->sendText("echo again-''here\r");
  EXPECT_TRUE(showsText(*renewed, "again-here"));
  EXPECT_EQ(model->sessions()[0], first);
  EXPECT_EQ(model->sessions()[2], last);
}

TEST_F(AppModelSSHTest, HostsOpenedTogetherRunTheirShellsAndOnlyTheShownOneGetsItsPaneAtOnce) {
  const auto host = serverHost("web");
  SessionColumn column(*model);
  column.resize(900, 600);
  column.show();
  // One connect beforehand gets the host key trusted, so the three opens below run without a
  // question.
  const auto trusted = openConnected(host, true);
  model->closeSession(trusted);

  openHosts(*model, {host.id, host.id, host.id});
  EXPECT_TRUE(pumpUntil([&] { return !model->isOpeningSeveral(); }));
  const auto opened = model->sessions();
  ASSERT_EQ(opened.size(), 3u);
  // The last host opened is the one selected, and so the only one whose pane is needed yet.
  EXPECT_EQ(model->selectedSessionID(), opened.back()->id());
  auto& view = *column.sessionsView();
  EXPECT_EQ(view.tabBar()->tabs().size(), 3u);
  EXPECT_EQ(view.content(), view.contentFor(opened.back()->id()));
  // A session not shown so far has a tab but no pane, so contentFor gives null. Its shell runs
  // nevertheless, as the output read from the sessions below shows.
  EXPECT_EQ(view.contentFor(opened.front()->id()), nullptr);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    EXPECT_TRUE(pumpUntil([&] { return opened[i]->isConnected(); })) << opened[i]->state().reason.value_or("");
    opened[i]->sendText("echo shell-''" + std::to_string(i) + "\r");
    EXPECT_TRUE(showsText(*opened[i], "shell-" + std::to_string(i)));
  }
  // A session passed over shows its shell once it is selected.
  model->setSelectedSessionID(opened.front()->id());
  EXPECT_EQ(view.content(), view.contentFor(opened.front()->id()));
  EXPECT_TRUE(pumpUntil([&] { return model->connectTasks.empty(); }));
}

// Takes handshake permits away from the model's opens, to be given back at will.
std::vector<Semaphore::Permit> takeHandshakes(std::size_t count) {
  // The returned vector owns the permits, so clearing it gives them all back.
  std::vector<Semaphore::Permit> taken;
  for (std::size_t i = 0; i < count; ++i) taken.push_back(ConnectFlow::sharedHandshakes()->acquire());
  return taken;
}

TEST_F(AppModelSSHTest, AQuestionGivesTheHandshakeBackWhileItWaitsForTheUser) {
  const auto& handshakes = ConnectFlow::sharedHandshakes();
  // Leaves a single permit: with a capacity of 4, say, 3 are taken. A connect that kept it while
  // waiting for its answer would stop the second one from ever reaching its question.
  auto taken = takeHandshakes(handshakes->capacity() - 1);
  const auto first = model->openHost(serverHost("first").id);
  const auto second = model->openHost(serverHost("second").id);
  // Both ask about the new host key although only one handshake is free.
  ASSERT_TRUE(pumpUntil([&] { return model->prompt(first->id()) && model->prompt(second->id()); }));
  // The same count as before the two opens, so neither of the waiting connects holds a permit.
  EXPECT_EQ(handshakes->available(), 1u);
  answerNext(*first, HostKeyUserChoice::trust);
  answerNext(*second, HostKeyUserChoice::trust);
  for (const auto& session : {first, second})
    EXPECT_TRUE(pumpUntil([&] { return session->isConnected(); })) << session->state().reason.value_or("");
  // With the test's own permits returned, the full capacity is free only if both connects have
  // given back theirs.
  taken.clear();
  EXPECT_EQ(handshakes->available(), handshakes->capacity());
}

TEST_F(AppModelSSHTest, ClosingAnOpenThatWaitsForAHandshakeEndsItAtOnce) {
  const auto& handshakes = ConnectFlow::sharedHandshakes();
  const auto host = serverHost("web");
  // Takes every permit, so both opens queue before they reach the server: no question is asked and
  // no connection exists.
  auto taken = takeHandshakes(handshakes->capacity());
  const auto closed = model->openHost(host.id);
  const auto waiting = model->openHost(host.id);
  ASSERT_TRUE(pumpUntil([&] { return handshakes->waiting() == 2; }));
  EXPECT_TRUE(model->prompts().empty());
  EXPECT_EQ(establishedConnectionsTo(server->port()), 0);

  model->closeSession(closed);
  // The count falls from 2 to 1 although no permit was freed, so the closed open left the queue by
  // itself and the other one kept its place.
  EXPECT_TRUE(pumpUntil([&] { return handshakes->waiting() == 1; }));
  EXPECT_EQ(closed->state(), TerminalSession::State::ended());
  EXPECT_FALSE(model->connectTasks.contains(closed->id()));
  EXPECT_EQ(model->sessions(), AppModel::Sessions{waiting});

  // The one left connects once a handshake is free, and gives it back after.
  taken.clear();
  answerNext(*waiting, HostKeyUserChoice::trust);
  EXPECT_TRUE(pumpUntil([&] { return waiting->isConnected(); })) << waiting->state().reason.value_or("");
  EXPECT_TRUE(pumpUntil([&] { return model->connectTasks.empty(); }));
  // Back at the full capacity: the closed open took no permit with it, and the connected one has
  // returned its own.
  EXPECT_EQ(handshakes->available(), handshakes->capacity());
}

TEST_F(AppModelSSHTest, ForwardedAgentAsksOnceOrForTheSession) {
  TemporaryDirectory keys;
  const auto own = generateKey(keys, "own", {"-t", "ed25519"});
  // The server accepts this key for both logins: the one of the host itself and the one made from
  // its shell through the forwarded agent.
  server->addAuthorizedKey(own.publicLine);
  auto host = serverHost("web", false);
  host.keyID = addKey("own", own.privateKey, own.publicLine).id;
  host.agentForwarding = true;
  save(host);
  const auto session = openConnected(host, true);

  int asked = 0;
  // Logs in to the same server through the forwarded agent, which signs with "own". `-n` keeps
  // ssh off the terminal's input, so the next round typed while it exits waits for the shell.
  const auto signIn = [&](int round, std::optional<AgentUseChoice> answer) {
    const std::string marker = "signed-" + std::to_string(round);
    // BatchMode keeps ssh from asking for a password, so a login the agent does not sign for fails
    // instead of waiting for input. The known-hosts options accept the server's key without a
    // question and without storing it.
    session->sendText("ssh -n -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -p " +
                      std::to_string(server->port()) + " " + server->username() + "@127.0.0.1 echo " + marker +
                      "-''done\r");
    if (answer) {
      const auto prompt = answerNext(*session, *answer);
      ++asked;
      const auto& request = std::get<AgentUseRequest>(prompt.request);
      EXPECT_EQ(request.hostLabel, "web");
      EXPECT_EQ(request.keyName, "own");
    }
    EXPECT_TRUE(showsText(*session, marker + "-done")) << session->recentOutputText();
  };
  // Allowing once covers a single signature, so the second round asks again. Its answer covers the
  // rest of the session, so the third round passes without one: two questions for three logins.
  signIn(1, AgentUseChoice::allowOnce);
  signIn(2, AgentUseChoice::allowForSession);
  signIn(3, std::nullopt);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(model->prompt(session->id()));
}

TEST_F(AppModelSSHTest, StartupInputIsTypedAndTheSystemProbed) {
  auto host = serverHost("web");
  host.environment = {{"CVL_GREETING", "hello"}};
  Snippet snippet;
  snippet.name = "start";
  // The variable is expanded by the remote shell, and the echoed line still shows its name. The
  // text start-hello therefore proves both that the snippet was typed and that the host's
  // environment was set for it.
  snippet.script = "echo start-$CVL_GREETING";
  host.startupSnippetID = database.saveRecord(snippet, Date::clock::now()).id;
  save(host);
  const auto session = openConnected(host, true);
  EXPECT_TRUE(showsText(*session, "start-hello"));
  // This machine runs Debian; its os-release is what the probe reads.
  ASSERT_TRUE(pumpUntil([&] { return database.fetchRecord<SSHHost>(host.id)->osHint == "debian"; }));
  const auto version = database.fetchRecord<SSHHost>(host.id)->version;
  bool probed = false;
  // The second probe runs on a thread of its own while this one keeps running posted work, in
  // waits of up to 20 milliseconds. A probe that needs the main thread is served that way; called
  // from here it could not be.
  std::thread again([&] {
    AppModel::detectRemoteOS(host.id, *session->sshSession(), model.get());
    probed = true;
  });
  while (!probed) executor->waitAndRunOne(std::chrono::milliseconds(20));
  again.join();
  // An unchanged version shows that a probe finding the system already recorded does not save the
  // host again.
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id)->version, version);
}

// Adds a background run to the fixture. A test that fails midway may leave its run active, so
// TearDown cancels it and pumps until it has stopped, while the model and the server still exist.
class AppModelHostRunTest : public AppModelSSHTest {
 protected:
  void TearDown() override {
    if (job) {
      model->cancelHostRun(*job);
      pumpUntil([&] { return !job->isRunning(); });
    }
    AppModelSSHTest::TearDown();
  }

  // Runs are started with host IDs alone, so the hosts behind them are put into the model's
  // library first.
  void useLibrary(const std::vector<SSHHost>& hosts) {
    Library library;
    library.hosts = hosts;
    model->setLibrary(library);
  }

  int jobPrompts(const HostRunJob& job) const {
    int count = 0;
    // Each comparison adds 0 or 1, so questions that belong to sessions or to other jobs do not
    // count.
    for (const auto& prompt : model->prompts()) count += prompt.sessionID == job.id();
    return count;
  }

  std::shared_ptr<HostRunJob> job;
};

// Six hosts without a password are run together, so the run comes to rest with as many password
// questions open as hosts may run at once.
TEST_F(AppModelHostRunTest, CancelWhilePasswordsAreAskedWithdrawsThem) {
  std::vector<SSHHost> hosts;
  std::vector<UUID> ids;
  for (int i = 0; i < 6; ++i) {
    hosts.push_back(serverHost("h" + std::to_string(i), false));
    ids.push_back(hosts.back().id);
  }
  useLibrary(hosts);
  job = model->startHostRun("echo ran", ids);
  int passwords = 0;
  int mostAtOnce = 0;
  // Trusts the host key whenever asked and waits until every running host asks for its password.
  ASSERT_TRUE(pumpUntil([&] {
    if (const auto prompt = model->prompt(job->id()); prompt && std::holds_alternative<HostKeyPrompt>(prompt->request))
      model->answerPrompt(*prompt, HostKeyUserChoice::trust);
    // Keeps the highest number of open questions seen on any pass, host-key questions included,
    // while the password count starts from 0 on each pass because questions come and go.
    mostAtOnce = std::max(mostAtOnce, jobPrompts(*job));
    passwords = 0;
    for (const auto& prompt : model->prompts())
      passwords += prompt.sessionID == job->id() && asksForPassword(prompt);
    return passwords == AppModel::hostRunWidth;
  }));
  EXPECT_LE(mostAtOnce, AppModel::hostRunWidth);
  EXPECT_TRUE(model->backgroundJobIDs.contains(job->id()));
  model->cancelHostRun(*job);
  // The questions are gone as soon as the cancel returns. The hosts that were connecting stop
  // later, which is why the test pumps until the job is no longer running.
  EXPECT_EQ(jobPrompts(*job), 0);
  ASSERT_TRUE(pumpUntil([&] { return !job->isRunning(); }));
  executor->drain();
  // Every entry ends as cancelled, whether it was waiting for a password or had not had its turn.
  for (const auto& entry : job->entries()) EXPECT_EQ(entry.state, HostRunJob::State::cancelled()) << entry.label;
  EXPECT_FALSE(model->backgroundJobIDs.contains(job->id()));
  EXPECT_TRUE(pumpUntil([&] { return establishedConnectionsTo(server->port()) == 0; }));
}

TEST_F(AppModelHostRunTest, InstalledKeyLogsIn) {
  TemporaryDirectory keys;
  const auto generated = generateKey(keys, "laptop", {"-t", "ed25519"});
  const auto key = addKey("laptop", generated.privateKey, generated.publicLine);
  const auto host = serverHost("web");
  useLibrary({host});
  // Installing a key is a run over one host and gives back the same kind of job, so its host-key
  // question is found under the job's ID instead of a session's.
  job = model->installKey(key, host.id);
  ASSERT_TRUE(pumpUntil([&] { return model->prompt(job->id()).has_value(); }));
  model->answerPrompt(*model->prompt(job->id()), HostKeyUserChoice::trust);
  ASSERT_TRUE(pumpUntil([&] { return !job->isRunning(); }));
  const auto& state = job->entries().at(0).state.value;
  // Only a finished entry carries a result. The assertion guards the std::get below, which would
  // throw for any other state.
  ASSERT_TRUE(std::holds_alternative<HostRunJob::State::Finished>(state));
  const auto& result = std::get<HostRunJob::State::Finished>(state).result;
  // The outcome is read from the command's output and exit status together. It is "added" because
  // the key was generated for this test and the server had not seen it.
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput(result.output, result.exitStatus),
            AuthorizedKeysInstall::Outcome::added());

  // This host has no stored password, so the login can succeed only with the key just installed.
  // The host key was trusted during the run, hence no question on opening.
  auto byKey = serverHost("by key", false);
  byKey.keyID = key.id;
  save(byKey);
  const auto session = openConnected(byKey, false);
  session->sendText("echo key-''login\r");
  EXPECT_TRUE(showsText(*session, "key-login"));
}

}  // namespace
}  // namespace cvl
