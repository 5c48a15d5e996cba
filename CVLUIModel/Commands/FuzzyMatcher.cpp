/*
 * Finds the best-scoring way to place a query's characters in order within a text, by dynamic
 * programming with one row per query character. Preparation folds the characters and records their
 * classes, from which the bonus of each place follows. match() keeps the whole table to recover
 * positions, bestAlignment() keeps two rows, and firstRow() with nextRow() leave the rows to the
 * caller, so that a longer query can go on from them. These three paths repeat the same constants,
 * which must change together. finished() then adds the terms that depend on the text's length.
 */
#include "CVLUIModel/Commands/FuzzyMatcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "CVLBase/Text/Text.h"

using namespace cvl::Text;

namespace cvl::FuzzyMatcher {

namespace {

// Stands for "no alignment ends here". Adding finite numbers leaves it infinite, so it passes
// through the arithmetic unharmed and is filtered out afterwards.
constexpr double none = -std::numeric_limits<double>::infinity();

// Bit flags, since one character can hold several: a blank is whitespace and separator, 1 + 16 =
// 17. Five flags keep every combination below 32, the side of bonusTable; a sixth would need a
// larger table and mask.
enum Class : unsigned char { whitespace = 1, lower = 2, upper = 4, number = 8, separator = 16 };

// A carriage return is shut out because CR LF is one user-perceived character, while the ASCII
// path counts one character per byte.
bool isASCIIWithoutCR(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
  }
  return true;
}

unsigned char classify(char c) {
  unsigned char classes = 0;
  if (c == ' ' || (c >= '\t' && c <= '\r')) classes |= whitespace;
  if (c >= 'a' && c <= 'z') classes |= lower;
  if (c >= 'A' && c <= 'Z') classes |= upper;
  if (c >= '0' && c <= '9') classes |= number;
  // Must list the same ten characters as separators(), which the Unicode path consults; otherwise
  // a character would score differently once its text holds a non-ASCII letter.
  if (std::string_view(" -_./@:([\t").find(c) != std::string_view::npos) classes |= separator;
  return classes;
}

unsigned char asciiClasses(char c) {
  static const auto table = [] {
    std::array<unsigned char, 128> classes{};
    for (int c = 0; c < 128; ++c) classes[static_cast<std::size_t>(c)] = classify(static_cast<char>(c));
    return classes;
  }();
  return table[static_cast<unsigned char>(c) & 0x7f];
}

// Yields exactly one entry per character, so that indexes into the folded text stay positions in
// the original. When folding gives more or fewer than one character, the first character of the
// lowercase form stands in, or a blank if there is none. Composing at the end gives equivalent
// spellings the same bytes, which is what sameCharacter() compares.
std::string fold(const std::string& character) {
  std::string folded = foldedIgnoringCaseAndDiacritics(character);
  if (characterCount(folded) != 1) {
    const auto lower = characters(lowercased(character));
    folded = lower.empty() ? std::string(" ") : lower.front();
  }
  return canonicallyComposed(folded);
}

unsigned char unicodeClasses(const std::string& character) {
  const auto values = scalars(character);
  if (values.empty()) return 0;
  unsigned char classes = 0;
  const bool single = values.size() == 1;
  if (hasProperty(values[0], ScalarProperty::whiteSpace)) classes |= whitespace;
  if (hasProperty(values[0], ScalarProperty::numeric)) classes |= number;
  const std::string lowered = lowercased(character);
  const std::string uppered = uppercased(character);
  const bool cased = single && hasProperty(values[0], ScalarProperty::cased);
  // A character of several scalars has no single property to ask, so it counts as lower when
  // lowercasing leaves it alone and uppercasing changes it. A digit changes under neither and gets
  // no case.
  if ((single && hasProperty(values[0], ScalarProperty::lowercase)) ||
      (lowered == character && (cased || uppered != character))) {
    classes |= lower;
  }
  if ((single && hasProperty(values[0], ScalarProperty::uppercase)) ||
      (uppered == character && (cased || lowered != character))) {
    classes |= upper;
  }
  if (separators().count(character)) classes |= separator;
  return classes;
}

// Refills `out` in place, so a reused one can keep its capacity. Either bytes or folded is filled,
// as `ascii` tells, and classes gets one entry per kept character. Classes come from the character
// before folding, because folding removes the capital that marks a camel hump.
void prepare(std::string_view text, Prepared& out, bool dropWhitespace) {
  out.ascii = isASCIIWithoutCR(text);
  out.bytes.clear();
  out.folded.clear();
  out.classes.clear();
  if (out.ascii) {
    out.bytes.reserve(text.size());
    out.classes.reserve(text.size());
    for (const char c : text) {
      const unsigned char classes = asciiClasses(c);
      if (dropWhitespace && (classes & whitespace)) continue;
      out.bytes.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      out.classes.push_back(classes);
    }
    return;
  }
  for (auto& character : characters(text)) {
    const unsigned char classes = unicodeClasses(character);
    if (dropWhitespace && (classes & whitespace)) continue;
    out.folded.push_back(fold(character));
    out.classes.push_back(classes);
  }
}

// Whether the ASCII query's non-blank characters occur in order in the ASCII text, ignoring
// case; the cheap test that turns most candidates away before any table is built.
bool asciiSubsequence(std::string_view query, std::string_view text) {
  std::size_t p = 0;
  for (const char raw : query) {
    const unsigned char classes = asciiClasses(raw);
    if (classes & whitespace) continue;
    const char wanted = (classes & upper) ? static_cast<char>(raw - 'A' + 'a') : raw;
    // Taking the earliest fit leaves the most text for the characters that follow, so p never has
    // to go back and a failure here is final.
    for (;; ++p) {
      if (p == text.size()) return false;
      const char c = text[p];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == wanted) break;
    }
    // Steps past the character just used, so that "ss" needs two of them in the text.
    ++p;
  }
  return true;
}

}  // namespace

const std::set<std::string>& separators() {
  static const std::set<std::string> set = {" ", "-", "_", ".", "/", "@", ":", "(", "[", "\t"};
  return set;
}

namespace {

// The bonus of a text character at a position after the first, by the classes of the
// character before it and its own.
constexpr double bonusAfter(unsigned char previous, unsigned char current) {
  // The order of the tests decides: in "h-1" the digit follows a separator and gets 1.2, not 0.6.
  // In "b10" the 1 gets 0.6 and the 0, inside the run, nothing.
  if (previous & separator) return 1.2;
  if ((previous & lower) && (current & upper)) return 1.2;
  if (previous & number) return 0.0;
  if (current & number) return 0.6;
  return 0.0;
}

// Worked out at compile time, which leaves one lookup per place. A blank (17) followed by a
// capital (4) sits at 17 * 32 + 4 = 548 and holds 1.2.
constexpr auto bonusTable = [] {
  std::array<double, 32 * 32> values{};
  for (unsigned previous = 0; previous < 32; ++previous) {
    for (unsigned current = 0; current < 32; ++current) {
      values[previous * 32 + current] =
          bonusAfter(static_cast<unsigned char>(previous), static_cast<unsigned char>(current));
    }
  }
  return values;
}();

// The first place has no character before it and gets 2.0, more than the 1.2 a later place can
// reach.
inline double bonusAt(const TextView& t, std::size_t i) {
  if (i == 0) return 2.0;
  return bonusTable[static_cast<std::size_t>(t.classes[i - 1] & 31) * 32 + (t.classes[i] & 31)];
}

// Folded characters compare as texts; ASCII ones as bytes.
bool sameCharacter(const Prepared& q, std::size_t k, const TextView& t, std::size_t p) {
  if (q.ascii && t.ascii) return q.bytes[k] == t.bytes[p];
  // In a mixed pair the ASCII byte is viewed as a text of one character, so plain letters still
  // match when the other side also holds accented ones.
  const std::string_view qc = q.ascii ? std::string_view(&q.bytes[k], 1) : std::string_view(q.folded[k]);
  const std::string_view tc = t.ascii ? std::string_view(&t.bytes[p], 1) : std::string_view((*t.folded)[p]);
  return qc == tc;
}

// Each query character's earliest place (the in-order test forwards) and latest place (the
// same test backwards); no alignment puts a character outside that window. False when the
// query is not in the text in order. The query is not empty and not longer than the text.
template <typename Same>
bool findWindows(std::size_t n, std::size_t length, const Prepared& q, const TextView& t, Same same,
                 std::vector<std::size_t>& first, std::vector<std::size_t>& last) {
  // For the query "ab" in the text "aabb" the result is first {0, 2} and last {1, 3}.
  first.resize(n);
  last.resize(n);
  if (q.ascii && t.ascii) {
    const char* const begin = t.bytes.data();
    const char* cursor = begin;
    const char* const stop = begin + length;
    for (std::size_t k = 0; k < n; ++k) {
      const void* found = std::memchr(cursor, q.bytes[k], static_cast<std::size_t>(stop - cursor));
      if (!found) return false;
      first[k] = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
      cursor = static_cast<const char*>(found) + 1;
    }
  } else {
    for (std::size_t k = 0, p = 0;; ++p) {
      // Tested before the end of the text, so that a query whose last character is also the text's
      // last one succeeds.
      if (k == n) break;
      if (p == length) return false;
      if (same(k, p)) first[k++] = p;
    }
  }
  // Needs no bounds check: the forward pass has proved that a placement exists, so each backward
  // step stops at first[k] or later.
  for (std::size_t k = n, p = length; k-- > 0;) {
    do --p;
    while (!same(k, p));
    last[k] = p;
  }
  return true;
}

// The best alignment's value and where it ends, computed as align() does but over the
// places each query character matches only, without a way back. A row's places hold its
// finite values, ascending.
template <typename Same>
std::optional<Alignment> bestAlignment(const Prepared& q, const TextView& t, Same same) {
  struct Cell {
    std::size_t place;
    double value;
  };
  // Kept per thread to save allocations. Each buffer is resized and overwritten or cleared before
  // it is read, so nothing carries over from an earlier call.
  thread_local std::vector<std::size_t> first;
  thread_local std::vector<std::size_t> last;
  thread_local std::vector<Cell> previous;
  thread_local std::vector<Cell> current;
  const std::size_t n = q.size();
  const std::size_t length = t.size();
  if (!findWindows(n, length, q, t, same, first, last)) return std::nullopt;

  current.clear();
  // The first character pays 0.04 for each character skipped before it: at place 5, after a blank,
  // it scores 1 + 1.2 - 0.2 = 2.0.
  for (std::size_t p = first[0]; p <= last[0]; ++p) {
    if (same(0, p)) current.push_back({p, 1.0 + bonusAt(t, p) - 0.04 * static_cast<double>(p)});
  }
  for (std::size_t k = 1; k < n; ++k) {
    std::swap(previous, current);
    current.clear();
    // The best of the previous row's values two or more places back, with the gap's cost
    // counted from there.
    double best = none;
    std::size_t j = 0;
    for (std::size_t p = first[k]; p <= last[k]; ++p) {
      if (!same(k, p)) continue;
      // Places ascend in both rows, so j only moves forward and the previous row is walked once
      // per query character, not once per place.
      for (; j < previous.size() && previous[j].place + 2 <= p; ++j) {
        // Adding 0.08 per place here and taking off 0.08 * (p - 1) below charges just the
        // characters between. From place 2 to place 6 that is 0.16 - 0.40 = -0.24, for the three
        // skipped ones.
        const double value = previous[j].value + 0.08 * static_cast<double>(previous[j].place);
        if (value > best) best = value;
      }
      // The loop above stops at the first cell beyond p - 2, so this cell is the only one that can
      // lie directly before p.
      const double adjacent = j < previous.size() && previous[j].place + 1 == p ? previous[j].value + 1.5 : none;
      const double gap = best - 0.08 * static_cast<double>(p - 1);
      const double value = (gap > adjacent ? gap : adjacent) + 1.0 + bonusAt(t, p);
      // A place with no earlier cell to continue from is still at minus infinity and is left out,
      // which keeps the row to finite values.
      if (value > none) current.push_back({p, value});
    }
  }

  Alignment result{none, -1};
  for (const Cell& cell : current) {
    // Strictly greater, so the earliest place wins among equal values; align() and bestOf() break
    // ties the same way.
    if (cell.value > result.value) {
      result.value = cell.value;
      result.end = static_cast<int>(cell.place);
    }
  }
  if (result.end < 0) return std::nullopt;
  return result;
}

// The best alignment's score; its positions go to `positions` (one per query character).
std::optional<double> align(const Prepared& q, const TextView& t, std::vector<int>& positions) {
  thread_local std::vector<double> scores;
  thread_local std::vector<int> back;
  const std::size_t n = q.size();
  positions.clear();
  if (n == 0) return 0.0;
  const std::size_t length = t.size();
  if (length < n) return std::nullopt;

  auto same = [&](std::size_t k, std::size_t p) { return sameCharacter(q, k, t, p); };

  thread_local std::vector<std::size_t> first;
  thread_local std::vector<std::size_t> last;
  if (!findWindows(n, length, q, t, same, first, last)) return std::nullopt;
  auto bonus = [&](std::size_t i) { return bonusAt(t, i); };

  // Row k starts at k * length. scores holds the best value with query character k at a place, and
  // back the place character k - 1 then has, the way back that bestAlignment() does without.
  scores.assign(n * length, none);
  back.assign(n * length, -1);
  auto S = [&](std::size_t k, std::size_t p) -> double& { return scores[k * length + p]; };
  auto B = [&](std::size_t k, std::size_t p) -> int& { return back[k * length + p]; };

  for (std::size_t p = first[0]; p <= last[0]; ++p) {
    if (same(0, p)) S(0, p) = 1.0 + bonus(p) - 0.04 * static_cast<double>(p);
  }
  for (std::size_t k = 1; k < n; ++k) {
    double best = none;
    int source = -1;
    // Starts right behind the previous character's earliest place, not at first[k], so that `best`
    // has seen every value of the previous row at least two places back by the time a match for k
    // turns up.
    for (std::size_t p = first[k - 1] + 1; p <= last[k]; ++p) {
      if (p >= 2 && std::isfinite(S(k - 1, p - 2))) {
        const double value = S(k - 1, p - 2) + 0.08 * static_cast<double>(p - 2);
        if (value > best) {
          best = value;
          source = static_cast<int>(p - 2);
        }
      }
      // Comes after the update of `best`, because a place that does not match must still hand on
      // the value two places before it.
      if (!same(k, p)) continue;
      std::optional<double> candidate;
      int from = -1;
      if (std::isfinite(S(k - 1, p - 1))) {
        candidate = S(k - 1, p - 1) + 1.5;
        from = static_cast<int>(p - 1);
      }
      if (std::isfinite(best)) {
        const double gap = best - 0.08 * static_cast<double>(p - 1);
        // On a tie the adjacent predecessor stays, so the positions keep the unbroken run.
        if (!candidate || gap > *candidate) {
          candidate = gap;
          from = source;
        }
      }
      if (candidate) {
        S(k, p) = *candidate + 1.0 + bonus(p);
        B(k, p) = from;
      }
    }
  }

  int end = -1;
  double top = none;
  for (std::size_t p = first[n - 1]; p <= last[n - 1]; ++p) {
    if (std::isfinite(S(n - 1, p)) && S(n - 1, p) > top) {
      top = S(n - 1, p);
      end = static_cast<int>(p);
    }
  }
  if (end < 0) return std::nullopt;

  positions.assign(n, 0);
  positions[n - 1] = end;
  // back at the place of character k names the place of character k - 1. The loop ends at k = 1
  // because row 0 has no predecessor, and does not run for a query of one character.
  for (std::size_t k = n - 1; k >= 1; --k) {
    positions[k - 1] = B(k, static_cast<std::size_t>(positions[k]));
  }
  return finished(Alignment{top, end}, n, length);
}

}  // namespace

Prepared prepareQuery(std::string_view query) {
  Prepared prepared;
  prepare(query, prepared, true);
  return prepared;
}

Prepared prepareText(std::string_view text) {
  Prepared prepared;
  prepare(text, prepared, false);
  return prepared;
}

// The view borrows the bytes, folded characters and classes, so `text` must outlive it and stay
// unchanged meanwhile.
TextView view(const Prepared& text) {
  return TextView{text.ascii, text.bytes, &text.folded, text.classes.data()};
}

std::optional<Match> match(const Prepared& query, const Prepared& text) { return match(query, view(text)); }

std::optional<Match> match(const Prepared& query, const TextView& text) {
  Match result;
  const auto score = align(query, text, result.positions);
  if (!score) return std::nullopt;
  result.score = *score;
  return result;
}

std::optional<Alignment> bestAlignment(const Prepared& query, const Prepared& text) {
  return bestAlignment(query, view(text));
}

std::optional<Alignment> bestAlignment(const Prepared& query, const TextView& text) {
  const std::size_t n = query.size();
  // There is no last character to point to, hence -1; finished() returns 0 for an empty query
  // before it looks at the end.
  if (n == 0) return Alignment{0.0, -1};
  if (text.size() < n) return std::nullopt;
  // Picking the comparison here gives the ASCII case a bare byte compare, without testing both
  // flags again at every place.
  if (query.ascii && text.ascii) {
    return bestAlignment(query, text, [&](std::size_t k, std::size_t p) { return query.bytes[k] == text.bytes[p]; });
  }
  return bestAlignment(query, text, [&](std::size_t k, std::size_t p) { return sameCharacter(query, k, text, p); });
}

// The query must not be empty. Unlike bestAlignment() this sets no upper window, since the cells
// must also serve longer queries. Places count from the text's start whatever `from` is, so a
// continued row gets the same bonuses and costs as one built at once.
void firstRow(const Prepared& query, const TextView& text, std::vector<Cell>& row, std::size_t from) {
  const char wanted = query.bytes[0];
  const char* const begin = text.bytes.data();
  const char* const end = begin + text.bytes.size();
  for (const char* at = begin + std::min(from, text.bytes.size()); at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(end - at)));
    if (!at) break;
    const auto p = static_cast<std::size_t>(at - begin);
    row.push_back({static_cast<std::uint32_t>(p), 1.0 + bonusAt(text, p) - 0.04 * static_cast<double>(p)});
  }
}

// The same steps as bestAlignment(), over every place after the previous row's first.
void nextRow(const Prepared& query, std::size_t k, const TextView& text, const Cell* previous, std::size_t count,
             std::vector<Cell>& row, std::size_t from) {
  // With no cell to continue from the row stays empty, and previous[0] below must not be read.
  if (count == 0) return;
  const char wanted = query.bytes[k];
  const char* const begin = text.bytes.data();
  const char* const end = begin + text.bytes.size();
  double best = none;
  std::size_t j = 0;
  // Clamping to the text's size keeps the pointer within the text: if the previous row starts at
  // place 4 of a text of five characters, the search begins at its end and finds nothing.
  for (const char* at = begin + std::min(std::max<std::size_t>(previous[0].place + 1, from), text.bytes.size());
       at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(end - at)));
    if (!at) break;
    const auto p = static_cast<std::size_t>(at - begin);
    // When `from` lies further on, the first match takes in all the earlier cells at once.
    // `previous` must therefore be the whole previous row, not just its newly appended part.
    for (; j < count && previous[j].place + 2 <= p; ++j) {
      const double value = previous[j].value + 0.08 * static_cast<double>(previous[j].place);
      if (value > best) best = value;
    }
    const double adjacent = j < count && previous[j].place + 1 == p ? previous[j].value + 1.5 : none;
    const double gap = best - 0.08 * static_cast<double>(p - 1);
    const double value = (gap > adjacent ? gap : adjacent) + 1.0 + bonusAt(text, p);
    if (value > none) row.push_back({static_cast<std::uint32_t>(p), value});
  }
}

// An empty row, meaning that the query is not in the text in order, gives nullopt.
std::optional<Alignment> bestOf(const Cell* row, std::size_t count) {
  Alignment result{none, -1};
  for (std::size_t i = 0; i < count; ++i) {
    if (row[i].value > result.value) {
      result.value = row[i].value;
      result.end = static_cast<int>(row[i].place);
    }
  }
  if (result.end < 0) return std::nullopt;
  return result;
}

// For the query "ab", the text "ab" scores 3 + 2.5 = 5.5, plus 4 for the full match, 9.5 in all.
// "abc" gets 5.5 + 2 - 0.01 = 7.49, and "a-b" gets 5.12 - 0.01 = 5.11.
double finished(const Alignment& alignment, std::size_t queryLength, std::size_t textLength) {
  if (queryLength == 0) return 0.0;
  double score = alignment.value;
  // A match of every character, or of the text's first characters, scores more.
  if (textLength == queryLength) {
    score += 4.0;
  } else if (alignment.end == static_cast<int>(queryLength) - 1) {
    // In-order characters that end at place queryLength - 1 must fill every place up to it, so the
    // end alone shows that the text begins with the query.
    score += 2.0;
  }
  // The lengths are unsigned, so the text must be at least as long as the query, as it is for
  // every alignment found.
  score -= 0.01 * static_cast<double>(textLength - queryLength);
  return score;
}

// Works on folded characters, so case does not count, and an empty prefix fits every query.
bool startsWith(const Prepared& query, const Prepared& prefix) {
  if (prefix.size() > query.size()) return false;
  if (query.ascii && prefix.ascii) return std::string_view(query.bytes).starts_with(prefix.bytes);
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (!sameCharacter(query, k, view(prefix), k)) return false;
  }
  return true;
}

// Only nullopt means no match. A score can be negative: a lone character without a bonus at place
// 100 has 1 - 4 = -3 before the length is counted.
std::optional<double> score(const Prepared& query, const Prepared& text) {
  const auto alignment = bestAlignment(query, text);
  if (!alignment) return std::nullopt;
  return finished(*alignment, query.size(), text.size());
}

std::optional<Match> match(std::string_view query, std::string_view text) {
  // Limited to two ASCII sides, because a byte scan would miss an accented letter that folds to a
  // plain one.
  if (isASCIIWithoutCR(query) && isASCIIWithoutCR(text) && !asciiSubsequence(query, text)) return std::nullopt;
  thread_local Prepared q;
  thread_local Prepared t;
  prepare(query, q, true);
  // A query that is empty or all blanks matches any text with score 0 and no positions.
  if (q.size() == 0) return Match{};
  if (text.size() < q.size()) return std::nullopt;  // fewer bytes than characters cannot match
  prepare(text, t, false);
  return match(q, t);
}



}  // namespace cvl::FuzzyMatcher
