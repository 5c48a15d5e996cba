#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/History/CommandSuggestion.h"
#include "CVLTerminal/History/InputLineTracker.h"
#include "CVLTerminal/View/TerminalAutocompleting.h"

namespace cvl {

class CVLTerminalView;
class TerminalEngine;

// The command suggestions of one session: follows the typed line, asks the provider for
// completions, tells the view to show them, types the rest of an accepted one and reports
// entered commands. Main thread only; holds its engine and view weakly.
class TerminalAutocomplete final : public TerminalAutocompleting {
 public:
  explicit TerminalAutocomplete(std::weak_ptr<TerminalEngine> engine);

  // The view that shows the suggestions; none shows them nowhere.
  void setView(CVLTerminalView* view);

  // Ranked suggestions for the typed text.
  std::function<std::vector<CommandSuggestion>(const std::string&)> provider;
  // Receives each entered command.
  std::function<void(const std::string&)> onCommand;
  // How the session's terminal reads input now, where it can tell.
  std::function<std::optional<TerminalInputMode>()> inputMode;

  const std::vector<CommandSuggestion>& suggestions() const { return suggestions_; }
  const std::string& prefix() const { return prefix_; }
  bool isDismissed() const { return dismissed_; }
  const InputLineTracker& tracker() const { return tracker_; }
  InputLineTracker& tracker() { return tracker_; }

  // Bytes the terminal sends to the host.
  void userInput(ByteView bytes);
  // Bytes the host sent.
  void terminalOutput(ByteView bytes);
  void setSuggestions(std::vector<CommandSuggestion> suggestions, const std::string& typed);
  // Accepts the top suggestion; false when there is none.
  bool acceptFirst();

  void update() override;
  std::optional<std::string> firstSuggestionCommand() const override;
  void accept(const std::string& command) override;
  void dismiss() override;

 private:
  void passOn(const std::vector<std::string>& commands);
  bool viewShowsAlternateScreen() const;

  InputLineTracker tracker_;
  std::vector<CommandSuggestion> suggestions_;
  std::string prefix_;
  bool dismissed_ = false;
  std::weak_ptr<TerminalEngine> engine_;
  QPointer<CVLTerminalView> view_;
};

}  // namespace cvl
