#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CVLUI/Commands/FuzzyMatcher.h"

namespace cvl {

// Orders the palette's candidates for a query, with recency and priority. Pure.
namespace PaletteRanker {

struct Candidate {
  std::string id;
  std::string title;
  std::string keywords;
  double priority = 0;
  // Listed only while a query is typed, or when recent.
  bool searchOnly = false;
  bool operator==(const Candidate&) const = default;
};

struct Ranked {
  std::string id;
  double score = 0;
  // Matched characters of the title, ascending.
  std::vector<int> titlePositions;
  bool operator==(const Ranked&) const = default;
};

std::vector<Ranked> rank(const std::vector<Candidate>& candidates, const std::string& query,
                         const std::vector<std::string>& recents, int limit);

// The candidates with their texts prepared once, ranked as rank() does for each query. A query
// that extends the one before it searches only the candidates that query matched.
class Index {
 public:
  explicit Index(std::vector<Candidate> candidates);
  const std::vector<Candidate>& candidates() const { return candidates_; }
  // `excludedID` names a candidate that is left out of this result.
  std::vector<Ranked> rank(const std::string& query, const std::vector<std::string>& recents, int limit,
                           const std::string* excludedID = nullptr);

 private:
  struct Scored {
    double score;
    std::uint32_t index;
  };
  // The title's score is looked up in `titleScore` when the run of equal titles it starts
  // at was scored last.
  struct TitleScore {
    std::uint32_t run = UINT32_MAX;
    std::optional<double> score;
  };
  std::optional<double> evaluate(std::size_t index, const FuzzyMatcher::Prepared& query, TitleScore& title) const;
  std::optional<double> evaluate(std::size_t index, const FuzzyMatcher::Prepared& query,
                                 std::vector<int>& positions) const;

  std::vector<Candidate> candidates_;
  std::vector<FuzzyMatcher::Prepared> titles_;
  std::vector<FuzzyMatcher::Prepared> joined_;
  // The first candidate of the run of neighbours with the same title.
  std::vector<std::uint32_t> titleRun_;
  // The last ASCII query's prepared bytes and the candidates it matched.
  std::optional<std::string> lastQuery_;
  std::vector<std::uint32_t> lastMatched_;
};

}  // namespace PaletteRanker

// A most-recent-first list without repeats.
namespace RecentList {
std::vector<std::string> adding(const std::string& id, const std::vector<std::string>& list, int limit);
}

}  // namespace cvl
