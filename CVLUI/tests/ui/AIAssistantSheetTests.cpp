/*
 * Takes the command sheet from a typed or dictated request to text written into a terminal
 * session. The request goes from the prompt field through the run to a fake endpoint, the streamed
 * JSON comes back as a proposal, and inserting it writes the command to a mock shell that records
 * what it gets. A test sets the endpoint's reply first, then opens the sheet, then asks. Replies
 * and writes arrive through the event loop, so the tests wait for a phase or for written text
 * before they check the outcome.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTestSupport/Peers/PulseAudioServer.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Assistant/AICommandView.h"
#include "CVLUI/tests/ui/AIAssistantWorld.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AppModelAI.h"

namespace cvl {
namespace {

using aitest::AIFakeEndpoint;
using aitest::endTurn;
using aitest::streamChunks;
using aitest::textDelta;

struct AIAssistantSheet : ::testing::Test {
  AIAssistantSheet() {
    session->start(shell);
    model.setSessions({session});
    // Waits for the shell's first output, so the session has recent text before a sheet is opened
    // on it. GoogleTest's ASSERT macros cannot be used in a constructor, hence EXPECT.
    EXPECT_TRUE(
        spinUntil([this] { return session->recentOutputText().find("notes.txt") != std::string::npos; }));
    controller.turnOn();
    // Returns once the save has reported back, so a request made right after finds the key.
    EXPECT_TRUE(aitest::saveKey(ai, "sk-test-0123456789"));
  }
  ~AIAssistantSheet() override {
    // The view goes before the session it shows. The model's list and this fixture then drop their
    // references, and queued events run while the executor is still installed.
    view.reset();
    model.setSessions({});
    session.reset();
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  // Sends the JSON in two deltas cut after ten characters, so the receiver has to join them:
  // {"command" arrives first and the rest starts at the colon. The text must have at least ten
  // characters, or substr throws. The handler stays until replaced, so it answers later requests
  // too.
  void answer(const std::string& json) {
    endpoint.setHandler([json](const auto&, std::size_t, httplib::Response& res) {
      streamChunks(res, {textDelta(json.substr(0, 10)), textDelta(json.substr(10)), endTurn()});
    });
  }
  // Each call makes a new run for the session. The default platform is enough for tests that do
  // not dictate.
  void open(SpeechDictation::Platform dictation = {}) {
    view = std::make_unique<AICommandView>(ai, session, ai.makeAIRun(session), nullptr, std::move(dictation));
    view->show();
  }
  // Works while the action button reads Generate; on an unchanged proposal the same button would
  // insert. A run that fails never reaches done, so the wait then ends as a test failure.
  void ask(const QString& request) {
    view->promptField()->setPlainText(request);
    view->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return view->run().phase().kind == AICommandRun::Phase::Case::done; }));
  }
  // Joins everything written since the session started, so tests note its length beforehand and
  // look only at what follows.
  std::string written() const {
    std::string all;
    for (const auto& block : shell->writes()) all += std::string(block.begin(), block.end());
    return all;
  }
  void saveScreenshot(const QString& name) { EXPECT_TRUE(aitest::saveScreenshot(*view, name)); }
  QPushButton* shownButton(const QString& text) const {
    // findChildren also returns hidden buttons, so visibility is checked before one is taken as
    // shown.
    for (auto* button : view->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible()) return button;
    }
    return nullptr;
  }
  // Clicks the shown button and waits until the endpoint has had `requests` requests and the
  // run has the phase.
  void retry(const QString& button, std::size_t requests, AICommandRun::Phase::Case phase) {
    auto* shown = shownButton(button);
    ASSERT_TRUE(shown) << button.toStdString();
    shown->click();
    // The count is the total so far, not the number of new requests. It is needed because the
    // phase may already match: after a finished answer, a retry expecting done would otherwise
    // pass before anything was sent.
    ASSERT_TRUE(spinUntil([&] {
      return endpoint.requests().size() == requests && view->run().phase().kind == phase;
    })) << "requests: "
        << endpoint.requests().size();
  }
  // Index 0 is the first request the endpoint received, and an index past the last one throws.
  std::string sentRequest(std::size_t index) const {
    return nlohmann::json::parse(endpoint.requests().at(index).body)["messages"][0]["content"];
  }

  // Sessions check the main thread from their first moment.
  struct MainThread {
    // Members are initialised in declaration order, so this runs before the session below is made.
    // A call in the fixture's constructor body would come too late.
    MainThread() { QtMainExecutor::install(); }
  } mainThread;
  AIFakeEndpoint endpoint{false};
  // The listing contains notes.txt, the text the constructor waits for.
  std::shared_ptr<MockShell> shell = std::make_shared<MockShell>("$ ls\nnotes.txt\n$ ");
  std::shared_ptr<TerminalSession> session =
      std::make_shared<TerminalSession>("web-1", TerminalTheme::clearDark(), false);
  AppModel model{AppDatabase::inMemoryDatabase(), std::make_shared<InMemorySecretStore>(), nullptr, nullptr};
  AICommandController controller{std::make_shared<InMemoryStore>(), aitest::endpointProviders(endpoint)};
  AppModelAI ai{model, controller};
  std::unique_ptr<AICommandView> view;
};

TEST_F(AIAssistantSheet, InsertsAProposedCommandWithoutRunningIt) {
  answer(R"({"command":"df -h","explanation":"Shows free disk space.","risk":"low"})");
  // Marks the prompt as open for this session, so that the check after the insertion can show it
  // was cleared.
  controller.setPromptSessionID(session->id());
  open();
  EXPECT_EQ(view->actionButton()->text(), "Generate");
  EXPECT_FALSE(view->actionButton()->isEnabled()) << "an empty request cannot be sent";
  ask("show disk usage");
  EXPECT_EQ(view->actionButton()->text(), "Insert");
  EXPECT_EQ(view->commandLabel()->text(), "df -h");
  EXPECT_FALSE(view->dangerLabel()->isVisible());
  // With no terminal output attached, the message holds just the request and the server's system.
  EXPECT_EQ(nlohmann::json::parse(endpoint.requests().at(0).body)["messages"][0]["content"],
            "Request: show disk usage\nServer OS: unknown\n");
  saveScreenshot("ai-sheet-proposed.png");

  // The button that generated the proposal now inserts it, and the length noted here separates the
  // insertion from earlier writes.
  const auto before = written();
  view->actionButton()->click();
  ASSERT_TRUE(spinUntil([&] { return written().find("df -h") != std::string::npos; }));
  const auto inserted = written().substr(before.size());
  // A carriage return or newline would make the shell run the line, so the command must arrive
  // without either.
  EXPECT_EQ(inserted.find('\r'), std::string::npos) << "nothing is run";
  EXPECT_EQ(inserted.find('\n'), std::string::npos) << "nothing is run";
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(controller.promptSessionID(), std::nullopt);
  EXPECT_EQ(model.selectedSessionID(), session->id());
}

TEST_F(AIAssistantSheet, ADangerousCommandCarriesTheWarningAndAsksFirst) {
  // The reply rates its own command as medium and says nothing of recursion, so the warning
  // checked below does not merely repeat the reply.
  answer(R"({"command":"rm -rf /var/cache/app","explanation":"Deletes the cache.","risk":"medium"})");
  open();
  view->run().setAttachTerminal(true);
  // Opens the preview of what would be sent, which has to include the attached terminal output.
  view->sentToggle()->click();
  EXPECT_NE(view->sentLabel()->text().indexOf("<terminal_output>"), -1);
  view->promptField()->setPlainText("clear the cache, my password=hunter2");
  // The password's value is already missing from the preview before anything is sent, and the
  // label counts one redaction.
  EXPECT_EQ(view->sentLabel()->text().indexOf("hunter2"), -1);
  EXPECT_TRUE(view->redactionLabel()->isVisible());
  EXPECT_TRUE(view->redactionLabel()->text().startsWith("1 "));
  ask("clear the cache, my password=hunter2");
  EXPECT_TRUE(view->dangerLabel()->isVisible());
  EXPECT_NE(view->dangerLabel()->text().indexOf("Dangerous command"), -1);
  EXPECT_NE(view->dangerLabel()->text().indexOf("Deletes files and folders recursively."), -1);
  saveScreenshot("ai-sheet-dangerous.png");

  const auto before = written();
  view->actionButton()->click();
  ASSERT_TRUE(view->isAskingToConfirm());
  EXPECT_TRUE(view->run().confirmingInsert());
  // Gives an insertion made too early the chance to reach the shell, so the comparison that
  // follows would catch it.
  QCoreApplication::processEvents();
  EXPECT_EQ(written(), before) << "nothing is inserted before the answer";
  auto* box = qobject_cast<QMessageBox*>(view->confirmationBox());
  ASSERT_TRUE(box);
  for (auto* button : box->buttons()) {
    if (button->text() == "Insert Anyway") button->click();
  }
  ASSERT_TRUE(spinUntil([&] { return written().find("rm -rf /var/cache/app") != std::string::npos; }));
  // Even a confirmed command is only inserted, and the user still has to press Return.
  EXPECT_EQ(written().substr(before.size()).find('\r'), std::string::npos);
  EXPECT_FALSE(view->isVisible());
}

// Try Again sends the request as it now reads, after an answer as after a failure; once the
// request is edited, the proposal made for the old one is no longer offered for insertion.
TEST_F(AIAssistantSheet, TryAgainSendsTheRequestAnew) {
  using Case = AICommandRun::Phase::Case;
  answer(R"({"command":"df -h","explanation":"Shows free disk space.","risk":"low"})");
  open();
  ask("show disk usage");
  ASSERT_EQ(view->actionButton()->text(), "Insert");
  // Only the text changes here; that alone turns Insert back into Generate.
  view->promptField()->setPlainText("show disk usage of /var");
  EXPECT_EQ(view->actionButton()->text(), "Generate");
  EXPECT_TRUE(view->actionButton()->isEnabled());
  const auto before = written();
  // Called directly because the button no longer offers insertion, so the run itself has to refuse
  // the outdated proposal.
  view->insert(true);
  EXPECT_EQ(written(), before) << "nothing made for the old request is inserted";
  ASSERT_NO_FATAL_FAILURE(retry("Try Again", 2, Case::done));
  EXPECT_EQ(sentRequest(1), "Request: show disk usage of /var\nServer OS: unknown\n");
  EXPECT_EQ(view->actionButton()->text(), "Insert");

  // The test providers make a single attempt, so an overloaded reply fails the run at once and
  // adds exactly one request, making three.
  endpoint.setHandler([](const auto&, std::size_t, httplib::Response& res) {
    res.status = 529;
    res.set_content(R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})",
                    "application/json");
  });
  ASSERT_NO_FATAL_FAILURE(retry("Try Again", 3, Case::failed));
  // Replaces the failing handler, so the fourth request gets a new proposal, which must take the
  // place of the first.
  answer(R"({"command":"du -sh /var","explanation":"Sums /var.","risk":"low"})");
  ASSERT_NO_FATAL_FAILURE(retry("Try Again", 4, Case::done));
  EXPECT_EQ(view->commandLabel()->text(), "du -sh /var");
}

TEST_F(AIAssistantSheet, ShowsFailuresAndTheDictationProblem) {
  endpoint.setHandler([](const auto&, std::size_t, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"type":"error","error":{"type":"authentication_error","message":"bad key"}})",
                    "application/json");
  });
  // No recogniser model is installed in this root.
  const TemporaryDirectory noModels;
  controller.update([](AISettings& settings) { settings.dictationLocale = "ro-RO"; });
  SpeechDictation::Platform dictation;
  // Pointing the lookup at an empty directory gives the same result whatever models the computer
  // has.
  dictation.modelRoot = noModels.path();
  open(dictation);
  view->promptField()->setPlainText("list files");
  view->actionButton()->click();
  ASSERT_TRUE(spinUntil([&] { return view->run().phase().kind == AICommandRun::Phase::Case::failed; }));
  EXPECT_EQ(view->run().phase().error, AIError::invalidKey());
  view->toggleDictation();
  // Waits for any state but idle, so a wrong one shows up in the next check instead of running out
  // the wait.
  ASSERT_TRUE(
      spinUntil([&] { return view->dictation().state().kind != SpeechDictation::State::Case::idle; }));
  EXPECT_EQ(view->dictation().state().kind, SpeechDictation::State::Case::failed);
  EXPECT_EQ(
      view->dictation().state().problem->message(),
      "Speech recognition is not available for Romanian (ro-RO) on this computer: no speech model for it "
      "is installed. Choose another dictation language in Settings \u2192 AI Commands.");
  // Neither the refused request nor the failed dictation may lose what was typed.
  EXPECT_EQ(view->run().prompt(), "list files");
  saveScreenshot("ai-sheet-failed.png");
}

TEST_F(AIAssistantSheet, DictationFromTheMicrophoneFillsTheRequest) {
  const std::filesystem::path recording = "/usr/share/pocketsphinx/test/data/goforward.raw";
  if (!PulseAudioServer::available() || !std::filesystem::exists(recording))
    GTEST_SKIP() << missingPackage("pulseaudio pocketsphinx-testdata",
                                   "pulseaudio and the test recording are needed");
  const PulseAudioServer server;
  controller.update([](AISettings& settings) { settings.dictationLocale = "en-US"; });
  SpeechDictation::Platform dictation;
  // Dictation records from the test's own audio server, where the recording is played, and not
  // from the computer's microphone.
  dictation.audioServer = server.address();
  open(dictation);
  view->promptField()->setPlainText("please");
  std::vector<std::string> prompts;
  // Records the prompt at each change, so partial results can be checked as well as the final
  // text.
  QObject::connect(&view->run(), &AICommandRun::promptChanged, [&] { prompts.push_back(view->run().prompt()); });

  view->toggleDictation();
  ASSERT_TRUE(spinUntil([&] { return view->dictation().isListening(); }, std::chrono::minutes(1)));
  EXPECT_EQ(view->dictateButton()->text(), "Stop Dictation");
  // Played only once the sheet is listening, or the first words could be missed.
  server.play(recording);
  // Nobody clicks Stop Dictation: listening has to end by itself after the phrase.
  ASSERT_TRUE(spinUntil([&] { return !view->dictation().isListening(); }, std::chrono::minutes(1)));
  EXPECT_EQ(view->run().prompt(), "please go forward ten meters");
  EXPECT_EQ(view->promptField()->toPlainText(), "please go forward ten meters");
  saveScreenshot("ai-sheet-dictated.png");
  EXPECT_EQ(view->dictateButton()->text(), "Dictate");
  // Two changes or more mean that text appeared while the phrase was still being recognised.
  ASSERT_GE(prompts.size(), 2u);
  // rfind from position 0 is a test for a prefix: the typed word stays in front of every partial
  // result.
  for (const auto& prompt : prompts) EXPECT_EQ(prompt.rfind("please go", 0), 0u) << "each text replaces the last";

  // Closing the sheet while listening stops the dictation and leaves the request as it was.
  view->toggleDictation();
  ASSERT_TRUE(spinUntil([&] { return view->dictation().isListening(); }, std::chrono::minutes(1)));
  view->close();
  // Checked without spinning the event loop, so close itself must have stopped the dictation.
  EXPECT_EQ(view->dictation().state(), SpeechDictation::State::idle());
  EXPECT_EQ(view->run().prompt(), "please go forward ten meters");
}

}  // namespace
}  // namespace cvl
