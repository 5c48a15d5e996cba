#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CVLUIModel/Assistant/AudioEngine.h"
#include "CVLUIModel/Assistant/SpeechRecognizer.h"

namespace cvl {

// Whether speech recognition and the microphone may be used. Answers to a request may come on
// any thread.
class DictationPermissions {
 public:
  enum class SpeechStatus { notDetermined, denied, restricted, authorized };
  enum class RecordPermission { undetermined, denied, granted };

  virtual ~DictationPermissions() = default;
  virtual SpeechStatus speechAuthorizationStatus() const = 0;
  virtual void requestSpeechAuthorization(std::function<void(SpeechStatus)> answer) = 0;
  virtual RecordPermission recordPermission() const = 0;
  virtual void requestRecordPermission(std::function<void(bool granted)> answer) = 0;

  // A desktop session: recognition runs on the device and the audio server lets the session's
  // own programs record, so both are granted. In a sandbox the audio server asks the desktop's
  // portal itself; its refusal ends the start as a denied microphone.
  static std::shared_ptr<DictationPermissions> desktop();
};

// What dictation runs on; the defaults are the desktop's.
struct SpeechDictationPlatform {
  std::shared_ptr<DictationPermissions> permissions = DictationPermissions::desktop();
  std::filesystem::path modelRoot = SpeechModel::defaultRoot();
  // The audio server as libpulse names one; none means the desktop's.
  std::optional<std::string> audioServer;
};

// Speaking the assistant's request instead of typing it: the microphone streamed into an
// on-device recogniser, every recognised text handed to a callback. Main thread only.
class SpeechDictation : public QObject {
  Q_OBJECT

 public:
  struct Problem {
    enum class Case { audio, speechDenied, speechRestricted, microphoneDenied, unavailable };
    Case kind = Case::unavailable;
    std::string text;  // for `audio`; for `unavailable` the locale asked for
    std::string message() const;
    bool operator==(const Problem&) const = default;
  };

  struct State {
    enum class Case { failed, idle, listening };
    Case kind = Case::idle;
    std::optional<Problem> problem;  // for `failed`
    static State failed(Problem problem) { return {Case::failed, std::move(problem)}; }
    static State idle() { return {}; }
    static State listening() { return {Case::listening, std::nullopt}; }
    bool operator==(const State&) const = default;
  };

  using Platform = SpeechDictationPlatform;

  explicit SpeechDictation(Platform platform = {}, QObject* parent = nullptr);
  ~SpeechDictation() override;

  // "Romanian (ro-RO)" for a locale identifier.
  static std::string languageName(const std::string& identifier);
  // Whether a speech model is installed for the locale (empty: the system's).
  static bool canDictate(const std::string& identifier,
                         const std::filesystem::path& modelRoot = SpeechModel::defaultRoot());

  const State& state() const { return state_; }
  const std::string& transcript() const { return transcript_; }
  bool onDevice() const { return onDevice_; }
  bool isListening() const { return state_.kind == State::Case::listening; }

  // Asks the permissions, then starts listening; the outcome shows in state(). `onText` receives
  // every recognised text, partial ones included, on the main thread. A stop() before the start
  // has settled cancels it.
  void start(const std::optional<std::string>& locale, std::function<void(const std::string&)> onText);
  void stop();

 signals:
  void stateChanged();
  void transcriptChanged();
  void onDeviceChanged();

 private:
  using Continuation = std::function<void(bool)>;
  void speechAuthorization(Continuation next);
  void microphonePermission(Continuation next);
  // Runs `job` on the main thread for this start, unless the dictation is gone or a later
  // start or a stop came in between.
  std::function<void(std::function<void()>)> forThisStart();
  void startListening(const std::optional<std::string>& locale,
                      std::function<void(const std::string&)> onText);
  void audioStarted(const AudioEngine::Outcome& outcome,
                    const std::shared_ptr<SpeechRecognitionRequest>& request,
                    const SpeechRecognizer& recognizer,
                    const std::function<void(const std::string&)>& onText);
  void recognized(const std::optional<SpeechRecognizer::Result>& result, bool error,
                  const std::function<void(const std::string&)>& onText);
  void setState(State state);
  void setTranscript(std::string transcript);
  void setOnDevice(bool onDevice);

  Platform platform_;
  State state_;
  std::string transcript_;
  bool onDevice_ = false;
  std::shared_ptr<AudioEngine> pendingEngine_;  // started, not yet reported
  std::shared_ptr<AudioEngine> engine_;
  std::shared_ptr<SpeechRecognitionRequest> request_;
  std::shared_ptr<SpeechRecognitionTask> task_;
  // Work posted from other threads holds this weakly and checks the start it belongs to.
  std::shared_ptr<SpeechDictation*> self_;
  std::uint64_t currentStart_ = 0;
};

}  // namespace cvl
