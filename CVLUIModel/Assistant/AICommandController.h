#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLTerminal/Assistant/DangerousCommandChecker.h"
#include "CVLUIModel/Assistant/AIProvider.h"
#include "CVLUIModel/Assistant/AIRequestBuilder.h"
#include "CVLUIModel/Assistant/AISettings.h"

namespace cvl {

// The assistant's long-lived state: its settings, the session whose sheet is open and the
// last key test. Main thread only; every settings change is cleaned, compared, announced
// and saved here.
class AICommandController : public QObject {
  Q_OBJECT

 public:
  using ProviderFactory = std::function<std::shared_ptr<AIProvider>(AIProviderID)>;

  struct KeyTestState {
    enum class Case { failed, idle, testing, passed };
    Case kind = Case::idle;
    std::optional<AIError> error;  // for `failed`

    static KeyTestState failed(AIError error) { return {Case::failed, std::move(error)}; }
    static KeyTestState idle() { return {}; }
    static KeyTestState testing() { return {Case::testing, std::nullopt}; }
    static KeyTestState passed() { return {Case::passed, std::nullopt}; }
    bool operator==(const KeyTestState&) const = default;
  };

  AICommandController(std::shared_ptr<KeyValueStore> store, ProviderFactory providerFactory,
                      QObject* parent = nullptr);

  // A new provider over the shared HTTP session, three attempts and the standard delays.
  static ProviderFactory defaultProviderFactory();

  const AISettings& settings() const { return settings_; }
  const std::optional<UUID>& promptSessionID() const { return promptSessionID_; }
  void setPromptSessionID(std::optional<UUID> id);
  const KeyTestState& keyTest() const { return keyTest_; }
  const ProviderFactory& providerFactory() const { return providerFactory_; }

  // Applies the change to a copy, normalizes it and, when it differs, assigns and saves it.
  void update(const std::function<void(AISettings&)>& change);
  void turnOn();
  void turnOff();
  void setModel(const std::string& model);
  // The empty text clears the locale.
  void setDictationLocale(const std::string& locale);

  // Reports only through keyTest. A reset or model change while it runs makes its outcome stale.
  void testKey(const std::optional<std::string>& key);
  void resetKeyTest();

 signals:
  void settingsChanged();
  void promptSessionIDChanged();
  void keyTestChanged();

 private:
  void setKeyTest(KeyTestState state);

  AISettings settings_;
  std::optional<UUID> promptSessionID_;
  KeyTestState keyTest_;
  std::shared_ptr<KeyValueStore> store_;
  ProviderFactory providerFactory_;
  std::uint64_t keyTestGeneration_ = 0;
};

// One presentation of the assistant sheet: the request being written and the phase of its
// answer. Main thread only; owns the streaming of its current request.
class AICommandRun : public QObject {
  Q_OBJECT

 public:
  struct Phase {
    enum class Case { streaming, done, failed, editing };
    Case kind = Case::editing;
    std::string partial;                // streaming
    AICommandSuggestion suggestion;     // done
    std::vector<DangerReason> dangers;  // done
    std::optional<AIError> error;       // failed

    static Phase streaming(std::string partial) { return {Case::streaming, std::move(partial), {}, {}, {}}; }
    static Phase done(AICommandSuggestion suggestion, std::vector<DangerReason> dangers) {
      return {Case::done, {}, std::move(suggestion), std::move(dangers), {}};
    }
    static Phase failed(AIError error) { return {Case::failed, {}, {}, {}, std::move(error)}; }
    static Phase editing() { return {}; }
    bool operator==(const Phase&) const = default;
  };

  using TerminalText = std::function<std::optional<std::string>()>;

  AICommandRun(std::optional<std::string> serverOS, std::optional<std::string> shell,
               TerminalText terminalText, std::int64_t attachLineCount, QObject* parent = nullptr);
  ~AICommandRun() override;

  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string prompt);
  bool attachTerminal() const { return attachTerminal_; }
  void setAttachTerminal(bool attach);
  std::int64_t attachLineCount() const { return attachLineCount_; }
  void setAttachLineCount(std::int64_t count);
  const Phase& phase() const { return phase_; }
  void setPhase(Phase phase);
  bool confirmingInsert() const { return confirmingInsert_; }
  void setConfirmingInsert(bool confirming);
  const std::optional<std::string>& serverOS() const { return serverOS_; }
  const std::optional<std::string>& shell() const { return shell_; }

  // Reads the terminal only when lines are attached, afresh at every call.
  AIRequestBuilder::Built builtRequest() const;
  bool canGenerate() const;
  std::optional<AICommandSuggestion> suggestion() const;
  bool needsConfirmation() const;
  bool hasLiveRequest() const { return live_ != nullptr; }

  void start(std::shared_ptr<AIProvider> provider, const std::string& model, const std::string& apiKey);
  void cancel();
  void editRequest();

 signals:
  void promptChanged();
  void attachTerminalChanged();
  void attachLineCountChanged();
  void phaseChanged();
  void confirmingInsertChanged();

 private:
  struct Live;

  std::string prompt_;
  bool attachTerminal_ = false;
  std::int64_t attachLineCount_;
  Phase phase_;
  bool confirmingInsert_ = false;
  std::optional<std::string> serverOS_;
  std::optional<std::string> shell_;
  TerminalText terminalText_;
  std::shared_ptr<Live> live_;
  // The prompt of the last request sent: its answer is a suggestion only for that prompt.
  std::string requestedPrompt_;
};

}  // namespace cvl
