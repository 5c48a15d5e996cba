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
  // The alignment of the last candidate scored that others extend.
  struct BaseAlignment {
    std::uint32_t index = UINT32_MAX;
    std::optional<FuzzyMatcher::Alignment> alignment;
  };
  // The ASCII characters of a text, one bit each.
  struct CharacterSet {
    std::uint64_t bits[2] = {0, 0};
    void add(unsigned char c) { bits[(c >> 6) & 1] |= std::uint64_t{1} << (c & 63); }
    bool meets(const CharacterSet& other) const {
      return (bits[0] & other.bits[0]) || (bits[1] & other.bits[1]);
    }
    bool holds(const CharacterSet& other) const {
      return (other.bits[0] & ~bits[0]) == 0 && (other.bits[1] & ~bits[1]) == 0;
    }
  };
  // A prepared text: ASCII ones as a place in `bytes_` and `classes_`, others in `others_`.
  struct Packed {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::int32_t other = -1;
    CharacterSet characters;
  };
  Packed pack(FuzzyMatcher::Prepared text);
  FuzzyMatcher::TextView text(const Packed& packed) const;
  std::optional<FuzzyMatcher::Alignment> align(const FuzzyMatcher::Prepared& query, const CharacterSet* characters,
                                               const Packed& packed) const;
  std::optional<double> evaluate(std::size_t index, const FuzzyMatcher::Prepared& query, const CharacterSet* characters,
                                 TitleScore& title, BaseAlignment& base) const;
  std::optional<double> evaluate(std::size_t index, const FuzzyMatcher::Prepared& query,
                                 std::vector<int>& positions) const;

  std::vector<Candidate> candidates_;
  std::string bytes_;
  std::vector<unsigned char> classes_;
  std::vector<FuzzyMatcher::Prepared> others_;
  std::vector<Packed> titles_;
  std::vector<Packed> joined_;
  // The first candidate of the run of neighbours with the same title.
  std::vector<std::uint32_t> titleRun_;
  // Where a candidate's title with keywords extends that of its run's first candidate (both
  // ASCII): that candidate, and the characters of the rest.
  struct Extension {
    std::uint32_t base = UINT32_MAX;
    CharacterSet rest;
  };
  std::vector<Extension> extensions_;
  std::vector<std::size_t> idHashes_;
  // The last query and the candidates it matched.
  std::optional<FuzzyMatcher::Prepared> lastQuery_;
  std::vector<std::uint32_t> lastMatched_;
};

}  // namespace PaletteRanker

// A most-recent-first list without repeats.
namespace RecentList {
std::vector<std::string> adding(const std::string& id, const std::vector<std::string>& list, int limit);
}

}  // namespace cvl
