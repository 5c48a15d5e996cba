#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

// Scores an in-order alignment of a query with a text: word starts, camel humps, digit runs
// and adjacent runs score higher; skipped characters cost a little. Positions count
// user-perceived characters. Pure; safe on any thread.
namespace FuzzyMatcher {

struct Match {
  double score = 0;
  std::vector<int> positions;
  bool operator==(const Match&) const = default;
};

// The characters after which a character starts a word.
const std::set<std::string>& separators();

std::optional<Match> match(std::string_view query, std::string_view text);

}  // namespace FuzzyMatcher

}  // namespace cvl
