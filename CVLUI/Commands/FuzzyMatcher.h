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

// A query or a text prepared once, for matching many times.
struct Prepared {
  bool ascii = false;
  std::string bytes;                // ASCII: the folded bytes
  std::vector<std::string> folded;  // otherwise: the folded characters
  std::vector<unsigned char> classes;
  std::size_t size() const { return ascii ? bytes.size() : folded.size(); }
};
// A query drops its blanks; a text keeps every character.
Prepared prepareQuery(std::string_view query);
Prepared prepareText(std::string_view text);
std::optional<Match> match(const Prepared& query, const Prepared& text);
// The score of match() alone, without building the positions.
std::optional<double> score(const Prepared& query, const Prepared& text);

}  // namespace FuzzyMatcher

}  // namespace cvl
