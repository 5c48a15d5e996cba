#include "CVLTerminal/History/TerminalAutocomplete.h"

#include "CVLBase/Concurrency/Executor.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/TerminalPreferences.h"

namespace cvl {

TerminalAutocomplete::TerminalAutocomplete(std::weak_ptr<TerminalEngine> engine)
    : engine_(std::move(engine)) {
  assertMainThread();
}

void TerminalAutocomplete::setView(CVLTerminalView* view) {
  assertMainThread();
  view_ = view;
}

bool TerminalAutocomplete::viewShowsAlternateScreen() const {
  const auto engine = engine_.lock();
  return engine && engine->isAlternateScreenActive();
}

void TerminalAutocomplete::update() {
  assertMainThread();
  std::optional<std::string> line;
  if (TerminalPreferences::current().suggestionsEnabled && !dismissed_ && provider &&
      !viewShowsAlternateScreen()) {
    line = tracker_.suggestionPrefix();
  }
  if (!line) {
    setSuggestions({}, "");
    return;
  }
  setSuggestions(provider(*line), *line);
}

void TerminalAutocomplete::userInput(ByteView bytes) {
  assertMainThread();
  if (inputMode) tracker_.setInputMode(inputMode());
  const auto commands = tracker_.input(bytes);
  dismissed_ = false;
  passOn(commands);
  update();
}

void TerminalAutocomplete::terminalOutput(ByteView bytes) {
  assertMainThread();
  const bool wasAtSecretPrompt = tracker_.isAtSecretPrompt();
  passOn(tracker_.output(bytes));
  if (wasAtSecretPrompt != tracker_.isAtSecretPrompt() || !suggestions_.empty()) update();
}

void TerminalAutocomplete::passOn(const std::vector<std::string>& commands) {
  if (commands.empty() || !TerminalPreferences::current().historyEnabled || viewShowsAlternateScreen())
    return;
  for (const auto& command : commands) {
    if (onCommand) onCommand(command);
  }
}

void TerminalAutocomplete::setSuggestions(std::vector<CommandSuggestion> suggestions,
                                          const std::string& typed) {
  assertMainThread();
  if (suggestions == suggestions_ && typed == prefix_) return;
  suggestions_ = std::move(suggestions);
  prefix_ = typed;
  if (!view_) return;
  std::vector<std::string> commands;
  commands.reserve(suggestions_.size());
  for (const auto& suggestion : suggestions_) commands.push_back(suggestion.command);
  view_->showSuggestions(commands, prefix_);
}

std::optional<std::string> TerminalAutocomplete::firstSuggestionCommand() const {
  if (suggestions_.empty()) return std::nullopt;
  return suggestions_.front().command;
}

void TerminalAutocomplete::accept(const std::string& command) {
  assertMainThread();
  CommandSuggestion accepted;
  accepted.command = command;
  const auto rest = accepted.completion(prefix_);
  if (!rest || rest->empty()) return;
  if (const auto engine = engine_.lock()) engine->sendText(*rest);
}

bool TerminalAutocomplete::acceptFirst() {
  const auto command = firstSuggestionCommand();
  if (!command) return false;
  accept(*command);
  return true;
}

void TerminalAutocomplete::dismiss() {
  assertMainThread();
  dismissed_ = true;
  setSuggestions({}, "");
}

}  // namespace cvl
