#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cvl {

// One proposed complete command line and where it comes from.
struct CommandSuggestion {
  enum class Source { history, snippet, common };

  std::string command;
  Source source = Source::history;
  // The snippet's name for a snippet suggestion.
  std::optional<std::string> label;

  bool operator==(const CommandSuggestion&) const = default;

  // What follows the typed text when the command starts with it.
  std::optional<std::string> completion(std::string_view typed) const;
};

}  // namespace cvl

template <>
struct std::hash<cvl::CommandSuggestion> {
  std::size_t operator()(const cvl::CommandSuggestion& suggestion) const noexcept;
};
