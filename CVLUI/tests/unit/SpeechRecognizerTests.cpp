/*
 * Runs the recogniser on a recorded utterance and checks how a model is found in a small made-up
 * directory tree. In the recognition tests, samples go into a request while a handler collects the
 * results under a lock and fulfils a promise at the final result or error; the test waits for that
 * promise before it reads them. Those tests are skipped when the recording or the English model is
 * not installed, and the lookup test needs neither.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/Assistant/SpeechRecognizer.h"

namespace cvl {
namespace {

const std::filesystem::path kRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

std::vector<std::int16_t> recording() {
  std::ifstream in(kRecording, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Two bytes make one sample, so an odd last byte is dropped: 2001 bytes give 1000 samples. An
  // unreadable file gives an empty list.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  // Copies the bytes as they are, so the samples are read in the byte order of the machine.
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Collects what a recognition hands back, up to its final result or error.
struct Results {
  // Guards received and error, which the handler fills; a test takes the lock again after wait()
  // to read them.
  std::mutex mutex;
  std::vector<SpeechRecognizer::Result> received;
  bool error = false;
  std::promise<void> ended;

  SpeechRecognizer::ResultHandler handler() {
    // The handler keeps a pointer to this object, so it must outlive the recognition. Both tests
    // declare it before the task, which is therefore destroyed first.
    return [this](std::optional<SpeechRecognizer::Result> result, bool failed) {
      const std::lock_guard lock(mutex);
      if (result) received.push_back(*result);
      error = error || failed;
      // A promise can be fulfilled only once and throws the second time, so the recognition has to
      // end exactly once, with a final result or with an error.
      if (failed || (result && result->isFinal)) ended.set_value();
    };
  }
  // Call it once per object, since a promise hands out its future only once. The limit turns a
  // recognition that does not end into a failure instead of a hang.
  void wait() { ASSERT_EQ(ended.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready); }
};

struct SpeechRecognizerTest : ::testing::Test {
  void SetUp() override {
    // Skipping here keeps the test bodies from running, and they depend on that: they dereference
    // the English model without checking it.
    if (!std::filesystem::exists(kRecording) || !SpeechModel::forLocale("en-US"))
      GTEST_SKIP() << missingPackage("pocketsphinx-en-us pocketsphinx-testdata",
                                     "the model or the recording is missing");
  }
};

TEST_F(SpeechRecognizerTest, StreamsPartialResultsAndEndsWithTheSpokenWords) {
  const SpeechRecognizer recognizer(*SpeechModel::forLocale("en-US"));
  ASSERT_TRUE(recognizer.isAvailable());
  auto request = std::make_shared<SpeechRecognitionRequest>();
  Results results;
  const auto task = recognizer.recognitionTask(request, results.handler());
  // Fed as a microphone would, in buffers of 1024 frames, without ending the audio: the pause
  // after the words ends the recognition.
  const auto samples = recording();
  // The last buffer is shorter when the length is not a multiple of 1024: 2500 samples go in as
  // 1024, 1024 and 452.
  for (std::size_t at = 0; at < samples.size(); at += 1024)
    request->appendAudio(std::span(samples).subspan(at, std::min<std::size_t>(1024, samples.size() - at)));
  results.wait();

  const std::lock_guard lock(results.mutex);
  EXPECT_FALSE(results.error);
  // Two partial results and the final one are the least with which the loop below compares a pair.
  ASSERT_GE(results.received.size(), 3u);
  EXPECT_EQ(results.received.back(), (SpeechRecognizer::Result{"go forward ten meters", true}));
  for (std::size_t i = 0; i + 1 < results.received.size(); ++i) {
    EXPECT_FALSE(results.received[i].isFinal);
    EXPECT_FALSE(results.received[i].text.empty());
    if (i > 0) {
      EXPECT_NE(results.received[i].text, results.received[i - 1].text) << "only changes are reported";
    }
  }
  // rfind with position 0 looks only at the start of the text, which makes this a prefix check.
  EXPECT_EQ(results.received.front().text.rfind("go", 0), 0u);
}

TEST_F(SpeechRecognizerTest, EndingTheAudioGivesTheFinalHypothesis) {
  const SpeechRecognizer recognizer(*SpeechModel::forLocale("en-US"));
  auto request = std::make_shared<SpeechRecognitionRequest>();
  Results results;
  const auto task = recognizer.recognitionTask(request, results.handler());
  // Cut off while the speaker is still talking.
  const auto samples = recording();
  request->appendAudio(std::span(samples).first(samples.size() / 2));
  // No pause follows the cut, so this call is what brings the final result. Only the first words
  // are checked afterwards, because the cut falls inside the phrase.
  request->endAudio();
  results.wait();

  const std::lock_guard lock(results.mutex);
  ASSERT_FALSE(results.received.empty());
  EXPECT_TRUE(results.received.back().isFinal);
  EXPECT_EQ(results.received.back().text.rfind("go forward", 0), 0u) << results.received.back().text;
}

TEST(SpeechModel, FindsTheModelOfALocale) {
  const TemporaryDirectory root;
  // The contents do not matter here, only the names. The English directory has a second language
  // model for phones, the German one uses other names and endings, and the French one lacks a
  // dictionary.
  for (const auto* file :
       {"en-us/en-us/mdef", "en-us/en-us.lm.bin", "en-us/en-us-phone.lm.bin", "en-us/cmudict-en-us.dict",
        "de-de/acoustic/mdef", "de-de/de.lm", "de-de/de.dic", "fr-fr/fr/mdef", "fr-fr/fr.lm.bin"}) {
    root.writeFile(file, "x");
  }
  struct Case {
    std::string identifier;
    std::optional<std::string> tag;
  };
  // Case, underscores, encodings and modifiers are evened out, so "en_US.UTF-8" and "de_DE@euro"
  // find their directories. A bare "en" may take en-us, but "en-GB" names another region and gets
  // nothing. A path such as "../en-us" is not followed.
  for (const auto& [identifier, tag] : std::vector<Case>{{"en-US", "en-us"},
                                                         {"en_US.UTF-8", "en-us"},
                                                         {"en", "en-us"},
                                                         {"de_DE@euro", "de-de"},
                                                         {"en-GB", std::nullopt},
                                                         {"fr-FR", std::nullopt},  // no dictionary
                                                         {"ro-RO", std::nullopt},
                                                         {"", std::nullopt},
                                                         {"../en-us", std::nullopt}}) {
    const auto model = SpeechModel::forLocale(identifier, root.path());
    EXPECT_EQ(model ? std::optional(model->tag) : std::nullopt, tag) << identifier;
  }
  const auto english = *SpeechModel::forLocale("en-US", root.path());
  EXPECT_EQ(english.acousticModel, root / "en-us/en-us");
  // The general model has to win over en-us-phone.lm.bin, which has the same ending.
  EXPECT_EQ(english.languageModel, root / "en-us/en-us.lm.bin");
  EXPECT_EQ(english.dictionary, root / "en-us/cmudict-en-us.dict");
  const auto german = *SpeechModel::forLocale("de-DE", root.path());
  EXPECT_EQ(german.languageModel, root / "de-de/de.lm");
}

}  // namespace
}  // namespace cvl
