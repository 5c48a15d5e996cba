/*
 * Drives SpeechDictation against a test PulseAudio server that plays a recording, and checks the
 * states it reports, its transcript and the texts its callback receives. Main-thread work goes to
 * a ManualExecutor, so the tests wait by pumping that executor until a condition holds. The usual
 * order is to start a dictation, wait until it leaves idle, play the recording and wait until it
 * no longer listens. The checks on library loading also depend on what the process has opened
 * before.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cstdlib>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTestSupport/Peers/PulseAudioServer.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/Assistant/SpeechDictation.h"

namespace cvl {
namespace {

using Case = SpeechDictation::State::Case;
const std::filesystem::path kRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

struct SpeechDictationIntegration : ::testing::Test {
  // The executor member is initialised before this body runs, so it already exists when it is
  // installed.
  SpeechDictationIntegration() { MainExecutor::install(executor); }
  // The dictation and the server are locals of the test body, so they are gone by the time the
  // main executor is removed here.
  ~SpeechDictationIntegration() override { MainExecutor::install(nullptr); }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies can count
    // on the server, the model and the recording being present.
    if (!PulseAudioServer::available())
      GTEST_SKIP() << missingPackage("pulseaudio", "pulseaudio is not installed");
    if (!std::filesystem::exists(kRecording) || !SpeechModel::forLocale("en-US"))
      GTEST_SKIP() << missingPackage("pocketsphinx-en-us pocketsphinx-testdata",
                                     "the model or the recording is missing");
  }

  // Points the dictation at the test's own audio server and leaves the rest of the platform at its
  // defaults.
  static SpeechDictation::Platform platform(const PulseAudioServer& server) {
    SpeechDictation::Platform platform;
    platform.audioServer = server.address();
    return platform;
  }
  // The qualified name is needed to reach the free function; unqualified, it would find this
  // member itself.
  bool pumpUntil(const std::function<bool()>& condition) { return testing::pumpUntil(*executor, condition); }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
};

// The recogniser's and the audio server's libraries are opened by the first dictation, not at start.
TEST_F(SpeechDictationIntegration, DictatesFromTheMicrophoneUntilTheSpeakerPauses) {
  // Holds only while nothing in the process has opened the libraries, so this test has to come
  // before any other dictation or run in a process of its own.
  EXPECT_FALSE(isLibraryLoaded("libpocketsphinx.so.3"));
  EXPECT_FALSE(isLibraryLoaded("libpulse.so.0"));
  // Declared before the dictation and therefore destroyed after it, so the server outlives its
  // client.
  const PulseAudioServer server;
  SpeechDictation dictation(platform(server));
  std::vector<std::string> texts;
  dictation.start("en-US", [&](const std::string& text) {
    EXPECT_TRUE(isMainThread());
    texts.push_back(text);
  });
  // Waits for any state but idle, so a start that fails ends the wait and shows its message in the
  // next check.
  ASSERT_TRUE(pumpUntil([&] { return dictation.state().kind != Case::idle; }));
  // The streamed message is evaluated only when the assertion fails, so the problem is not
  // dereferenced while the dictation is listening.
  ASSERT_EQ(dictation.state().kind, Case::listening) << dictation.state().problem->message();
  EXPECT_TRUE(dictation.onDevice());

  // Played only once the dictation listens; started earlier, the first words could be lost.
  server.play(kRecording);
  ASSERT_TRUE(pumpUntil([&] { return !dictation.isListening(); }));
  EXPECT_EQ(dictation.state(), SpeechDictation::State::idle()) << "the final result ends the dictation";
  EXPECT_EQ(dictation.transcript(), "go forward ten meters");
  ASSERT_GE(texts.size(), 2u) << "partial results come before the final one";
  EXPECT_EQ(texts.back(), "go forward ten meters");
  // With position 0, rfind can match only at the start, which makes this a prefix test: "go
  // forward" gives 0, "forward" gives npos.
  EXPECT_EQ(texts.front().rfind("go", 0), 0u);
  EXPECT_TRUE(isLibraryLoaded("libpocketsphinx.so.3"));
  EXPECT_TRUE(isLibraryLoaded("libpulse.so.0"));
}

TEST_F(SpeechDictationIntegration, StoppingKeepsWhatWasRecognisedAndAStartBeginsAfresh) {
  const PulseAudioServer server;
  SpeechDictation dictation(platform(server));
  std::vector<std::string> first;
  dictation.start("en-US", [&](const std::string& text) { first.push_back(text); });
  ASSERT_TRUE(pumpUntil([&] { return dictation.isListening(); }));
  server.play(kRecording);
  ASSERT_TRUE(pumpUntil([&] { return !first.empty(); }));
  dictation.stop();
  EXPECT_EQ(dictation.state(), SpeechDictation::State::idle());
  // How much was recognised before the stop varies from run to run, so the transcript is compared
  // with the last text delivered, not with a fixed sentence.
  EXPECT_EQ(dictation.transcript(), first.back());
  // A copy, because the first callback keeps appending to the original: a late delivery would make
  // the two differ in the last check.
  const auto stoppedAt = first;

  // The microphone is free for the next dictation, which starts with an empty transcript.
  std::vector<std::string> second;
  dictation.start("en-US", [&](const std::string& text) { second.push_back(text); });
  // Nothing has been pumped since the start, so the old transcript has to be cleared within start
  // itself.
  EXPECT_EQ(dictation.transcript(), "");
  ASSERT_TRUE(pumpUntil([&] { return dictation.isListening(); }));
  server.play(kRecording);
  ASSERT_TRUE(pumpUntil([&] { return !dictation.isListening(); }));
  EXPECT_EQ(dictation.transcript(), "go forward ten meters");
  // Calling back() on an empty vector is undefined, so the test ends here if no text came.
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), "go forward ten meters");
  EXPECT_EQ(first, stoppedAt) << "nothing of the stopped dictation arrives after its stop";
}

TEST_F(SpeechDictationIntegration, TheCLocaleOfAMinimalSystemDictatesInEnglish) {
  // Read before anything in this process asks for the locale.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
  ::setenv("LANG", "C.UTF-8", 1);
  // Guards the premise of the test: had Qt already read another locale in this process, the
  // changes to the environment above would come too late.
  ASSERT_EQ(QLocale().name(), "C");
  const PulseAudioServer server;
  SpeechDictation dictation(platform(server));
  // No locale is passed, so the dictation has to settle on a language itself.
  dictation.start(std::nullopt, [](const std::string&) {});
  ASSERT_TRUE(pumpUntil([&] { return dictation.state().kind != Case::idle; }));
  ASSERT_EQ(dictation.state().kind, Case::listening) << dictation.state().problem->message();
  server.play(kRecording);
  ASSERT_TRUE(pumpUntil([&] { return !dictation.isListening(); }));
  EXPECT_EQ(dictation.transcript(), "go forward ten meters");
}

TEST_F(SpeechDictationIntegration, AServerWithOnlyAnOutputHasNoMicrophone) {
  const PulseAudioServer server(PulseAudioServer::Setup::outputOnly);
  SpeechDictation dictation(platform(server));
  dictation.start("en-US", [](const std::string&) {});
  ASSERT_TRUE(pumpUntil([&] { return dictation.state().kind != Case::idle; }));
  ASSERT_EQ(dictation.state().kind, Case::failed);
  EXPECT_EQ(dictation.state().problem->message(), "Dictation could not start: No microphone is available.");
}

// A library that is not installed (here: the loader pointed at a file that does not exist) is
// named in the dictation's problem. Each case runs in a process of its own, which loads nothing
// before it.
struct MissingDictationLibrary {
  const char* variable;
  const char* message;
};

// Inherits the skips in SetUp, so these cases also need the real packages, although each then
// hides one library.
class SpeechDictationMissingLibrary : public SpeechDictationIntegration,
                                      public ::testing::WithParamInterface<MissingDictationLibrary> {};

// The variable is set before the dictation starts because starting is what opens the libraries; a
// path set later would not be seen.
TEST_P(SpeechDictationMissingLibrary, NamesTheLibraryInTheProblem) {
  ::setenv(GetParam().variable, "/nonexistent/library.so", 1);
  const PulseAudioServer server;
  SpeechDictation dictation(platform(server));
  dictation.start("en-US", [](const std::string&) {});
  ASSERT_TRUE(pumpUntil([&] { return dictation.state().kind != Case::idle; }));
  ::unsetenv(GetParam().variable);
  ASSERT_EQ(dictation.state().kind, Case::failed);
  EXPECT_EQ(dictation.state().problem->message(), GetParam().message);
}

// Yields two tests, numbered in the order of the values: /0 hides the recogniser's library and /1
// the audio server's.
INSTANTIATE_TEST_SUITE_P(
    Libraries, SpeechDictationMissingLibrary,
    ::testing::Values(
        MissingDictationLibrary{
            "CVL_LIBRARY_LIBPOCKETSPHINX",
            "Dictation could not start: Speech recognition needs libpocketsphinx.so.3, which is "
            "not installed."},
        MissingDictationLibrary{
            "CVL_LIBRARY_LIBPULSE",
            "Dictation could not start: Recording needs libpulse.so.0, which is not installed."}));

}  // namespace
}  // namespace cvl
