#pragma once

#include <optional>
#include <string>

namespace cvl {

// What the terminal view asks of the session's autocomplete: recompute, the top suggestion,
// accepting and dismissing.
class TerminalAutocompleting {
 public:
  virtual ~TerminalAutocompleting() = default;

  virtual void update() = 0;
  // The command of the first suggestion, none while the list is empty.
  virtual std::optional<std::string> firstSuggestionCommand() const = 0;
  virtual void accept(const std::string& command) = 0;
  virtual void dismiss() = 0;
};

}  // namespace cvl
