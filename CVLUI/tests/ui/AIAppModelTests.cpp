#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QToolBar>
#include <cstdlib>

#include "CVLCore/Remote/ServerOS.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Secrets/SecretStoreError.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/History/SecretRedactor.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Assistant/AICommandSupport.h"
#include "CVLUI/Assistant/AICommandView.h"
#include "CVLUI/tests/support/WaitForDone.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Lock/AppLock.h"

namespace cvl {
namespace {

// A secret store whose writes and removals fail, as a locked keyring's do.
class RefusingSecretStore final : public SecretStore {
 public:
  void write(ByteView, std::string_view, SecretOptions) override {
    throw std::runtime_error("keyring locked");
  }
  std::optional<SecretBytes> read(std::string_view) override { return std::nullopt; }
  void remove(std::string_view) override { throw std::runtime_error("keyring locked"); }
};

struct AIAppModelTest : ::testing::Test {
  explicit AIAppModelTest(std::shared_ptr<SecretStore> store = std::make_shared<InMemorySecretStore>())
      : secrets(std::move(store)), model(AppDatabase::inMemoryDatabase(), secrets, nullptr, nullptr) {
    QtMainExecutor::install();
  }
  ~AIAppModelTest() override {
    model.setSessions({});
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  std::shared_ptr<TerminalSession> addSession() {
    auto session = std::make_shared<TerminalSession>("Host", TerminalTheme::clearDark(), false);
    auto sessions = model.sessions();
    sessions.push_back(session);
    model.setSessions(sessions);
    return session;
  }

  // The key operations run off the main thread; these wait for their completions.
  std::optional<std::string> loadKey() {
    auto key = std::make_shared<std::optional<std::string>>();
    testing::waitForDone([&](auto done) {
      ai.loadAIKey([key, done](std::optional<std::string> loaded) {
        *key = std::move(loaded);
        done(true);
      });
    });
    return *key;
  }
  bool saveKey(const std::string& typed) {
    return testing::waitForDone([&](auto done) { ai.saveAIKey(typed, std::move(done)); });
  }
  std::exception_ptr deleteKey() {
    auto error = std::make_shared<std::exception_ptr>();
    EXPECT_TRUE(testing::waitForDone([&](auto done) {
      ai.deleteAIKey([error, done](std::exception_ptr failure) {
        *error = failure;
        done(true);
      });
    }));
    return *error;
  }
  void runAI(AICommandRun& run) {
    ai.runAI(run);
    testing::waitForDone([&](auto done) {
      if (run.phase().kind != AICommandRun::Phase::Case::streaming) return done(true);
      QObject::connect(&run, &AICommandRun::phaseChanged, &run, [&run, done] {
        if (run.phase().kind != AICommandRun::Phase::Case::streaming) done(true);
      });
    });
  }

  std::shared_ptr<SecretStore> secrets;
  AppModel model;
  AICommandController controller{std::make_shared<InMemoryStore>(),
                                 [](AIProviderID) -> std::shared_ptr<AIProvider> {
                                   ADD_FAILURE() << "no provider may be made";
                                   return nullptr;
                                 }};
  AppModelAI ai{model, controller};
};

TEST_F(AIAppModelTest, OpensOnlyWhenOnConsentedAndConnected) {
  const std::string off = "AI commands are off. Turn them on in Settings \u2192 AI Commands.";
  controller.update([](AISettings& settings) { settings.enabled = true; });
  ai.askAI();
  EXPECT_EQ(model.lastError(), off);

  controller.turnOn();
  const auto session = addSession();
  model.setSelectedSessionID(session->id());
  model.setLastError(std::nullopt);
  ai.askAI();
  EXPECT_EQ(model.lastError(), "Open a connected session first.") << "the session is still connecting";
  EXPECT_EQ(controller.promptSessionID(), std::nullopt);
}

TEST_F(AIAppModelTest, KnowsTheSessionsSystemAndShell) {
  const auto session = addSession();
  EXPECT_EQ(ai.aiInput(*session), AppModelAI::SessionInput{});

  SSHHost plain;
  SSHHost odd;
  odd.osHint = "plan9ish";
  SSHHost ubuntu;
  ubuntu.osHint = "ubuntu";
  Library library;
  library.hosts = {plain, odd, ubuntu};
  model.setLibrary(library);
  model.hostIDs[session->id()] = plain.id;
  EXPECT_EQ(ai.aiInput(*session), AppModelAI::SessionInput{});
  model.hostIDs[session->id()] = odd.id;
  EXPECT_EQ(ai.aiInput(*session).serverOS, std::string(displayName(ServerOS::linux)));
  model.hostIDs[session->id()] = ubuntu.id;
  EXPECT_EQ(ai.aiInput(*session),
            (AppModelAI::SessionInput{std::string(displayName(ServerOS::ubuntu)), std::nullopt}));

  model.setSessionKinds({{session->id(), HostConnectionKind::local}});
  const std::string saved = std::getenv("SHELL") ? std::getenv("SHELL") : "";
  setenv("SHELL", "/bin/zsh", 1);
  EXPECT_EQ(ai.aiInput(*session), (AppModelAI::SessionInput{"Linux", "zsh"}));
  unsetenv("SHELL");
  EXPECT_EQ(ai.aiInput(*session), (AppModelAI::SessionInput{"Linux", std::nullopt}));
  if (!saved.empty()) setenv("SHELL", saved.c_str(), 1);
}

TEST_F(AIAppModelTest, NewRunsStartFromTheSettingsAndReadTheLiveSession) {
  controller.update([](AISettings& settings) { settings.attachLineCount = 80; });
  auto session = addSession();
  auto run = ai.makeAIRun(session);
  EXPECT_EQ(run->attachLineCount(), 80);
  EXPECT_EQ(run->phase(), AICommandRun::Phase::editing());
  run->setPrompt("x");
  run->setAttachTerminal(true);
  model.setSessions({});
  session.reset();
  EXPECT_EQ(run->builtRequest().request.terminalContext, std::nullopt) << "the session is gone";
}

// The attached lines are the lines the host wrote, however the terminal wrapped them: a secret
// that crosses the right margin goes as redacted as on a row of its own.
TEST_F(AIAppModelTest, SecretsTheTerminalWrappedAreRedactedWhole) {
  const std::vector<std::string> lines{
      "echo ghp_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8",
      "found AKIAIOSFODNN7EXAMPLE in the config",
      "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
      "$ mysql -u root -pS3cr3tPass shop",
      "$ git clone https://deploy:S3cr3tPass@git.example.com/repo.git",
  };
  constexpr int columns = 16;
  const auto session = addSession();
  session->engine().resize(24, columns);
  const auto run = ai.makeAIRun(session);
  run->setPrompt("why did it fail");
  run->setAttachTerminal(true);
  for (const auto& line : lines) {
    // Every column of the margin falls on every part of the line once.
    for (int shift = 0; shift < columns; ++shift) {
      const std::string shown = std::string(static_cast<std::size_t>(shift), '.') + " " + line;
      const auto alone = SecretRedactor::redact(shown);
      ASSERT_GT(alone.redactions, 0u) << shown;
      session->engine().feed(bytesFromString("\r\n" + shown));
      const auto built = run->builtRequest();
      const auto context = built.request.terminalContext.value_or("");
      EXPECT_EQ(context.substr(context.rfind('\n') + 1), alone.text) << shown;
      EXPECT_EQ(AIRequestBuilder::userMessage(built.request).find("S3cr3t"), std::string::npos) << shown;
    }
  }
}

TEST_F(AIAppModelTest, SendingWithoutConsentOrKeyFailsWithoutAProvider) {
  auto run = ai.makeAIRun(addSession());
  run->setPrompt("list files");
  runAI(*run);
  EXPECT_EQ(run->phase(), AICommandRun::Phase::failed(AIError::missingKey()));
  controller.turnOn();
  run->editRequest();
  runAI(*run);
  EXPECT_EQ(run->phase(), AICommandRun::Phase::failed(AIError::missingKey()));
}

TEST_F(AIAppModelTest, StoresTheTrimmedKeyAndSavesTheSettingsRowAgain) {
  const auto before = model.settings();
  EXPECT_TRUE(saveKey("  sk-ant-key-123\n"));
  EXPECT_EQ(loadKey(), "sk-ant-key-123");
  EXPECT_NE(model.settings(), before) << "the settings row is saved again with a new version";
  EXPECT_EQ(model.lastError(), std::nullopt);

  EXPECT_FALSE(saveKey("sk ant"));
  EXPECT_EQ(model.lastError(), "This does not look like an API key. Paste the whole key, without spaces.");
  EXPECT_FALSE(saveKey(" \n\t"));
  EXPECT_EQ(model.lastError(), "Add your API key in Settings \u2192 AI Commands.");
  EXPECT_EQ(loadKey(), "sk-ant-key-123") << "a refused key leaves the stored one";

  EXPECT_EQ(deleteKey(), nullptr);
  EXPECT_EQ(loadKey(), std::nullopt);
  EXPECT_EQ(deleteKey(), nullptr);
  secrets->write(ByteView(), AISecretReference::reference, {});
  EXPECT_EQ(loadKey(), std::nullopt) << "an empty item is no key";
}

TEST_F(AIAppModelTest, InsertsNothingEmptyOrIntoASessionNotConnected) {
  auto session = addSession();
  EXPECT_FALSE(ai.insertAICommand("\n\r\n", *session));
  EXPECT_FALSE(ai.insertAICommand("ls", *session));
  EXPECT_EQ(model.selectedSessionID(), std::nullopt);
}

struct AIAppModelRefusingStoreTest : AIAppModelTest {
  AIAppModelRefusingStoreTest() : AIAppModelTest(std::make_shared<RefusingSecretStore>()) {}
};

TEST_F(AIAppModelRefusingStoreTest, ReportsAKeyThatCannotBeStored) {
  controller.testKey(std::nullopt);
  EXPECT_FALSE(saveKey("sk-ant-key-123"));
  ASSERT_TRUE(model.lastError());
  EXPECT_NE(model.lastError()->find("keyring locked"), std::string::npos);
  EXPECT_EQ(controller.keyTest(), AICommandController::KeyTestState::idle());
  EXPECT_NE(deleteKey(), nullptr);
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

TEST_F(AIAppModelTest, SupportShowsTheButtonAndOneSheetThatLockingWithdrawsWithoutForgetting) {
  AICommandSupport support(model, ai);
  const auto session = addSession();
  model.setSelectedSessionID(session->id());
  session->start(std::make_shared<MockShell>());
  EXPECT_FALSE(AICommandSupport::showsToolbarButton(model, controller)) << "the assistant is off";
  controller.turnOn();
  ASSERT_TRUE(AICommandSupport::showsToolbarButton(model, controller));
  QToolBar toolbar;
  auto* button = support.addToolbarButton(toolbar);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Ask AI for a Command\u2026");
  EXPECT_EQ(button->toolTip(), "Ask AI for a Command\u2026 (Ctrl+Alt+Shift+I)");

  ai.askAI();
  ASSERT_NE(support.sheet(), nullptr);
  EXPECT_TRUE(support.sheet()->isVisible());
  AppSettings settings;
  settings.appLockEnabled = true;
  model.lock().apply(settings);
  model.lock().lockNow();
  ASSERT_TRUE(model.lock().isLocked());
  EXPECT_EQ(support.sheet(), nullptr) << "the lock takes the sheet off screen";
  EXPECT_EQ(controller.promptSessionID(), session->id()) << "and leaves the prompt session alone";
  EXPECT_EQ(AICommandSupport::presentedTarget(model, controller), nullptr);
}

TEST_F(AIAppModelTest, SupportSheetClosesWithItsSessionAndItsOwnCloseForgetsIt) {
  AICommandSupport support(model, ai);
  controller.turnOn();
  const auto session = addSession();
  model.setSelectedSessionID(session->id());
  session->start(std::make_shared<MockShell>());
  ai.askAI();
  ASSERT_NE(support.sheet(), nullptr);
  support.sheet()->close();
  EXPECT_EQ(controller.promptSessionID(), std::nullopt);
  ai.askAI();
  ASSERT_NE(support.sheet(), nullptr);
  session->end();
  EXPECT_EQ(support.sheet(), nullptr) << "an ended session has no sheet";
}

}  // namespace
}  // namespace cvl
