/*
 * Holds the assistant's settings and key test, and drives one request from prompt to checked
 * suggestion. Changes to the settings go through update(), which works on a copy and announces and
 * saves only real differences. Slow work runs off the main thread through Task::run or a provider
 * stream, and its results come back through QPointer guards. A generation number marks outdated
 * key tests and a shared flag marks cancelled requests, so late results are dropped instead of
 * overwriting newer state.
 */
#include "CVLUIModel/Assistant/AICommandController.h"

#include <QPointer>
#include <QUrl>
#include <utility>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Assistant/AnthropicProvider.h"

namespace cvl {

// settings_ is declared before store_ in the class, so the settings are read through the parameter
// before it is moved from. The store must not be null.
AICommandController::AICommandController(std::shared_ptr<KeyValueStore> store,
                                         ProviderFactory providerFactory, QObject* parent)
    : QObject(parent),
      settings_(AISettings::load(*store)),
      store_(std::move(store)),
      providerFactory_(std::move(providerFactory)) {}

namespace {

// The provider's address: CVL_AI_BASE_URL points the assistant elsewhere (a local endpoint);
// plain HTTP only to this computer, so a key never crosses a network in the clear.
std::pair<std::string, CurlHTTPSession::Options> providerAddress() {
  const QString chosen = qEnvironmentVariable("CVL_AI_BASE_URL");
  if (chosen.isEmpty()) return {AnthropicProvider::defaultBaseURL, {}};
  const QUrl url(chosen);
  CurlHTTPSession::Options options;
  options.allowPlainHTTP =
      url.scheme() == "http" && (url.host() == "127.0.0.1" || url.host() == "::1" || url.host() == "localhost");
  return {chosen.toStdString(), options};
}

}  // namespace

// The environment is read once, when the factory is made, so a later change of the variable has no
// effect on it. The providers it makes share one session through the captured pointer, which lives
// as long as the factory or any holder of it.
AICommandController::ProviderFactory AICommandController::defaultProviderFactory() {
  // Named members, not a structured binding: clang 14 cannot capture bindings.
  const auto address = providerAddress();
  return [baseURL = address.first, session = std::make_shared<CurlHTTPSession>(address.second)](
             AIProviderID) -> std::shared_ptr<AIProvider> {
    return std::make_shared<AnthropicProvider>(session, baseURL, 3, AnthropicProvider::defaultRetryDelay);
  };
}

void AICommandController::setPromptSessionID(std::optional<UUID> id) {
  if (promptSessionID_ == id) return;
  promptSessionID_ = std::move(id);
  emit promptSessionIDChanged();
}

void AICommandController::setKeyTest(KeyTestState state) {
  if (keyTest_ == state) return;
  keyTest_ = std::move(state);
  emit keyTestChanged();
}

// An unchanged result after normalize() ends here without a signal or a write. A new model first
// drops the key test, because a pass was earned for the old model only.
void AICommandController::update(const std::function<void(AISettings&)>& change) {
  auto copy = settings_;
  change(copy);
  copy.normalize();
  if (copy == settings_) return;
  if (copy.model != settings_.model) resetKeyTest();
  settings_ = std::move(copy);
  emit settingsChanged();
  settings_.save(*store_);
}

// Consent is recorded for the provider selected at this moment, together with the switch, so both
// reach the listeners and the store in one update.
void AICommandController::turnOn() {
  update([](AISettings& settings) {
    settings.enabled = true;
    settings.consentedProvider = settings.provider;
  });
}

void AICommandController::turnOff() {
  update([](AISettings& settings) {
    settings.enabled = false;
    settings.consentedProvider.reset();
  });
}

void AICommandController::setModel(const std::string& model) {
  update([&model](AISettings& settings) { settings.model = model; });
}

void AICommandController::setDictationLocale(const std::string& locale) {
  update([&locale](AISettings& settings) {
    settings.dictationLocale = locale.empty() ? std::nullopt : std::optional<std::string>(locale);
  });
}

// The outcome shows only in keyTest. The generation is raised even for a missing key, so a test
// still running cannot replace that failure with its own result.
void AICommandController::testKey(const std::optional<std::string>& key) {
  const auto generation = ++keyTestGeneration_;
  if (!key || key->empty()) {
    setKeyTest(KeyTestState::failed(AIError::missingKey()));
    return;
  }
  setKeyTest(KeyTestState::testing());
  auto provider = providerFactory_(settings_.provider);
  // The provider, key and model are captured by value, so the background work touches nothing of
  // this object and outlives it without harm.
  Task::run([provider, key = *key, model = settings_.model] { provider->testKey(key, model); },
            [self = QPointer<AICommandController>(this), generation](TaskResult<void> result) {
              // With two tests started in a row, the first carries generation 1 and the second 2;
              // when the first finishes, 1 differs from 2 and its result is dropped.
              if (!self || self->keyTestGeneration_ != generation) return;
              self->setKeyTest(result.hasValue() ? KeyTestState::passed()
                                                 : KeyTestState::failed(AIError::from(result.error())));
            });
}

void AICommandController::resetKeyTest() {
  ++keyTestGeneration_;
  setKeyTest(KeyTestState::idle());
}

// The current request: its stream and whether it was cancelled. Only the main thread reads
// the flag, so events already on their way after a cancel are dropped.
struct AICommandRun::Live {
  AsyncStream<AIStreamEvent> stream;
  // Shared with the stream's handlers, which must not hold the stream itself.
  std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

AICommandRun::AICommandRun(std::optional<std::string> serverOS, std::optional<std::string> shell,
                           TerminalText terminalText, std::int64_t attachLineCount, QObject* parent)
    : QObject(parent),
      attachLineCount_(attachLineCount),
      serverOS_(std::move(serverOS)),
      shell_(std::move(shell)),
      terminalText_(std::move(terminalText)) {}

// Sets the flag and stops the stream as cancel() does, but leaves the phase alone, so no signal
// goes out during destruction.
AICommandRun::~AICommandRun() {
  if (live_) {
    *live_->cancelled = true;
    live_->stream.cancel();
  }
}

void AICommandRun::setPrompt(std::string prompt) {
  if (prompt_ == prompt) return;
  prompt_ = std::move(prompt);
  emit promptChanged();
}

void AICommandRun::setAttachTerminal(bool attach) {
  if (attachTerminal_ == attach) return;
  attachTerminal_ = attach;
  emit attachTerminalChanged();
}

void AICommandRun::setAttachLineCount(std::int64_t count) {
  if (attachLineCount_ == count) return;
  attachLineCount_ = count;
  emit attachLineCountChanged();
}

// The whole phase is compared, text included, so a partial event that repeats the same text emits
// nothing.
void AICommandRun::setPhase(Phase phase) {
  if (phase_ == phase) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void AICommandRun::setConfirmingInsert(bool confirming) {
  if (confirmingInsert_ == confirming) return;
  confirmingInsert_ = confirming;
  emit confirmingInsertChanged();
}

// The terminal reader may be an empty function; the request is then built without terminal text
// even when attaching is on.
AIRequestBuilder::Built AICommandRun::builtRequest() const {
  AIRequestBuilder::Input input;
  input.prompt = prompt_;
  input.serverOS = serverOS_;
  input.shell = shell_;
  input.attachTerminal = attachTerminal_;
  input.attachLineCount = attachLineCount_;
  if (attachTerminal_ && terminalText_) input.terminalText = terminalText_();
  return AIRequestBuilder::build(input);
}

bool AICommandRun::canGenerate() const {
  return phase_.kind != Phase::Case::streaming && !Text::trimmingWhitespaceAndNewlines(prompt_).empty();
}

// Editing the prompt hides the suggestion without changing the phase, so restoring the exact
// prompt brings it back. The comparison is literal: one added space is enough to hide it.
std::optional<AICommandSuggestion> AICommandRun::suggestion() const {
  if (phase_.kind != Phase::Case::done || phase_.suggestion.command.empty()) return std::nullopt;
  // A proposal made for a request since edited is not offered for the new one.
  if (prompt_ != requestedPrompt_) return std::nullopt;
  return phase_.suggestion;
}

// Either source is enough: a reason found by the local check, or the model's own rating of high. A
// medium rating with no reasons needs no confirmation.
bool AICommandRun::needsConfirmation() const {
  return phase_.kind == Phase::Case::done &&
         (!phase_.dangers.empty() || phase_.suggestion.risk == AIRisk::high);
}

void AICommandRun::start(std::shared_ptr<AIProvider> provider, const std::string& model,
                         const std::string& apiKey) {
  if (!canGenerate()) return;
  // A finished or failed request still occupies live_, since only cancel() clears it; this
  // releases it before the new one takes its place.
  cancel();
  const auto request = builtRequest().request;
  requestedPrompt_ = prompt_;
  setPhase(Phase::streaming(""));
  setConfirmingInsert(false);
  auto live = std::make_shared<Live>(Live{provider->stream(request, model, apiKey)});
  live_ = live;
  QPointer<AICommandRun> self(this);
  // Tests the object first, then this request's own flag. Each request has a separate flag, so
  // starting a new one never revives the handlers of an old one.
  const auto stale = [self, cancelled = live->cancelled] { return !self || *cancelled; };
  live->stream.consume(
      MainExecutor::shared(),
      [self, stale](AIStreamEvent event) {
        if (stale()) return;
        if (event.kind == AIStreamEvent::Kind::partial) {
          // Each partial event carries the whole text so far, so it replaces the previous text and
          // is not appended.
          self->setPhase(Phase::streaming(std::move(event.text)));
        } else {
          // The check is linear, but a long command still takes a while: not on the main thread.
          auto command = event.suggestion.command;
          Task::run([command = std::move(command)] { return DangerousCommandChecker::reasons(command); },
                    [self, stale, suggestion = std::move(event.suggestion)](
                        TaskResult<std::vector<DangerReason>> dangers) mutable {
                      // Checked again because the request may have been cancelled, or this object
                      // destroyed, while the command was being examined. Until this point the
                      // phase is still streaming.
                      if (stale()) return;
                      // A check that fails ends the request as failed, so a command is never
                      // offered without its danger reasons.
                      if (!dangers.hasValue()) return self->setPhase(Phase::failed(AIError::from(dangers.error())));
                      self->setPhase(Phase::done(std::move(suggestion), std::move(dangers.value())));
                    });
        }
      },
      [self, stale](std::exception_ptr error) {
        // A null error is the normal end. The phase is left alone then, because the danger check
        // may still be running and will set it.
        if (!error || stale()) return;
        self->setPhase(Phase::failed(AIError::from(error)));
      });
}

// May be called at any time. A finished or failed phase is kept; only a streaming one returns to
// editing. live_ is cleared before the phase signal, so listeners already see no live request.
void AICommandRun::cancel() {
  if (live_) {
    *live_->cancelled = true;
    live_->stream.cancel();
    live_.reset();
  }
  if (phase_.kind == Phase::Case::streaming) setPhase(Phase::editing());
}

// Unlike cancel(), this also leaves a finished or failed phase, discarding its suggestion. The
// prompt stays for further editing.
void AICommandRun::editRequest() {
  cancel();
  setPhase(Phase::editing());
  setConfirmingInsert(false);
}

}  // namespace cvl
