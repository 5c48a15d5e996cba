#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <memory>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Main/CoreApplication.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/HostOpening.h"
#include "CVLUIModel/App/ModelPrompter.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using namespace cvl::testing;

PasswordRequest loginRequest(const std::string& host) {
  PasswordRequest request;
  request.purpose = PasswordRequest::Login{};
  request.hostLabel = host;
  request.username = "ann";
  request.address = host + ":22";
  return request;
}

class AppModelSessionTest : public ::testing::Test, protected LibraryFixture {
 protected:
  static void SetUpTestSuite() { CoreApplication::start(); }
  static void TearDownTestSuite() { CoreApplication::stop(); }
  void SetUp() override { MainExecutor::install(executor); }
  void TearDown() override {
    for (const auto& session : model.sessions()) session->close();
    executor->drain();
    MainExecutor::install(nullptr);
  }

  // A session the model tracks as opened for the host, without connecting it.
  std::shared_ptr<TerminalSession> addSession(const UUID& hostID = UUID()) {
    auto session = std::make_shared<TerminalSession>("s", TerminalTheme::builtIns().front(), true);
    auto sessions = model.sessions();
    sessions.push_back(session);
    model.setSessions(sessions);
    model.hostIDs[session->id()] = hostID;
    return session;
  }

  std::vector<UUID> sessionIDs() const {
    std::vector<UUID> ids;
    for (const auto& s : model.sessions()) ids.push_back(s->id());
    return ids;
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  AppModel model{database, secrets, std::make_shared<LibSSH2Transport>(), nullptr};
};

TEST_F(AppModelSessionTest, ClosingPicksTheNextSelection) {
  struct Case {
    const char* name;
    int selected;
    int closed;
    int expected;
  };
  const std::vector<Case> cases{
      {"middle selected, the next takes over", 1, 1, 2},
      {"last selected, the one before", 2, 2, 1},
      {"another selected stays", 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model.setSessions({});
    std::vector<std::shared_ptr<TerminalSession>> made{addSession(), addSession(), addSession()};
    model.setSelectedSessionID(made[c.selected]->id());
    model.closeSession(made[c.closed]);
    EXPECT_EQ(model.sessions().size(), 2u);
    EXPECT_FALSE(model.hostIDs.contains(made[c.closed]->id()));
    EXPECT_EQ(model.selectedSessionID(), made[c.expected]->id());
  }
  model.setSessions({});
  const auto only = addSession();
  model.setSelectedSessionID(only->id());
  model.closeSession(only);
  EXPECT_EQ(model.selectedSessionID(), std::nullopt);
  EXPECT_EQ(model.selectedSession(), nullptr);
}

TEST_F(AppModelSessionTest, SelectedSessionFallsBackToTheLast) {
  const auto a = addSession();
  const auto b = addSession();
  EXPECT_EQ(model.selectedSession(), b);
  model.setSelectedSessionID(a->id());
  EXPECT_EQ(model.selectedSession(), a);
  model.setSelectedSessionID(UUID());
  EXPECT_EQ(model.selectedSession(), b);
}

TEST_F(AppModelSessionTest, ClosingTwiceChangesNothingMore) {
  const auto a = addSession();
  const auto b = addSession();
  model.setSelectedSessionID(a->id());
  model.closeSession(b);
  QSignalSpy sessionChanges(&model, &AppModel::sessionsChanged);
  QSignalSpy selectionChanges(&model, &AppModel::selectedSessionIDChanged);
  model.closeSession(b);
  EXPECT_EQ(sessionChanges.count(), 0);
  EXPECT_EQ(selectionChanges.count(), 0);
  EXPECT_EQ(sessionIDs(), std::vector<UUID>{a->id()});
  EXPECT_EQ(b->state().kind, TerminalSession::State::Case::ended);
  EXPECT_EQ(b->state().reason, std::nullopt);
}

TEST_F(AppModelSessionTest, ClosingAnswersEachPendingQuestionOnceWithItsRefusal) {
  const auto asking = addSession();
  const auto other = addSession();
  std::vector<std::string> resumed;
  model.ask(HostKeyPrompt{"web", 22, "ssh-ed25519", "SHA256:x", HostKeyPrompt::Unknown{}}, asking->id(),
            [&](PendingPrompt::Response r) {
              resumed.push_back(std::get<HostKeyUserChoice>(r) == HostKeyUserChoice::cancel ? "cancel" : "other");
            });
  model.ask(loginRequest("web"), asking->id(),
            [&](PendingPrompt::Response r) {
              resumed.push_back(std::get<std::optional<PasswordAnswer>>(r) ? "answer" : "none");
            });
  model.ask(loginRequest("db"), other->id(),
            [&](PendingPrompt::Response) { resumed.push_back("other session"); });
  model.closeSession(asking);
  model.closeSession(asking);
  EXPECT_EQ(resumed, (std::vector<std::string>{"cancel", "none"}));
  ASSERT_EQ(model.prompts().size(), 1u);
  EXPECT_EQ(model.prompts()[0].sessionID, other->id());
  // The question left is answered while what its answer writes to still exists.
  model.closeSession(other);
}

TEST_F(AppModelSessionTest, OpeningAnUnknownHostEndsTheSessionWithThePlannersSentence) {
  const UUID missing;
  const auto session = model.openHost(missing);
  EXPECT_EQ(model.sessions().size(), 1u);
  EXPECT_EQ(model.selectedSessionID(), session->id());
  EXPECT_EQ(model.hostIDForSession(*session), missing);
  EXPECT_EQ(session->title(), "");
  ASSERT_TRUE(pumpUntil(*executor, [&] { return session->state().kind == TerminalSession::State::Case::ended; }));
  std::string expected;
  try {
    ConnectionPlanner(database, secrets).target(missing);
  } catch (...) {
    expected = ErrorText::message(std::current_exception());
  }
  EXPECT_EQ(session->state().reason, expected);
  EXPECT_TRUE(model.sessionKinds().empty());
  EXPECT_TRUE(model.themeRefs.empty());
  EXPECT_TRUE(model.connectTasks.empty());
  EXPECT_EQ(model.connectionKind(*session), HostConnectionKind::ssh);
}

TEST_F(AppModelSessionTest, OpeningTheSameHostTwiceGivesTwoSessions) {
  const auto host = addHost("web", "127.0.0.1", "root", 9);
  const auto first = model.openHost(host.id);
  const auto second = model.openHost(host.id);
  EXPECT_NE(first->id(), second->id());
  EXPECT_EQ(model.hostIDs.at(first->id()), host.id);
  EXPECT_EQ(model.hostIDs.at(second->id()), host.id);
  EXPECT_EQ(model.connectTasks.size(), 2u);
  model.closeSession(first);
  model.closeSession(second);
  EXPECT_TRUE(model.connectTasks.empty());
}

// A pace whose clock moves on by `step` at every reading, so a turn's opens are counted, not timed.
HostOpeningPace steppedPace(std::chrono::milliseconds step, std::chrono::milliseconds budget) {
  auto readings = std::make_shared<int>(0);
  return {budget, [readings, step] { return std::chrono::steady_clock::time_point(step * (*readings)++); }};
}

TEST_F(AppModelSessionTest, OpeningSeveralHostsOpensThemInOrderAFewPerTurn) {
  std::vector<UUID> hosts;
  for (const auto* label : {"h0", "h1", "h2", "h3", "h4"}) hosts.push_back(addHost(label, "127.0.0.1", "root", 9).id);
  QSignalSpy sessionNotices(&model, &AppModel::sessionsChanged);
  // At every notice of a turn's opens: how many are open, and whether the opening goes on.
  std::vector<std::pair<std::size_t, bool>> turns;
  QObject::connect(&model, &AppModel::severalOpened,
                   [&] { turns.emplace_back(model.sessions().size(), model.isOpeningSeveral()); });

  // Each open reads 2 ms later: a 5 ms turn opens three, the next turn the last two.
  openHosts(model, hosts, steppedPace(std::chrono::milliseconds(2), std::chrono::milliseconds(5)));
  // The first slice opens before the call returns, the rest on later turns.
  ASSERT_EQ(model.sessions().size(), 3u);
  EXPECT_EQ(model.selectedSessionID(), model.sessions().back()->id());
  EXPECT_EQ(model.connectTasks.size(), 3u);
  EXPECT_EQ(sessionNotices.count(), 3);
  EXPECT_TRUE(model.isOpeningSeveral());
  // The views hear of a slice's opens on a turn of their own.
  EXPECT_TRUE(turns.empty());

  executor->drain();
  EXPECT_FALSE(model.isOpeningSeveral());
  // Two turns of opens, then the end of the opening a turn later.
  EXPECT_EQ(turns, (std::vector<std::pair<std::size_t, bool>>{{3, true}, {5, true}, {5, false}}));
  ASSERT_EQ(model.sessions().size(), hosts.size());
  // Each session's connection is planned on a worker and goes on here.
  ASSERT_TRUE(pumpUntil(*executor, [&] { return model.sessionKinds().size() == hosts.size(); }));
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_EQ(model.hostIDs.at(model.sessions()[i]->id()), hosts[i]);
    EXPECT_EQ(model.sessions()[i]->title(), "h" + std::to_string(i));
    EXPECT_EQ(model.connectionKind(*model.sessions()[i]), HostConnectionKind::ssh);
  }
  EXPECT_EQ(model.selectedSessionID(), model.sessions().back()->id());
  for (const auto& session : AppModel::Sessions(model.sessions())) model.closeSession(session);
  EXPECT_TRUE(model.connectTasks.empty());
}

TEST_F(AppModelSessionTest, OpeningSeveralHostsOpensAtLeastOnePerTurnAndOneHostAsOpenHostDoes) {
  const auto id = addHost("web", "127.0.0.1", "root", 9).id;
  QSignalSpy notices(&model, &AppModel::severalOpened);
  // A clock far past the budget at every reading still opens one host per turn.
  openHosts(model, {id, id}, steppedPace(std::chrono::milliseconds(50), std::chrono::milliseconds(5)));
  EXPECT_EQ(model.sessions().size(), 1u);
  executor->drain();
  EXPECT_EQ(model.sessions().size(), 2u);
  EXPECT_EQ(notices.count(), 3);

  openHosts(model, {id});
  EXPECT_EQ(model.sessions().size(), 3u);
  EXPECT_FALSE(model.isOpeningSeveral());
  EXPECT_EQ(model.selectedSessionID(), model.sessions().back()->id());
  executor->drain();
  EXPECT_EQ(notices.count(), 3);
}

TEST_F(AppModelSessionTest, HostsLeftToOpenAreDroppedWithTheModel) {
  std::vector<UUID> hosts(3, addHost("web", "127.0.0.1", "root", 9).id);
  {
    AppModel other{database, secrets, std::make_shared<LibSSH2Transport>(), nullptr};
    openHosts(other, hosts, steppedPace(std::chrono::milliseconds(50), std::chrono::milliseconds(5)));
    EXPECT_EQ(other.sessions().size(), 1u);
    for (const auto& session : AppModel::Sessions(other.sessions())) other.closeSession(session);
  }
  executor->drain();
  EXPECT_TRUE(model.sessions().empty());
}

TEST_F(AppModelSessionTest, ReconnectTakesTheTabPositionWithANewID) {
  const auto host = addHost("web", "127.0.0.1", "root", 9);
  const auto a = addSession(host.id);
  const auto b = addSession(host.id);
  const auto c = addSession(host.id);
  model.setSelectedSessionID(b->id());
  std::vector<std::pair<UUID, UUID>> replaced;
  model.services.replacePane = [&](const UUID& from, const UUID& to) { replaced.emplace_back(from, to); };
  model.reconnectSession(b);
  ASSERT_EQ(model.sessions().size(), 3u);
  const auto renewed = model.sessions()[1];
  EXPECT_NE(renewed->id(), b->id());
  EXPECT_EQ(model.sessions()[0], a);
  EXPECT_EQ(model.sessions()[2], c);
  EXPECT_EQ(model.selectedSessionID(), renewed->id());
  EXPECT_EQ(model.hostIDs.at(renewed->id()), host.id);
  EXPECT_FALSE(model.hostIDs.contains(b->id()));
  EXPECT_EQ(replaced, (std::vector<std::pair<UUID, UUID>>{{b->id(), renewed->id()}}));
  EXPECT_TRUE(model.connectTasks.contains(renewed->id()));

  const auto stranger = std::make_shared<TerminalSession>("x", TerminalTheme::builtIns().front(), true);
  model.reconnectSession(stranger);
  EXPECT_EQ(model.sessions().size(), 3u);
}

TEST_F(AppModelSessionTest, QuestionOfAConnectingSessionSelectsIt) {
  const auto asking = addSession();
  const auto other = addSession();
  model.setSelectedSessionID(other->id());
  std::optional<UUID> selectedWhenQueued;
  QObject::connect(&model, &AppModel::promptsChanged, [&] { selectedWhenQueued = model.selectedSessionID(); });
  model.ask(AgentUseRequest{"web", "key", "ssh"}, asking->id(), [](PendingPrompt::Response) {});
  EXPECT_EQ(selectedWhenQueued, asking->id());
}

TEST_F(AppModelSessionTest, QuickConnectPasswordQuestionNeverOffersSaving) {
  const UUID temporaryHost;
  model.quickConnectTargets[temporaryHost] = QuickConnectTarget{"ann", "192.0.2.7", 22};
  const auto quick = addSession(temporaryHost);
  const auto saved = addSession(UUID());
  EXPECT_TRUE(model.isQuickConnectSession(quick->id()));
  EXPECT_FALSE(model.isQuickConnectSession(saved->id()));
  EXPECT_FALSE(model.isQuickConnectSession(UUID()));

  for (const auto& session : {quick, saved}) {
    ModelPrompter prompter(model, session->id());
    auto request = loginRequest("web");
    request.canSave = true;
    std::optional<PasswordAnswer> answer;
    std::thread asker([&] { answer = prompter.password(request, {}); });
    while (model.prompts().empty()) executor->waitAndRunOne(std::chrono::milliseconds(50));
    const auto shown = model.prompts().front();
    EXPECT_EQ(std::get<PasswordRequest>(shown.request).canSave, session == saved);
    model.answerPrompt(shown, std::optional<PasswordAnswer>(PasswordAnswer{SecretBytes("pw"), false}));
    asker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->secret.text(), "pw");
  }
}

TEST_F(AppModelSessionTest, AnAnswerOfAnotherKindIsTheRequirementsRefusal) {
  const auto session = addSession();
  ModelPrompter prompter(model, session->id());
  HostKeyUserChoice choice = HostKeyUserChoice::trust;
  std::thread asker(
      [&] { choice = prompter.hostKey({"web", 22, "ssh-ed25519", "SHA256:x", HostKeyPrompt::Unknown{}}, {}); });
  while (model.prompts().empty()) executor->waitAndRunOne(std::chrono::milliseconds(50));
  model.answerPrompt(model.prompts().front(), std::optional<PasswordAnswer>());
  asker.join();
  EXPECT_EQ(choice, HostKeyUserChoice::cancel);
}

}  // namespace
}  // namespace cvl
