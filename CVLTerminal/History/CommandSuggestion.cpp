/*
 * Works out what is left of a suggestion after the typed text, and hashes the same three fields
 * that equality compares.
 */
#include "CVLTerminal/History/CommandSuggestion.h"

#include "CVLBase/Core/HashCombine.h"
#include "CVLBase/Text/Text.h"

namespace cvl {

std::optional<std::string> CommandSuggestion::completion(std::string_view typed) const {
  if (!Text::hasPrefix(command, typed)) return std::nullopt;
  // Counted in characters, not bytes: `git st` typed against `git status` leaves `atus`.
  return Text::dropFirstCharacters(command, Text::characterCount(typed));
}

}  // namespace cvl

std::size_t std::hash<cvl::CommandSuggestion>::operator()(
    const cvl::CommandSuggestion& suggestion) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, suggestion.command);
  cvl::hashCombine(seed, suggestion.source);
  cvl::hashCombine(seed, suggestion.label);
  return seed;
}
