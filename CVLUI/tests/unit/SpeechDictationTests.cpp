/*
 * Takes SpeechDictation through its permission questions, its choice of language and a cancelled
 * start, with no user and no microphone. A scripted permission object answers from threads of its
 * own, and the manual main executor moves only when a test pumps or drains it. The audio address
 * leads nowhere, so a start that gets past permissions and model ends in the no-microphone
 * failure, which the tests read as proof that the earlier steps succeeded.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <atomic>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/Assistant/SpeechDictation.h"

namespace cvl {
namespace {

using Speech = DictationPermissions::SpeechStatus;
using Record = DictationPermissions::RecordPermission;
using Problem = SpeechDictation::Problem;

// Permissions as a test sets them. Questions are answered from another thread, as the desktop's
// would be, once the test lets them.
class ScriptedPermissions final : public DictationPermissions {
 public:
  ScriptedPermissions(Speech speech, Record record, Speech speechAnswer, bool recordAnswer)
      : speech_(speech), record_(record), speechAnswer_(speechAnswer), recordAnswer_(recordAnswer) {}
  // The threads use this object, and destroying a std::thread that was not joined ends the
  // process.
  ~ScriptedPermissions() override { join(); }

  Speech speechAuthorizationStatus() const override { return speech_; }
  void requestSpeechAuthorization(std::function<void(Speech)> answer) override {
    // Logged when the question is put, not when it is answered, so a question still held counts
    // too.
    asked.push_back("speech");
    held_ = [this, answer = std::move(answer)] {
      // The status changes before the answer is delivered, so code that reads the status again
      // from inside the callback sees the new value.
      speech_ = speechAnswer_;
      answer(speechAnswer_);
    };
    if (!holding) release();
  }
  Record recordPermission() const override { return record_; }
  void requestRecordPermission(std::function<void(bool)> answer) override {
    asked.push_back("microphone");
    held_ = [this, answer = std::move(answer)] {
      record_ = recordAnswer_ ? Record::granted : Record::denied;
      answer(recordAnswer_);
    };
    if (!holding) release();
  }

  // The held question is moved into its thread, so call this once for each question. With holding
  // off, the request methods call it themselves.
  void release() { answering_.emplace_back(std::move(held_)); }
  void join() {
    // Joining comes before clearing, since the vector would otherwise destroy running threads.
    // After join() every released answer has been delivered.
    for (auto& thread : answering_) thread.join();
    answering_.clear();
  }
  void setSpeech(Speech speech) { speech_ = speech; }

  std::vector<std::string> asked;
  // While true, a question waits until the test calls release().
  bool holding = false;

 private:
  // Atomic because an answering thread writes these while other threads may read them.
  std::atomic<Speech> speech_;
  std::atomic<Record> record_;
  Speech speechAnswer_;
  bool recordAnswer_;
  // There is room for one question: a second one asked before release() replaces the first.
  std::function<void()> held_;
  std::vector<std::thread> answering_;
};

struct SpeechDictationTest : ::testing::Test {
  // Installed before a test makes its dictation, so that main-thread work lands in the executor
  // the test drives.
  SpeechDictationTest() { MainExecutor::install(executor); }
  ~SpeechDictationTest() override {
    // The default locale belongs to the whole process, so a value left by one test would change
    // the language chosen in the next.
    QLocale::setDefault(QLocale::c());
    MainExecutor::install(nullptr);
  }

  // Nothing listens at this address, so the audio step finds no microphone.
  SpeechDictation::Platform platform(std::shared_ptr<DictationPermissions> permissions) const {
    // Models are looked up in the machine's default root, so the cases that expect the
    // no-microphone failure need an English model installed there.
    return {std::move(permissions), SpeechModel::defaultRoot(), "unix:" + (nowhere / "native").string()};
  }
  // Waits for the state to leave idle. After a first failure the state is no longer idle and this
  // returns at once, so it suits only the first start of a dictation.
  bool settled(const SpeechDictation& dictation) {
    return testing::pumpUntil(*executor,
                              [&] { return dictation.state().kind != SpeechDictation::State::Case::idle; });
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  TemporaryDirectory nowhere;
};

const SpeechDictation::State kNoMicrophone =
    SpeechDictation::State::failed({Problem::Case::audio, "No microphone is available."});

TEST_F(SpeechDictationTest, AsksForSpeechFirstAndStopsAtTheFirstRefusal) {
  struct Case {
    Speech speech;
    Record record;
    Speech speechAnswer;
    bool recordAnswer;
    SpeechDictation::State expected;
    std::vector<std::string> asked;
  };
  const auto failed = [](Problem::Case kind) { return SpeechDictation::State::failed({kind, {}}); };
  // A question is put only while its status is undetermined. Rows that start out denied or
  // restricted fail with nothing asked, although the scripted answer would have granted it. The
  // first two rows stop after the speech question, so the microphone question is not reached. The
  // last row passes both and fails only at the audio step.
  const std::vector<Case> cases{
      {Speech::notDetermined,
       Record::undetermined,
       Speech::denied,
       true,
       failed(Problem::Case::speechDenied),
       {"speech"}},
      {Speech::notDetermined,
       Record::granted,
       Speech::restricted,
       true,
       failed(Problem::Case::speechRestricted),
       {"speech"}},
      {Speech::denied, Record::granted, Speech::authorized, true, failed(Problem::Case::speechDenied), {}},
      {Speech::restricted,
       Record::granted,
       Speech::authorized,
       true,
       failed(Problem::Case::speechRestricted),
       {}},
      {Speech::notDetermined,
       Record::undetermined,
       Speech::authorized,
       false,
       failed(Problem::Case::microphoneDenied),
       {"speech", "microphone"}},
      {Speech::authorized,
       Record::denied,
       Speech::authorized,
       true,
       failed(Problem::Case::microphoneDenied),
       {}},
      {Speech::notDetermined,
       Record::undetermined,
       Speech::authorized,
       true,
       kNoMicrophone,
       {"speech", "microphone"}},
  };
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto permissions =
        std::make_shared<ScriptedPermissions>(c.speech, c.record, c.speechAnswer, c.recordAnswer);
    SpeechDictation dictation(platform(permissions));
    dictation.start("en-US", [](const std::string&) {});
    ASSERT_TRUE(settled(dictation)) << i;
    EXPECT_EQ(dictation.state(), c.expected) << i;
    EXPECT_EQ(permissions->asked, c.asked) << i;
  }
  EXPECT_EQ(kNoMicrophone.problem->message(), "Dictation could not start: No microphone is available.");
}

TEST_F(SpeechDictationTest, FallsBackToTheDefaultLanguageAndElseIsUnavailable) {
  struct Case {
    // An absent and an empty locale both mean the default language.
    std::optional<std::string> locale;
    QLocale defaultLocale;
    SpeechDictation::State expected;  // reaching the microphone means a model was found
    bool onDevice;
  };
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale romanian(QLocale::Romanian, QLocale::Romania);
  // The failure names the language that was wanted: the caller's own spelling, "ro-RO", if one was
  // given, otherwise Qt's name of the default locale, "ro_RO" with an underscore.
  const auto unavailable = [](std::string asked) {
    return SpeechDictation::State::failed({Problem::Case::unavailable, std::move(asked)});
  };
  // The C and POSIX locales of a minimal system dictate in English.
  for (const auto& c : std::vector<Case>{{"en-US", romanian, kNoMicrophone, true},
                                         {"ro-RO", english, kNoMicrophone, true},
                                         {std::nullopt, english, kNoMicrophone, true},
                                         {"", english, kNoMicrophone, true},
                                         {std::nullopt, QLocale::c(), kNoMicrophone, true},
                                         {"ro-RO", QLocale::c(), kNoMicrophone, true},
                                         {"POSIX", romanian, kNoMicrophone, true},
                                         {"ro-RO", romanian, unavailable("ro-RO"), false},
                                         {std::nullopt, romanian, unavailable("ro_RO"), false}}) {
    // The default has to be set before the start, which falls back to it when the asked language
    // has no model. "ro-RO" thus succeeds with an English default and fails with a Romanian one.
    QLocale::setDefault(c.defaultLocale);
    SpeechDictation dictation(platform(DictationPermissions::desktop()));
    dictation.start(c.locale, [](const std::string&) {});
    ASSERT_TRUE(settled(dictation));
    EXPECT_EQ(dictation.state(), c.expected)
        << c.locale.value_or("none") << " " << c.defaultLocale.name().toStdString();
    EXPECT_EQ(dictation.onDevice(), c.onDevice);
  }
}

TEST(SpeechDictationProblem, SaysWhatWasAskedForAndWhatGrantsItHere) {
  // The problem carries only the locale tag; message() turns it into a language name and keeps the
  // tag in brackets.
  EXPECT_EQ(
      Problem({Problem::Case::unavailable, "ro-RO"}).message(),
      "Speech recognition is not available for Romanian (ro-RO) on this computer: no speech model for it is "
      "installed. Choose another dictation language in Settings \u2192 AI Commands.");
  for (const auto kind : {Problem::Case::speechDenied, Problem::Case::microphoneDenied}) {
    const auto text = Problem({kind, {}}).message();
    // These are names from the macOS settings, where a user of this desktop could not go.
    EXPECT_EQ(text.find("System Settings"), std::string::npos) << text;
    EXPECT_EQ(text.find("Privacy & Security"), std::string::npos) << text;
  }
  EXPECT_NE(Problem({Problem::Case::microphoneDenied, {}}).message().find("audio server"), std::string::npos);
}

TEST_F(SpeechDictationTest, APendingStartKeepsThePreviousStateAndAStopCancelsIt) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto permissions =
      std::make_shared<ScriptedPermissions>(Speech::denied, Record::granted, Speech::authorized, true);
  SpeechDictation dictation(platform(permissions));
  dictation.start("en-US", [](const std::string&) {});
  ASSERT_TRUE(settled(dictation));
  const auto refused = dictation.state();
  ASSERT_EQ(refused, SpeechDictation::State::failed({Problem::Case::speechDenied, {}}));

  int changes = 0;
  // Connected after the first refusal, so the counter sees only what the later calls change.
  QObject::connect(&dictation, &SpeechDictation::stateChanged, [&] { ++changes; });
  dictation.stop();
  EXPECT_EQ(changes, 0) << "stopping a failed dictation changes nothing";

  // Asked again, the user has not answered yet: the refusal stays on screen.
  permissions->setSpeech(Speech::notDetermined);
  permissions->holding = true;
  dictation.start("en-US", [](const std::string&) {});
  // drain() is used here because the state is already a failure and settled() would return without
  // running anything.
  executor->drain();
  EXPECT_EQ(dictation.state(), refused);
  ASSERT_EQ(permissions->asked, std::vector<std::string>{"speech"});
  // Stopped before the answer: the late answer starts nothing.
  dictation.stop();
  permissions->release();
  // The order matters: join() makes sure the answer has been delivered before the executor is
  // drained. Draining earlier could miss the answer, and the checks below would pass without
  // having tested it. The answer is a grant, so a start that was still alive would go on to the
  // audio step and change the state.
  permissions->join();
  executor->drain();
  EXPECT_EQ(dictation.state(), refused);
  EXPECT_EQ(permissions->asked, std::vector<std::string>{"speech"}) << "the microphone is not asked for";
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace cvl
