#include <gtest/gtest.h>

#include <memory>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLCore/Remote/ServerOS.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/TerminalPreferences.h"
#include "CVLTestSupport/Main/CoreApplication.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/SnippetDelivery.h"
#include "CVLUIModel/Connection/HostRunJob.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// A connection whose probe command prints a fixed answer.
class AnsweringSession final : public SSHSession {
 public:
  explicit AnsweringSession(std::string answer) : answer_(std::move(answer)) {}
  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override { return nullptr; }
  SSHCommandResult execute(const std::string&) override {
    return {Bytes(answer_.begin(), answer_.end()), 0};
  }
  void close() override {}

 private:
  std::string answer_;
};

class AppModelServicesTest : public ::testing::Test, protected LibraryFixture {
 protected:
  static void SetUpTestSuite() { CoreApplication::start(); }
  static void TearDownTestSuite() { CoreApplication::stop(); }
  void SetUp() override { MainExecutor::install(executor); }
  void TearDown() override {
    executor->drain();
    MainExecutor::install(nullptr);
  }

  std::shared_ptr<TerminalSession> connectedSession(const std::shared_ptr<MockShell>& shell) {
    auto session = std::make_shared<TerminalSession>("s", TerminalTheme::builtIns().front(), true);
    session->start(shell);
    return session;
  }

  bool pumpUntil(const std::function<bool()>& condition) { return testing::pumpUntil(*executor, condition); }

  static std::string written(const MockShell& shell) {
    std::string text;
    for (const auto& block : shell.writes()) text.append(block.begin(), block.end());
    return text;
  }

  Snippet addSnippet(const std::string& name, const std::string& script) {
    Snippet snippet;
    snippet.name = name;
    snippet.script = script;
    return database.saveRecord(std::move(snippet), Date::clock::now());
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<FixedAuthenticator> owner =
      std::make_shared<FixedAuthenticator>(true, DeviceAuthResult::success());
  AppModel model{database, secrets, std::make_shared<LibSSH2Transport>(), owner};
};

TEST_F(AppModelServicesTest, StartupInputIsTheExportLineThenTheSnippet) {
  auto host = addHost("web", "127.0.0.1", "root", 9);
  EXPECT_EQ(model.startupInput(host.id), std::nullopt);
  host.environment = {{"NAME", "O'Brien"}, {"LANG", "en_US.UTF-8"}, {"BAD", "a\tb"}};
  host.startupSnippetID = addSnippet("start", "cd /srv\nls {{name}}\n").id;
  save(host);
  EXPECT_EQ(model.startupInput(host.id), " export LANG='en_US.UTF-8' NAME='O'\\''Brien'\rcd /srv\rls {{name}}\r");

  remove(*database.fetchRecord<Snippet>(*host.startupSnippetID));
  EXPECT_EQ(model.startupInput(host.id), " export LANG='en_US.UTF-8' NAME='O'\\''Brien'\r");
  host.environment.clear();
  host.startupSnippetID = addSnippet("blank", " \n\t\n").id;
  save(host);
  EXPECT_EQ(model.startupInput(host.id), std::nullopt);
  EXPECT_EQ(model.startupInput(UUID()), std::nullopt);
}

TEST_F(AppModelServicesTest, SnippetDeliveryTypesRunTextOnlyIntoConnectedSessions) {
  struct Case {
    const char* text;
    const char* sent;
  };
  const std::vector<Case> cases{
      {"uptime", "uptime\r"}, {"cd /tmp\nls -l\n", "cd /tmp\rls -l\r"}, {"a\r\nb\r\n", "a\rb\r"},
      {"a\rb", "a\rb\r"},     {"", "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto shell = std::make_shared<MockShell>();
    auto session = connectedSession(shell);
    int inputs = 0;
    session->onUserInput = [&] { ++inputs; };
    deliver(SnippetDelivery::run, c.text, *session);
    EXPECT_EQ(inputs, 1);
    EXPECT_TRUE(pumpUntil([&] { return written(*shell) == c.sent; })) << written(*shell);
    session->close();
  }
  auto idle = std::make_shared<TerminalSession>("s", TerminalTheme::builtIns().front(), true);
  int inputs = 0;
  idle->onUserInput = [&] { ++inputs; };
  deliver(SnippetDelivery::run, "ls", *idle);
  deliver(SnippetDelivery::paste, "ls", *idle);
  idle->end();
  deliver(SnippetDelivery::run, "ls", *idle);
  EXPECT_EQ(inputs, 0);
}

TEST_F(AppModelServicesTest, ProbeReadsAtMost64KiB) {
  const std::string head = "ID=debian\n#" + std::string(AppModel::maxProbeOutputBytes, 'x');
  AnsweringSession cut(head.substr(0, AppModel::maxProbeOutputBytes) + "\nID=fedora\n");
  EXPECT_EQ(AppModel::probeOutcome(cut), ServerOS::debian);
  AnsweringSession whole("ID=debian\nID=fedora\n");
  EXPECT_EQ(AppModel::probeOutcome(whole), ServerOS::fedora);
  AnsweringSession invalid("ID=\xff" "alpine\n");
  EXPECT_NO_THROW(AppModel::probeOutcome(invalid));
  AnsweringSession empty("");
  EXPECT_EQ(AppModel::probeOutcome(empty), std::nullopt);
}

TEST_F(AppModelServicesTest, DetectedSystemIsWrittenOnlyWhenItChanges) {
  auto host = addHost("web", "127.0.0.1", "root", 9);
  model.recordDetectedOS(ServerOS::debian, host.id);
  const auto first = *database.fetchRecord<SSHHost>(host.id);
  EXPECT_EQ(first.osHint, "debian");
  model.recordDetectedOS(ServerOS::debian, host.id);
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id)->version, first.version);
  model.recordDetectedOS(ServerOS::alpine, host.id);
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id)->osHint, "alpine");

  remove(host);
  model.recordDetectedOS(ServerOS::fedora, host.id);
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id, true)->osHint, "alpine");
  EXPECT_NO_THROW(model.recordDetectedOS(ServerOS::fedora, UUID()));
}

TEST_F(AppModelServicesTest, PrivateKeyIsCopiedOnlyAfterTheOwnerConfirms) {
  std::vector<std::pair<std::string, AppModel::ClipboardKind>> copies;
  model.clipboardCopy = [&](const std::string& text, AppModel::ClipboardKind kind) { copies.emplace_back(text, kind); };
  const auto key = addKey("deploy", "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n");
  model.copyPrivateKey(key);
  ASSERT_TRUE(pumpUntil([&] { return !copies.empty(); }));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].first, "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n");
  EXPECT_EQ(copies[0].second, AppModel::ClipboardKind::secret);
  EXPECT_EQ(owner->asked, 1);

  model.copyPublic("ssh-ed25519 AAAA");
  EXPECT_EQ(copies.back(), std::make_pair(std::string("ssh-ed25519 AAAA"), AppModel::ClipboardKind::publicData));

  auto missing = key;
  missing.privateKeySecretRef = "no-such-secret";
  auto notText = key;
  const std::uint8_t bytes[] = {0xff, 0xfe};
  notText.privateKeySecretRef = "not-text";
  secrets->write(ByteView(bytes, 2), notText.privateKeySecretRef, {});
  for (const auto& broken : {missing, notText}) {
    model.setLastError(std::nullopt);
    model.copyPrivateKey(broken);
    ASSERT_TRUE(pumpUntil([&] { return model.lastError().has_value(); }));
    EXPECT_EQ(model.lastError(), "The private key \"deploy\" is missing. Import it again in Keys.");
  }
  EXPECT_EQ(copies.size(), 2u);
}

TEST_F(AppModelServicesTest, PrivateKeyStaysWithoutTheOwnersYes) {
  struct Case {
    const char* name;
    bool canAuthenticate;
    DeviceAuthResult result;
    std::optional<std::string> said;  // only a refusal is said, never the owner's own Cancel
  };
  const std::vector<Case> cases{
      {"cancelled", true, DeviceAuthResult::cancelled(), std::nullopt},
      {"failed", true, DeviceAuthResult::failed("no"), "no"},
      {"unavailable", true, DeviceAuthResult::unavailable(), std::nullopt},
      {"no owner authentication and nobody to ask", false, DeviceAuthResult::success(), std::nullopt},
  };
  const auto key = addKey("deploy", "secret");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel guarded{database, secrets, nullptr, std::make_shared<FixedAuthenticator>(c.canAuthenticate, c.result)};
    int copies = 0;
    guarded.clipboardCopy = [&](const std::string&, AppModel::ClipboardKind) { ++copies; };
    guarded.copyPrivateKey(key);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(guarded.lastError(), c.said);
  }
  // Without owner authentication the explicit confirmation decides.
  AppModel confirming{database, secrets, nullptr, std::make_shared<FixedAuthenticator>(false, DeviceAuthResult{})};
  std::string reason;
  confirming.askConfirmation = [&](const std::string& text, std::function<void(bool)> answer) {
    reason = text;
    answer(true);
  };
  int copies = 0;
  confirming.clipboardCopy = [&](const std::string&, AppModel::ClipboardKind) { ++copies; };
  confirming.copyPrivateKey(key);
  EXPECT_EQ(reason, "Copy the private key \"deploy\"");
  ASSERT_TRUE(pumpUntil([&] { return copies > 0; }));
  EXPECT_EQ(copies, 1);
}

TEST_F(AppModelServicesTest, HostRunTakesLibraryHostsInTheGivenOrder) {
  auto a = addHost("a", "127.0.0.1", "root", 9);
  auto b = addHost("b", "127.0.0.1", "root", 9);
  Library library;
  library.hosts = {a, b};
  model.setLibrary(library);
  auto job = model.startHostRun("true", {b.id, UUID(), a.id, b.id});
  ASSERT_EQ(job->entries().size(), 2u);
  EXPECT_EQ(job->entries()[0].hostID, b.id);
  EXPECT_EQ(job->entries()[1].hostID, a.id);
  EXPECT_TRUE(model.backgroundJobIDs.contains(job->id()));
  model.cancelHostRun(*job);
  while (job->isRunning()) executor->waitAndRunOne(std::chrono::milliseconds(50));
  executor->drain();
  EXPECT_FALSE(model.backgroundJobIDs.contains(job->id()));

  auto empty = model.startHostRun("true", {});
  while (empty->isRunning()) executor->waitAndRunOne(std::chrono::milliseconds(50));
  executor->drain();
  EXPECT_TRUE(model.backgroundJobIDs.empty());
}

TEST_F(AppModelServicesTest, InstallingAMalformedKeyStartsNothing) {
  auto key = addKey("k", "secret", "not a key line");
  const auto host = addHost("web", "127.0.0.1", "root", 9);
  EXPECT_THROW(model.installKey(key, host.id), AuthorizedKeysInstall::Error);
  EXPECT_TRUE(model.backgroundJobIDs.empty());
}

TEST_F(AppModelServicesTest, SuggestionsSkipTemplatesAndHistoryOfQuickConnect) {
  TemporaryDirectory folder;
  CommandHistoryStore store(folder / "history.json",
                            [](std::chrono::milliseconds, std::function<void()>) { return [] {}; });
  const auto host = addHost("web", "127.0.0.1", "root", 9);
  Library library;
  library.snippets = {addSnippet("to one", "deploy-to {{target}}"), addSnippet("to all", "deploy-all")};
  model.setLibrary(library);
  store.record("deploy-now --fast", host.id, Date::clock::now());

  const auto commands = [](const std::vector<CommandSuggestion>& suggestions) {
    std::vector<std::string> result;
    for (const auto& s : suggestions) result.push_back(s.command);
    return result;
  };
  const auto saved = commands(model.suggestionCandidates("deploy", host.id, store));
  EXPECT_EQ(saved, (std::vector<std::string>{"deploy-now --fast", "deploy-all"}));
  EXPECT_LE(model.suggestionCandidates("s", host.id, store).size(), 5u);

  const auto previous = TerminalPreferences::current();
  TerminalPreferences::current().historyEnabled = false;
  EXPECT_EQ(commands(model.suggestionCandidates("deploy", host.id, store)), std::vector<std::string>{"deploy-all"});
  TerminalPreferences::current() = previous;

  const UUID temporaryHost;
  model.quickConnectTargets[temporaryHost] = QuickConnectTarget{"ann", "192.0.2.7", 22};
  auto quick = std::make_shared<TerminalSession>("q", TerminalTheme::builtIns().front(), true);
  model.setSessions({quick});
  model.hostIDs[quick->id()] = temporaryHost;
  model.recordEnteredCommand("whoami", *quick, store);
  EXPECT_TRUE(store.history(temporaryHost).empty());
  EXPECT_EQ(model.historyHostID(*quick), std::nullopt);

  model.clearCommandHistory(store);
  EXPECT_TRUE(store.history(host.id).empty());
  model.setSessions({});
}

}  // namespace
}  // namespace cvl
