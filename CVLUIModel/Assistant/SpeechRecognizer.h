#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/Task.h"

namespace cvl {

// The files of one installed PocketSphinx model: `<root>/<tag>/` holding the acoustic model
// folder, a language model and a pronunciation dictionary (Debian's layout for "en-us").
struct SpeechModel {
  std::string tag;  // lower-case "language-region"
  std::filesystem::path acousticModel;
  std::filesystem::path languageModel;
  std::filesystem::path dictionary;

  static std::filesystem::path defaultRoot() { return "/usr/share/pocketsphinx/model"; }
  // The model for a locale identifier ("en-US", "en_US.UTF-8"; a bare language takes the first
  // model of that language; "C" and "POSIX" are US English), or none when no complete model is
  // installed for it.
  static std::optional<SpeechModel> forLocale(const std::string& identifier,
                                              const std::filesystem::path& root = defaultRoot());
};

// Audio for a recognition: 16 kHz mono signed 16-bit samples, appended from any thread as they
// come and read by the recognition task.
class SpeechRecognitionRequest {
 public:
  static constexpr int sampleRate = 16000;

  void appendAudio(std::span<const std::int16_t> samples);
  void endAudio();

  // Blocks until samples come (true, `into` replaced by them) or the audio ended or a stop was
  // requested (false).
  bool next(std::vector<std::int16_t>& into, std::stop_token stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::vector<std::int16_t>> buffers_;
  bool ended_ = false;
};

// A running recognition; finishing it stops it without another result.
class SpeechRecognitionTask {
 public:
  explicit SpeechRecognitionTask(Task task) : task_(std::move(task)) {}
  void finish() const { task_.cancel(); }

 private:
  Task task_;
};

// Streaming recognition on the device with PocketSphinx.
class SpeechRecognizer {
 public:
  struct Result {
    std::string text;
    bool isFinal = false;
    bool operator==(const Result&) const = default;
  };
  // Called on the recognition's thread with each changed partial hypothesis, then once with the
  // final one (when the speaker paused or the audio ended), or with no result and error true when
  // the model could not be loaded.
  using ResultHandler = std::function<void(std::optional<Result> result, bool error)>;

  explicit SpeechRecognizer(SpeechModel model) : model_(std::move(model)) {}

  const SpeechModel& model() const { return model_; }
  // Whether the model's files are still there.
  bool isAvailable() const;
  static bool supportsOnDeviceRecognition() { return true; }
  // The recogniser's library when it is not installed; opens it on the first call.
  static std::optional<std::string> missingLibrary();

  std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                         ResultHandler handler) const;

 private:
  SpeechModel model_;
};

}  // namespace cvl
