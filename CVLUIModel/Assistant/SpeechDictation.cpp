/*
 * Runs one dictation at a time as a chain of steps: start() asks for both permissions,
 * startListening() picks a model and starts the engine, audioStarted() attaches the recogniser,
 * and recognized() publishes each text until a final result or an error stops it. Answers from
 * other threads come back through forThisStart(), which ties them to the start that asked. start()
 * and stop() both advance currentStart_, so late answers from an earlier start are dropped.
 */
#include "CVLUIModel/Assistant/SpeechDictation.h"

#include <QLocale>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLUIModel/Assistant/AudioEngine.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// Both statuses are already settled, so start() goes through its permission steps without waiting
// and never needs the request methods here.
class DesktopPermissions final : public DictationPermissions {
 public:
  SpeechStatus speechAuthorizationStatus() const override { return SpeechStatus::authorized; }
  void requestSpeechAuthorization(std::function<void(SpeechStatus)> answer) override {
    answer(SpeechStatus::authorized);
  }
  RecordPermission recordPermission() const override { return RecordPermission::granted; }
  void requestRecordPermission(std::function<void(bool)> answer) override { answer(true); }
};

std::string currentLocale() { return QLocale().name().toStdString(); }

}  // namespace

std::string SpeechDictation::languageName(const std::string& identifier) {
  // Cuts the encoding and the modifier off a POSIX locale name: "ro_RO.UTF-8" becomes "ro_RO" and
  // is shown as "Romanian (ro_RO)".
  const auto tag = QString::fromStdString(identifier).section('.', 0, 0).section('@', 0, 0);
  if (tag.isEmpty()) return identifier;
  // The C and POSIX locales dictate in English.
  if (tag == "C" || tag == "POSIX") return uiText("English (%1)", {tag.toStdString()});
  const QLocale locale(tag);
  // QLocale falls back to the C locale for a tag it does not know, so the bare tag is shown
  // instead of a wrong language name.
  if (locale.language() == QLocale::C) return tag.toStdString();
  return QLocale::languageToString(locale.language()).toStdString() + " (" + tag.toStdString() + ")";
}

// Looks only for a model of this very locale. startListening() also tries the system's locale, so
// a start can succeed where this returns false.
bool SpeechDictation::canDictate(const std::string& identifier, const std::filesystem::path& modelRoot) {
  return SpeechModel::forLocale(identifier.empty() ? currentLocale() : identifier, modelRoot).has_value();
}

std::shared_ptr<DictationPermissions> DictationPermissions::desktop() {
  return std::make_shared<DesktopPermissions>();
}

std::string SpeechDictation::Problem::message() const {
  switch (kind) {
    case Case::speechDenied:
      return uiText("Speech recognition is not allowed on this computer.");
    case Case::speechRestricted:
      return uiText("Speech recognition is restricted on this device.");
    case Case::microphoneDenied:
      return uiText(
          "The microphone is not allowed: the audio server refused to let CorvelSSH record. Allow CorvelSSH "
          "to use the microphone in the desktop's privacy settings, then try again.");
    case Case::unavailable:
      return uiText(
          "Speech recognition is not available for %1 on this computer: no speech model for it is installed. "
          "Choose another dictation language in Settings \u2192 AI Commands.",
          {languageName(text)});
    case Case::audio:
      return uiText("Dictation could not start: %1", {text});
  }
  return {};
}

SpeechDictation::SpeechDictation(Platform platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)), self_(std::make_shared<SpeechDictation*>(this)) {}

// stop() silences the engine and the task first; releasing self_ then makes the weak pointers in
// jobs already posted fail to lock, so none of them touches the destroyed object.
SpeechDictation::~SpeechDictation() {
  stop();
  self_.reset();
}

// The value is stored before the signal, so a slot that calls state() reads the new one. Setting
// an equal state emits nothing.
void SpeechDictation::setState(State state) {
  if (state_ == state) return;
  state_ = std::move(state);
  emit stateChanged();
}

void SpeechDictation::setTranscript(std::string transcript) {
  if (transcript_ == transcript) return;
  transcript_ = std::move(transcript);
  emit transcriptChanged();
}

void SpeechDictation::setOnDevice(bool onDevice) {
  if (onDevice_ == onDevice) return;
  onDevice_ = onDevice;
  emit onDeviceChanged();
}

// Takes the start number when called, so it has to be called on the main thread within the start
// it stands for. If it captured 4 and a stop() has since made currentStart_ 5, the job is dropped.
// The check runs on the main thread just before the job, which is why jobs may capture a plain
// `this`.
std::function<void(std::function<void()>)> SpeechDictation::forThisStart() {
  return [weak = std::weak_ptr<SpeechDictation*>(self_), start = currentStart_](std::function<void()> job) {
    MainExecutor::post([weak, start, job = std::move(job)] {
      const auto self = weak.lock();
      if (self && (*self)->currentStart_ == start) job();
    });
  };
}

void SpeechDictation::start(const std::optional<std::string>& locale,
                            std::function<void(const std::string&)> onText) {
  assertMainThread();
  // Ends the previous dictation first, so that its engine and recogniser do not run beside the new
  // ones.
  stop();
  setTranscript({});
  ++currentStart_;
  speechAuthorization([this, locale, onText = std::move(onText)](bool authorized) mutable {
    if (!authorized) {
      const bool restricted = platform_.permissions->speechAuthorizationStatus() ==
                              DictationPermissions::SpeechStatus::restricted;
      setState(
          State::failed({restricted ? Problem::Case::speechRestricted : Problem::Case::speechDenied, {}}));
      return;
    }
    microphonePermission([this, locale, onText = std::move(onText)](bool granted) mutable {
      if (!granted) {
        setState(State::failed({Problem::Case::microphoneDenied, {}}));
        return;
      }
      startListening(locale, std::move(onText));
    });
  });
}

// A settled status calls `next` at once, inside start(). Only a request goes through
// forThisStart(), because its answer may arrive on another thread or after a stop.
void SpeechDictation::speechAuthorization(Continuation next) {
  using Status = DictationPermissions::SpeechStatus;
  switch (platform_.permissions->speechAuthorizationStatus()) {
    case Status::authorized:
      next(true);
      return;
    case Status::denied:
    case Status::restricted:
      next(false);
      return;
    case Status::notDetermined:
      platform_.permissions->requestSpeechAuthorization(
          [post = forThisStart(), next = std::move(next)](Status status) {
            post([next, status] { next(status == Status::authorized); });
          });
      return;
  }
}

void SpeechDictation::microphonePermission(Continuation next) {
  using Permission = DictationPermissions::RecordPermission;
  switch (platform_.permissions->recordPermission()) {
    case Permission::granted:
      next(true);
      return;
    case Permission::denied:
      next(false);
      return;
    case Permission::undetermined:
      platform_.permissions->requestRecordPermission(
          [post = forThisStart(), next = std::move(next)](bool granted) {
            post([next, granted] { next(granted); });
          });
      return;
  }
}

namespace {

std::string missingLibraryText(const std::string& feature, const std::string& soname) {
  return uiText("%1 needs %2, which is not installed.", {feature, soname});
}

}  // namespace

void SpeechDictation::startListening(const std::optional<std::string>& locale,
                                     std::function<void(const std::string&)> onText) {
  // Checked before any model is looked up, so that a missing library is named as the cause rather
  // than a missing model.
  if (const auto missing = SpeechRecognizer::missingLibrary()) {
    setState(
        State::failed({Problem::Case::audio, missingLibraryText(uiText("Speech recognition"), *missing)}));
    return;
  }
  // An empty locale counts as none given and means the system's.
  const auto asked = locale && !locale->empty() ? *locale : currentLocale();
  auto model = SpeechModel::forLocale(asked, platform_.modelRoot);
  // With no model for the requested locale, the system's is tried. If that fails too, the message
  // still names the locale asked for.
  if (!model) model = SpeechModel::forLocale(currentLocale(), platform_.modelRoot);
  if (!model || !SpeechRecognizer(*model).isAvailable()) {
    setState(State::failed({Problem::Case::unavailable, asked}));
    return;
  }
  SpeechRecognizer recognizer(std::move(*model));
  // Shared by the engine's thread, which appends samples and marks their end, and by the
  // recognition task. Samples can arrive before audioStarted() has created that task.
  auto request = std::make_shared<SpeechRecognitionRequest>();
  setOnDevice(SpeechRecognizer::supportsOnDeviceRecognition());
  auto started = [this, post = forThisStart(), request, recognizer = std::move(recognizer),
                  onText = std::move(onText)](AudioEngine::Outcome outcome) {
    post([this, request, recognizer, onText, outcome = std::move(outcome)] {
      audioStarted(outcome, request, recognizer, onText);
    });
  };
  // `started` may fire on the engine's thread before this assignment is done, but its work is
  // posted to the main thread and so finds pendingEngine_ set.
  pendingEngine_ = AudioEngine::start(
      platform_.audioServer,
      [request](std::span<const std::int16_t> samples) { request->appendAudio(samples); }, std::move(started),
      [request] { request->endAudio(); });
}

void SpeechDictation::audioStarted(const AudioEngine::Outcome& outcome,
                                   const std::shared_ptr<SpeechRecognitionRequest>& request,
                                   const SpeechRecognizer& recognizer,
                                   const std::function<void(const std::string&)>& onText) {
  using Case = AudioEngine::Outcome::Case;
  // The engine is present here: stop() is what clears it early, and that also makes forThisStart()
  // drop this call.
  auto engine = std::move(pendingEngine_);
  pendingEngine_.reset();
  if (outcome.kind != Case::running) {
    engine->stop();
    if (outcome.kind == Case::refused) {
      setState(State::failed({Problem::Case::microphoneDenied, {}}));
      return;
    }
    const auto text = outcome.kind == Case::noInput ? uiText("No microphone is available.")
                      : outcome.kind == Case::missingLibrary
                          ? missingLibraryText(uiText("Recording"), outcome.reason)
                          : outcome.reason;
    setState(State::failed({Problem::Case::audio, text}));
    return;
  }
  engine_ = std::move(engine);
  request_ = request;
  // Comes before the task is created because recognized() ignores results unless the state is
  // listening.
  setState(State::listening());
  task_ = recognizer.recognitionTask(
      request,
      [this, post = forThisStart(), onText](std::optional<SpeechRecognizer::Result> result, bool error) {
        post([this, onText, result = std::move(result), error] { recognized(result, error, onText); });
      });
}

void SpeechDictation::recognized(const std::optional<SpeechRecognizer::Result>& result, bool error,
                                 const std::function<void(const std::string&)>& onText) {
  if (!isListening()) return;
  if (result && !result->text.empty()) {
    setTranscript(result->text);
    onText(result->text);
  }
  // A recogniser error ends the dictation just as a final result does: the state goes to idle, not
  // failed, and the transcript so far is kept.
  if ((result && result->isFinal) || error) stop();
}

void SpeechDictation::stop() {
  // Also cancels a start still waiting for an answer or for its engine.
  ++currentStart_;
  if (pendingEngine_) pendingEngine_->stop();
  pendingEngine_.reset();
  if (engine_) engine_->stop();
  // The engine's `ended` callback may mark the end of the audio again once its thread winds down,
  // so the request has to accept that more than once.
  if (request_) request_->endAudio();
  if (task_) task_->finish();
  engine_.reset();
  request_.reset();
  task_.reset();
  // A failed state is left alone, so its problem stays readable after a stop.
  if (isListening()) setState(State::idle());
}

}  // namespace cvl
