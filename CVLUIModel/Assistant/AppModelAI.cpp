/*
 * Connects the assistant to the sessions, settings and secret store of the app. A request starts
 * with askAI, which marks the session to prompt for; makeAIRun prepares a run for it, runAI loads
 * the key and starts it, and insertAICommand puts the resulting line into the terminal. The
 * remaining methods read, save and delete the key. Secret store results arrive through callbacks,
 * which hold guarded pointers and check them before use. Many failures are shown through the
 * model's last error text.
 */
#include "CVLUIModel/Assistant/AppModelAI.h"

#include <chrono>
#include <cstdlib>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/ServerOS.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AnthropicProvider.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

void AppModelAI::reportErrorText(std::string text) const { model_.setLastError(std::move(text)); }

// Gives null when nothing is selected or the selected id is no longer in the list, so callers must
// check the result.
std::shared_ptr<TerminalSession> AppModelAI::selectedSession() const {
  const auto& id = model_.selectedSessionID();
  if (!id) return nullptr;
  for (const auto& session : model_.sessions()) {
    if (session && session->id() == *id) return session;
  }
  return nullptr;
}

void AppModelAI::askAI() const {
  if (!ai_.settings().isActive()) {
    reportErrorText(uiText("AI commands are off. Turn them on in Settings \u2192 AI Commands."));
    return;
  }
  if (const auto session = selectedSession(); session && session->isConnected()) {
    ai_.setPromptSessionID(session->id());
    return;
  }
  reportErrorText(uiText("Open a connected session first."));
}

// A local session is described by this machine, and any other by the OS hint stored with its host.
// The shell stays unset for remote hosts, and an unknown OS or a missing host gives an empty
// input.
AppModelAI::SessionInput AppModelAI::aiInput(const TerminalSession& session) const {
  const auto kind = model_.sessionKinds().find(session.id());
  if (kind != model_.sessionKinds().end() && kind->second == HostConnectionKind::local) {
    // A local shell runs on this machine, which is Linux here.
    SessionInput input{"Linux", std::nullopt};
    if (const char* shell = std::getenv("SHELL")) {
      const std::string path(shell);
      // Keeps what follows the last slash: in "/usr/bin/zsh" that slash is at 8, so the text from
      // 9 on, "zsh", remains. A value without a slash is used whole.
      input.shell = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    }
    return input;
  }
  const auto hostID = model_.hostIDs.find(session.id());
  if (hostID == model_.hostIDs.end()) return {};
  for (const auto& host : model_.library().hosts) {
    if (host.id != hostID->second) continue;
    const auto os = serverOSFromHint(host.osHint);
    if (os == ServerOS::unknown) return {};
    return {std::string(displayName(os)), std::nullopt};
  }
  return {};
}

std::unique_ptr<AICommandRun> AppModelAI::makeAIRun(const std::shared_ptr<TerminalSession>& session) const {
  const auto input = aiInput(*session);
  // The weak pointer keeps the run from holding a closed session alive. Output is read when the
  // callback is called, not now, while the line count is fixed at this point.
  std::weak_ptr<TerminalSession> weak = session;
  return std::make_unique<AICommandRun>(
      input.serverOS, input.shell,
      [weak]() -> std::optional<std::string> {
        if (const auto alive = weak.lock()) return alive->recentOutputText();
        return std::nullopt;
      },
      ai_.settings().attachLineCount);
}

void AppModelAI::runAI(AICommandRun& run) const {
  if (!ai_.settings().isActive()) {
    run.setPhase(AICommandRun::Phase::failed(AIError::missingKey()));
    return;
  }
  if (!run.canGenerate()) return;
  // The last request's task goes first: a run keeps it after its answer came, and the new
  // request must not wait for it.
  run.cancel();
  // Streaming from the start, so the run shows it works and cannot start twice.
  run.setPhase(AICommandRun::Phase::streaming(""));
  // The key arrives later, and the controller or the run may be deleted by then; the guarded
  // pointers turn null in that case.
  loadAIKey([ai = QPointer<AICommandController>(&ai_),
             run = QPointer<AICommandRun>(&run)](std::optional<std::string> key) {
    // While the key was loading, the run may have been cancelled or started in another way. Only a
    // run still in the streaming phase set above, with no request of its own, may go on.
    if (!ai || !run || run->phase().kind != AICommandRun::Phase::Case::streaming || run->hasLiveRequest())
      return;
    if (!key) return run->setPhase(AICommandRun::Phase::failed(AIError::missingKey()));
    // The streaming phase set above blocks a second start, so it is taken back just before the
    // real one. Provider and model are read only now, so a settings change made during the key
    // load counts.
    run->setPhase(AICommandRun::Phase::editing());
    run->start(ai->providerFactory()(ai->settings().provider), ai->settings().model, *key);
  });
}

bool AppModelAI::insertAICommand(const std::string& command, TerminalSession& session) const {
  // Flattened again here, because the command handed in may hold line breaks, and a line break
  // sent to a shell would run it. What is inserted has none, so the user still has to press Enter.
  const auto line = AICommandText::singleLine(command);
  if (line.empty() || !session.isConnected()) return false;
  if (session.onUserInput) session.onUserInput();
  session.insertText(line);
  model_.setSelectedSessionID(session.id());
  return true;
}

void AppModelAI::loadAIKey(std::function<void(std::optional<std::string>)> done) const {
  model_.secrets().read(std::string(AISecretReference::reference),
                        [done = std::move(done)](TaskResult<std::optional<SecretBytes>> result) {
                          // The order of these tests matters, as each one makes the next access
                          // valid. A failed read, a missing entry and an empty secret all look the
                          // same to the caller: no key.
                          if (!result.hasValue() || !result.value() || result.value()->size() == 0) {
                            return done(std::nullopt);
                          }
                          done(Text::decodeUTF8(result.value()->text()));
                        });
}

void AppModelAI::saveAIKey(const std::string& typed, std::function<void(bool)> done) const {
  // Pasted keys often bring a line break or spaces along, so these go before the format check. If
  // the check fails, nothing is written and done gets false.
  const auto key = Text::trimmingWhitespaceAndNewlines(typed);
  try {
    AnthropicProvider::validateKeyFormat(key);
  } catch (const AIError& error) {
    reportErrorText(error.message());
    return done(false);
  }
  model_.secrets().write(SecretBytes(std::string_view(key)), std::string(AISecretReference::reference),
                         SecretOptions{},
                         [model = QPointer<AppModel>(&model_), ai = QPointer<AICommandController>(&ai_),
                          done = std::move(done)](TaskResult<void> result) {
                           // When the model or the controller is gone, done is not called, so
                           // callers must not depend on it for cleanup.
                           if (!model || !ai) return;
                           if (result.hasValue()) {
                             saveSettingsRowAgain(*model);
                           } else {
                             model->setLastError(ErrorText::message(result.error()));
                           }
                           ai->resetKeyTest();
                           // The key is in the store even when the settings row could not be saved after it.
                           done(result.hasValue());
                         });
}

// Unlike saveAIKey, a failed removal is not put into the last error here; it goes to done, and the
// caller has to show it. As with saving, done is not called once the model is gone.
void AppModelAI::deleteAIKey(std::function<void(std::exception_ptr)> done) const {
  model_.secrets().remove(
      std::string(AISecretReference::reference),
      [model = QPointer<AppModel>(&model_), done = std::move(done)](TaskResult<void> result) {
        if (!model) return;
        if (result.hasValue()) saveSettingsRowAgain(*model);
        done(result.error());
      });
}

// The settings row is written again after the key changed; a failure is reported, not thrown.
void AppModelAI::saveSettingsRowAgain(AppModel& model) {
  // Static and given the model, so the callbacks above can call it without capturing this object,
  // which may be gone by then. What saveSettings returns replaces the settings in the model,
  // keeping the two in step.
  try {
    model.setSettings(model.database().saveSettings(model.settings(), std::chrono::system_clock::now()));
  } catch (const std::exception& error) {
    model.setLastError(ErrorText::message(error));
  }
}

}  // namespace cvl
