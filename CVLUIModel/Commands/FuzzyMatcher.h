#pragma once

#include <cstdint>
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
// A prepared text whose characters are held elsewhere, as an index packs many together.
struct TextView {
  bool ascii = false;
  std::string_view bytes;                            // ASCII: the folded bytes
  const std::vector<std::string>* folded = nullptr;  // otherwise: the folded characters
  const unsigned char* classes = nullptr;
  std::size_t size() const { return ascii ? bytes.size() : folded->size(); }
};
TextView view(const Prepared& text);
// A query drops its blanks; a text keeps every character.
Prepared prepareQuery(std::string_view query);
Prepared prepareText(std::string_view text);
std::optional<Match> match(const Prepared& query, const Prepared& text);
std::optional<Match> match(const Prepared& query, const TextView& text);
// The score of match() alone, without building the positions.
std::optional<double> score(const Prepared& query, const Prepared& text);

// The best alignment before the text's length is counted: its value and the place of its
// last character. A text that extends this one with none of the query's characters aligns
// the same, so one alignment serves both.
struct Alignment {
  double value = 0;
  int end = -1;
};
std::optional<Alignment> bestAlignment(const Prepared& query, const Prepared& text);
std::optional<Alignment> bestAlignment(const Prepared& query, const TextView& text);
// One place of a row of the alignment table: where the row's query character can end an
// in-order alignment of the query up to it, with the best value there. A row holds every such
// place of the text, ascending, so the row of a longer query follows from it alone.
struct Cell {
  std::uint32_t place;
  double value;
};
// ASCII query and text only. Appends the row of the query's first character to `row`, its
// places from `from` on: a row's places before `from` are those of the text's first `from`
// characters alone.
void firstRow(const Prepared& query, const TextView& text, std::vector<Cell>& row, std::size_t from = 0);
// Appends the row of query character `k` to `row`, from the row of character k - 1.
void nextRow(const Prepared& query, std::size_t k, const TextView& text, const Cell* previous, std::size_t count,
             std::vector<Cell>& row, std::size_t from = 0);
// The alignment a last row ends: as bestAlignment() gives for the whole query.
std::optional<Alignment> bestOf(const Cell* row, std::size_t count);
// The score of an alignment in a text of `textLength` characters.
double finished(const Alignment& alignment, std::size_t queryLength, std::size_t textLength);
// Whether the query's characters begin with every character of `prefix`: then each text that
// matches the query matches `prefix` too.
bool startsWith(const Prepared& query, const Prepared& prefix);

}  // namespace FuzzyMatcher

}  // namespace cvl
