#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CVLUIModel/Assistant/AIProvider.h"

namespace cvl {

// Turns what the user typed and what the session knows into the request that is sent, with
// secret-looking text redacted. Pure; safe on any thread.
struct AIRequestBuilder {
  struct Input {
    std::string prompt;
    std::optional<std::string> serverOS;
    std::optional<std::string> shell;
    std::optional<std::string> terminalText;
    bool attachTerminal = false;
    std::int64_t attachLineCount = 25;
    bool operator==(const Input&) const = default;
  };

  struct Built {
    AICommandRequest request;
    std::size_t redactions = 0;
    bool operator==(const Built&) const = default;
  };

  static constexpr std::size_t promptLimit = 2000;
  static constexpr std::size_t terminalLineLimit = 500;
  static constexpr std::int64_t maxAttachedLines = 200;
  static constexpr std::size_t fieldLimit = 64;

  static Built build(const Input& input);
  static std::string userMessage(const AICommandRequest& request);
  static const std::string& systemPrompt();

  // The last lines, each cut to `lineLimit` characters.
  static std::string terminalTail(std::string_view text, std::int64_t lineCount,
                                  std::size_t lineLimit = terminalLineLimit);
  // Drops every control character but the tab.
  static std::string removeControlCharacters(std::string_view text);
  static std::optional<std::string> cleanField(const std::optional<std::string>& value);

  AIRequestBuilder() = delete;
};

// Reads the model's final answer into a suggestion; throws AIError malformedResponse.
struct AISuggestionParser {
  static constexpr std::size_t commandLimit = 4000;
  static constexpr std::size_t explanationLimit = 2000;

  static AICommandSuggestion parse(std::string_view answer);

  AISuggestionParser() = delete;
};

// Flattens a command of several lines into the one line that may be inserted into a terminal.
struct AICommandText {
  static std::string singleLine(std::string_view command);
  static bool endsWithJoiner(std::string_view text);

  AICommandText() = delete;
};

}  // namespace cvl
