#include "CVLUI/Commands/PaletteRanker.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "CVLBase/Text/Text.h"
#include "CVLUI/Commands/FuzzyMatcher.h"

using namespace cvl::Text;

namespace cvl {

namespace {

// Spaces and tabs off both ends; line breaks stay.
std::string trimmingSpaces(const std::string& text) {
  const auto values = scalars(text);
  std::size_t first = 0;
  std::size_t last = values.size();
  while (first < last && isWhitespace(values[first])) ++first;
  while (last > first && isWhitespace(values[last - 1])) --last;
  if (first == 0 && last == values.size()) return text;
  std::string trimmed;
  for (std::size_t i = first; i < last; ++i) appendScalar(trimmed, values[i]);
  return trimmed;
}

}  // namespace

std::vector<PaletteRanker::Ranked> PaletteRanker::rank(const std::vector<Candidate>& candidates,
                                                       const std::string& query,
                                                       const std::vector<std::string>& recents, int limit) {
  std::vector<Ranked> result;
  if (limit <= 0) return result;
  std::unordered_map<std::string, std::size_t> recency;
  for (std::size_t i = 0; i < recents.size(); ++i) recency.emplace(recents[i], i);
  const double divisor = recents.empty() ? 1.0 : static_cast<double>(recents.size());
  const std::size_t cap = static_cast<std::size_t>(limit);
  const std::string trimmed = trimmingSpaces(query);

  if (trimmed.empty()) {
    std::vector<std::pair<std::size_t, const Candidate*>> recent;
    std::vector<const Candidate*> rest;
    for (const auto& candidate : candidates) {
      if (const auto found = recency.find(candidate.id); found != recency.end()) {
        recent.push_back({found->second, &candidate});
      } else if (!candidate.searchOnly) {
        rest.push_back(&candidate);
      }
    }
    std::stable_sort(recent.begin(), recent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, candidate] : recent) {
      if (result.size() == cap) return result;
      result.push_back({candidate->id, 0, {}});
    }
    for (const auto* candidate : rest) {
      if (result.size() == cap) return result;
      result.push_back({candidate->id, 0, {}});
    }
    return result;
  }

  for (const auto& candidate : candidates) {
    const auto titleMatch = FuzzyMatcher::match(trimmed, candidate.title);
    std::optional<double> base;
    std::vector<int> positions;
    if (!candidate.keywords.empty()) {
      const auto joined = FuzzyMatcher::match(trimmed, candidate.title + " " + candidate.keywords);
      if (titleMatch) {
        base = titleMatch->score;
        if (joined) base = std::max(*base, 0.6 * joined->score);
        positions = titleMatch->positions;
      } else if (joined) {
        base = 0.6 * joined->score;
        const int titleLength = static_cast<int>(characterCount(candidate.title));
        for (const int position : joined->positions) {
          if (position < titleLength) positions.push_back(position);
        }
      }
    } else if (titleMatch) {
      base = titleMatch->score;
      positions = titleMatch->positions;
    }
    if (!base) continue;
    double score = *base;
    if (const auto found = recency.find(candidate.id); found != recency.end()) {
      score += 5.0 * (1.0 - static_cast<double>(found->second) / divisor);
    }
    score += candidate.priority;
    result.push_back({candidate.id, score, std::move(positions)});
  }
  std::stable_sort(result.begin(), result.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
  if (result.size() > cap) result.resize(cap);
  return result;
}

std::vector<std::string> RecentList::adding(const std::string& id, const std::vector<std::string>& list, int limit) {
  std::vector<std::string> result;
  if (limit <= 0) return result;
  result.push_back(id);
  for (const auto& entry : list) {
    if (result.size() >= static_cast<std::size_t>(limit)) break;
    if (entry != id) result.push_back(entry);
  }
  return result;
}

}  // namespace cvl
