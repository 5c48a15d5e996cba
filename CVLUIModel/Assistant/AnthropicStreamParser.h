#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "CVLUIModel/Assistant/AIProvider.h"

namespace cvl {

// Reads the server-sent event lines of one streamed Messages answer, one attempt each.
struct AnthropicStreamParser {
  // The answer is never held past these; a stream that passes them is unreadable.
  static constexpr std::size_t maxTextBytes = 1 << 20;
  static constexpr std::size_t maxLineBytes = 64 << 10;

  std::string text;
  std::optional<std::string> textAfterFallback;
  std::optional<std::string> stopReason;
  std::optional<std::string> model;
  std::optional<AIError> streamError;
  bool finished = false;
  bool overflowed = false;

  // One line without its line feed; true exactly when a text delta was appended.
  bool consume(std::string_view line);
  // A line longer than maxLineBytes was cut off before it reached consume.
  void markOverflow() { overflowed = true; }
  AICommandSuggestion finish() const;
};

struct AnthropicErrors {
  // The one mapping from an API error type and an HTTP status to an AIError.
  static AIError mapError(const std::optional<std::string>& type, std::optional<int> status,
                          const std::optional<std::string>& message);
  AnthropicErrors() = delete;
};

}  // namespace cvl
