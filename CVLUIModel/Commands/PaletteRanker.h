#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CVLUIModel/Commands/FuzzyMatcher.h"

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
  // The candidates are scored in `shards` fixed ranges, on two threads and the caller's at
  // once; zero picks by the candidates' count.
  explicit Index(std::vector<Candidate> candidates, std::size_t shards = 0);
  const std::vector<Candidate>& candidates() const { return candidates_; }
  // `excludedID` names a candidate that is left out of this result.
  std::vector<Ranked> rank(const std::string& query, const std::vector<std::string>& recents, int limit,
                           const std::string* excludedID = nullptr);

 private:
  struct Scored {
    double score;
    std::uint32_t index;
  };
  // A fixed range of candidates, scored apart from the others: the cells its rows hold, the
  // candidates its last query matched and the best of this query's.
  struct Shard {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::vector<FuzzyMatcher::Cell> cells;
    std::vector<FuzzyMatcher::Cell> nextCells;
    std::vector<std::uint32_t> lastMatched;
    std::vector<Scored> best;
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
  FuzzyMatcher::TextView text(const Packed& packed) const {
    if (packed.other >= 0) return FuzzyMatcher::view(others_[static_cast<std::size_t>(packed.other)]);
    return FuzzyMatcher::TextView{true, std::string_view(bytes_.data() + packed.offset, packed.length), nullptr,
                                  classes_.data() + packed.offset};
  }
  std::size_t length(const Packed& packed) const {
    return packed.other >= 0 ? others_[static_cast<std::size_t>(packed.other)].size() : packed.length;
  }
  // Empty keywords leave the joined text unset.
  bool hasKeywords(std::size_t index) const { return joined_[index].length > 0 || joined_[index].other >= 0; }
  // The last row of a text's alignment table for the last query, kept while typing extends it.
  struct Row {
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::uint32_t generation = 0;
    // The row this one replaced in this query.
    std::uint32_t keptOffset = 0;
    std::uint32_t keptCount = 0;
    std::uint32_t keptGeneration = 0;
  };
  // How this query's alignments are found: afresh, or from the rows of the one before.
  struct Pass {
    const FuzzyMatcher::Prepared* query = nullptr;
    const CharacterSet* characters = nullptr;
    bool keepsRows = false;
    std::size_t keptLength = 0;  // the query length of the rows kept before
    const CharacterSet* keptCharacters = nullptr;
  };
  // `prefix` is the row of the text of `prefixLength` characters that this one extends;
  // `inherited` the same when this text's rest held none of the query before's characters.
  std::optional<FuzzyMatcher::Alignment> align(const Pass& pass, Shard& shard, const Packed& packed, Row& row,
                                               const Row* inherited = nullptr, const Row* prefix = nullptr,
                                               std::size_t prefixLength = 0);
  std::optional<double> evaluate(std::size_t index, const Pass& pass, Shard& shard, TitleScore& title,
                                 BaseAlignment& base);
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
  std::vector<double> priorities_;
  // Rows by the first candidate of a title run, and by candidate for titles with keywords.
  std::vector<Row> titleRows_;
  std::vector<Row> joinedRows_;
  std::vector<Shard> shards_;
  // The generation of the rows in the shards' cells; zero when the last query kept none.
  std::uint32_t keptGeneration_ = 0;
  std::uint32_t generation_ = 0;
  CharacterSet keptCharacters_;
  // The last query.
  std::optional<FuzzyMatcher::Prepared> lastQuery_;
};

}  // namespace PaletteRanker

// A most-recent-first list without repeats.
namespace RecentList {
std::vector<std::string> adding(const std::string& id, const std::vector<std::string>& list, int limit);
}

}  // namespace cvl
