#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLTerminal/History/CommandHistoryEntry.h"
#include "CVLTerminal/History/CommandSuggestion.h"

namespace cvl {

// Orders the commands that begin with the typed text: history first (by frequency and
// recency), then one-line snippets, then common commands, at most `limit` in all.
struct SuggestionRanker {
  // A snippet as its name and script.
  using Snippet = std::pair<std::string, std::string>;

  static std::vector<CommandSuggestion> suggestions(const std::string& typed,
                                                    const std::vector<CommandHistoryEntry>& history,
                                                    const std::vector<Snippet>& snippets,
                                                    const std::vector<std::string>& common, Date now,
                                                    int limit);

  // log2(count + 1) plus a recency of 3 / (age in days + 1).
  static double score(const CommandHistoryEntry& entry, Date now);
};

}  // namespace cvl
