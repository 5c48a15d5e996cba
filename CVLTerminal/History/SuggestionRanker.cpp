#include "CVLTerminal/History/SuggestionRanker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

bool containsLineBreak(const std::string& text) {
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::isNewline(scalar)) return true;
  }
  return false;
}

// Proposals so far, and every text that may not be proposed again (the typed one included).
class Collector {
 public:
  Collector(const std::string& typed, int limit) : limit_(static_cast<std::size_t>(limit)) {
    remember(typed);
  }

  bool isFull() const { return result_.size() >= limit_; }

  void offer(const std::string& command, CommandSuggestion::Source source,
             std::optional<std::string> label = std::nullopt) {
    if (isFull() || !remember(command)) return;
    result_.push_back({command, source, std::move(label)});
  }

  std::vector<CommandSuggestion> take() { return std::move(result_); }

 private:
  // Texts compare as the platform's strings do, under canonical equivalence.
  bool remember(const std::string& text) { return seen_.insert(Text::canonicallyComposed(text)).second; }

  std::size_t limit_;
  std::set<std::string> seen_;
  std::vector<CommandSuggestion> result_;
};

}  // namespace

double SuggestionRanker::score(const CommandHistoryEntry& entry, Date now) {
  const double frequency = std::log2(static_cast<double>(std::max<std::int64_t>(entry.count, 1)) + 1);
  // In seconds as reals: a stamp read from the history file may lie further from now than
  // the clock's ticks can span.
  using Seconds = std::chrono::duration<double>;
  const double age =
      (Seconds(now.time_since_epoch()) - Seconds(entry.lastUsed.time_since_epoch())).count() / 86400;
  const double recency = age > 0 ? 3 / (age + 1) : 3;
  return frequency + recency;
}

std::vector<CommandSuggestion> SuggestionRanker::suggestions(const std::string& typed,
                                                             const std::vector<CommandHistoryEntry>& history,
                                                             const std::vector<Snippet>& snippets,
                                                             const std::vector<std::string>& common, Date now,
                                                             int limit) {
  if (typed.empty() || limit <= 0) return {};
  Collector collector(typed, limit);

  struct Ranked {
    const CommandHistoryEntry* entry;
    double score;
  };
  std::vector<Ranked> ranked;
  for (const auto& entry : history) {
    if (Text::hasPrefix(entry.command, typed)) ranked.push_back({&entry, score(entry, now)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.entry->lastUsed > b.entry->lastUsed;
  });
  for (const auto& item : ranked) collector.offer(item.entry->command, CommandSuggestion::Source::history);

  for (const auto& [name, script] : snippets) {
    const std::string trimmed = Text::trimmingWhitespaceAndNewlines(script);
    if (containsLineBreak(trimmed) || !Text::hasPrefix(trimmed, typed)) continue;
    collector.offer(trimmed, CommandSuggestion::Source::snippet, name);
  }

  if (Text::characterCount(typed) >= 2) {
    for (const auto& text : common) {
      if (Text::hasPrefix(text, typed)) collector.offer(text, CommandSuggestion::Source::common);
    }
  }
  return collector.take();
}

}  // namespace cvl
