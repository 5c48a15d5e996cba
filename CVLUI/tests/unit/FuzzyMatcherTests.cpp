/*
 * Checks the scores and positions of FuzzyMatcher and the order that PaletteRanker derives from
 * them. Fixed tables pin down worked numbers, while the faster routes are compared with the plain
 * ones: scoring alone and row by row against a full match, and an Index kept across queries
 * against referenceRanking. Pseudo-random texts come from a fixed seed, so a failure repeats on
 * the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "CVLUIModel/Commands/FuzzyMatcher.h"
#include "CVLUIModel/Commands/PaletteRanker.h"

namespace cvl {
namespace {

TEST(FuzzyMatcher, ScoresAndPositions) {
  struct Case {
    const char* query;
    const char* text;
    // Zero marks a row that checks positions only.
    double score;
    // Indexes into the text, one for each matched query character, spaces in the query aside. In
    // the last row the f of "fin" is at 7, though it is the code point at index 9, and it wins
    // over the earlier f at 2.
    std::vector<int> positions;
  };
  const std::vector<Case> table = {
      {"ab", "ab", 9.5, {0, 1}},
      {"ab", "abc", 7.49, {0, 1}},
      {"ab", "xab", 3.45, {1, 2}},
      {"ab", "a_b", 5.11, {0, 2}},
      {"a1", "a1", 10.1, {0, 1}},
      {"ss", "SyncStatus", 4.88, {0, 4}},
      {"gc", "git commit", 4.88, {0, 4}},
      {"a b", "ab", 9.5, {0, 1}},
      {"aa", "aaa", 7.49, {0, 1}},
      {"h1", "host1", 4.33, {0, 4}},
      {"ST", "st", 9.5, {0, 1}},
      {"e", "\u00c9", 7.0, {0}},
      {"e", "e\u0301", 7.0, {0}},
      // Positions count user-perceived characters: the accented pair and the flag are one each.
      {"cf", "cafe\u0301 \U0001F1E9\U0001F1EA fin", 0, {0, 7}},
  };
  for (const auto& c : table) {
    const auto match = FuzzyMatcher::match(c.query, c.text);
    // Stops the test on a miss, because the lines below dereference the match.
    ASSERT_TRUE(match) << c.query << " / " << c.text;
    if (c.score != 0) {
      // The table is rounded to two decimals, so half a hundredth is the widest tolerance that
      // still tells neighbouring values apart.
      EXPECT_NEAR(match->score, c.score, 0.005) << c.query << " / " << c.text;
    }
    EXPECT_EQ(match->positions, c.positions) << c.query << " / " << c.text;
  }
}

// A blank query is a match with score 0 and no positions, even on an empty text; a miss is
// nullopt. The misses cover a query longer than the text, an absent character and characters in
// the wrong order.
TEST(FuzzyMatcher, EmptyQueriesAndMisses) {
  for (const char* query : {"", "  \t"}) {
    for (const char* text : {"", "anything"}) {
      EXPECT_EQ(FuzzyMatcher::match(query, text), FuzzyMatcher::Match{}) << query << "/" << text;
    }
  }
  EXPECT_EQ(FuzzyMatcher::match("abc", "ab"), std::nullopt);
  EXPECT_EQ(FuzzyMatcher::match("az", "abc"), std::nullopt);
  EXPECT_EQ(FuzzyMatcher::match("ba", "ab"), std::nullopt);
  EXPECT_EQ(FuzzyMatcher::separators().size(), 10u);
}

// Texts drawn from a few characters, so that most queries match in many ways.
std::string drawn(std::uint32_t& seed, const std::vector<std::string>& alphabet, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps by definition, which this generator relies on. The seed is a
    // reference, so successive calls continue one sequence.
    seed = seed * 1664525u + 1013904223u;
    // Uses the upper bits, as the low bits of such a generator repeat after short cycles. The
    // alphabet must not be empty, or the remainder would divide by zero.
    text += alphabet[(seed >> 16) % alphabet.size()];
  }
  return text;
}

TEST(FuzzyMatcher, ScoreAloneAndExtendedTextsAgreeWithTheFullMatch) {
  const std::vector<std::vector<std::string>> alphabets = {
      {"a", "b", "A", "-", "1", "."},
      {"0", "1", ".", " ", "7"},
      {"e", "é", "E", "_", "c", "É"},
  };
  std::uint32_t seed = 7;
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 400; ++round) {
      // Queries have 1 to 5 drawn entries and texts 0 to 22. As 5 and 23 share no factor, 400
      // rounds reach every pair of lengths.
      const std::string query = drawn(seed, alphabet, 1 + round % 5);
      const std::string text = drawn(seed, alphabet, round % 23);
      const auto q = FuzzyMatcher::prepareQuery(query);
      const auto t = FuzzyMatcher::prepareText(text);
      const auto full = FuzzyMatcher::match(q, t);
      const auto alone = FuzzyMatcher::score(q, t);
      ASSERT_EQ(alone.has_value(), full.has_value()) << query << " / " << text;
      // The rows are tried for ASCII on both sides only. A query drawn as nothing but spaces has
      // no characters left to match, and the first row needs one.
      if (q.ascii && t.ascii && q.size() > 0) {
        // Row by row, one query character at a time, as typing extends a query.
        std::vector<FuzzyMatcher::Cell> row;
        FuzzyMatcher::firstRow(q, FuzzyMatcher::view(t), row);
        for (std::size_t k = 1; k < q.size(); ++k) {
          std::vector<FuzzyMatcher::Cell> next;
          // Row k is computed from row k - 1, so the result goes to a separate vector and replaces
          // the old row afterwards.
          FuzzyMatcher::nextRow(q, k, FuzzyMatcher::view(t), row.data(), row.size(), next);
          row = std::move(next);
        }
        const auto rowEnd = FuzzyMatcher::bestOf(row.data(), row.size());
        ASSERT_EQ(rowEnd.has_value(), full.has_value()) << query << " / " << text;
        if (full) {
          // A cell's score does not yet account for the lengths; finished applies them. This lets
          // one row serve texts with different endings.
          EXPECT_EQ(FuzzyMatcher::finished(*rowEnd, q.size(), t.size()), full->score) << query << " / " << text;
          EXPECT_EQ(rowEnd->end, full->positions.back()) << query << " / " << text;
        }
      }
      if (!full) continue;
      // Exactly equal: the ranking breaks ties on equal scores.
      EXPECT_EQ(*alone, full->score) << query << " / " << text;
      // A rest without the query's characters leaves the alignment as it was.
      const std::string extended = text + " zz;";
      const auto longer = FuzzyMatcher::prepareText(extended);
      const auto alignment = FuzzyMatcher::bestAlignment(q, t);
      ASSERT_TRUE(alignment);
      // Finishing the old alignment with the new length must equal a full match on the longer
      // text, so an alignment can be reused when only the tail differs.
      EXPECT_EQ(FuzzyMatcher::finished(*alignment, q.size(), longer.size()), FuzzyMatcher::match(q, longer)->score)
          << query << " / " << extended;
    }
  }
}

// The fields are id, title, keywords, priority and a flag. A candidate with the flag set, here
// "c", is left out of a blank query's list unless it is among the recents.
std::vector<PaletteRanker::Candidate> worked() {
  return {
      {"a", "Sync Now", "", 0, false},
      {"b", "Settings", "preferences", 0, false},
      {"c", "Lock App", "security", 0, true},
      {"d", "Show Files", "", 0, false},
  };
}

TEST(PaletteRanker, RanksWithRecencyAndKeywords) {
  const auto ranked = PaletteRanker::rank(worked(), "s", {"d", "b"}, 60);
  ASSERT_EQ(ranked.size(), 4u);
  // "Sync Now" and "Settings" both score 4.93 for the "s", so the 7.43 of "b" shows a bonus of 2.5
  // for the second recent; the first, "d", gets 5 on top of 4.91. "c" matches only in its
  // keywords, which count at 0.6.
  const std::vector<std::pair<std::string, double>> expected = {{"d", 9.91}, {"b", 7.43}, {"a", 4.93}, {"c", 1.008}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ranked[i].id, expected[i].first);
    EXPECT_NEAR(ranked[i].score, expected[i].second, 0.0005) << ranked[i].id;
  }
  EXPECT_EQ(ranked[0].titlePositions, std::vector<int>{0});
  EXPECT_TRUE(ranked[3].titlePositions.empty());

  const auto pref = PaletteRanker::rank(worked(), "pref", {}, 60);
  ASSERT_EQ(pref.size(), 1u);
  EXPECT_EQ(pref[0].id, "b");
  // The keyword match is worth 9.18, and 0.6 of that is 5.508.
  EXPECT_NEAR(pref[0].score, 5.508, 0.0005);
  EXPECT_TRUE(pref[0].titlePositions.empty());
}

TEST(PaletteRanker, EmptyQueriesLimitsAndTies) {
  struct Case {
    std::string query;
    std::vector<std::string> recents;
    int limit;
    std::vector<std::string> ids;
  };
  // Recents come first in their own order, and an id that no candidate has, such as "x", is
  // ignored.
  const std::vector<Case> table = {
      {"", {}, 60, {"a", "b", "d"}},
      {"  ", {}, 60, {"a", "b", "d"}},
      {"", {"c", "x", "d"}, 60, {"c", "d", "a", "b"}},
      {"", {}, 2, {"a", "b"}},
      {"", {}, 0, {}},
      {"s", {}, 0, {}},
  };
  for (const auto& c : table) {
    std::vector<std::string> ids;
    for (const auto& ranked : PaletteRanker::rank(worked(), c.query, c.recents, c.limit)) {
      ids.push_back(ranked.id);
      if (c.query.find_first_not_of(' ') == std::string::npos) {
        EXPECT_EQ(ranked.score, 0);
      }
    }
    EXPECT_EQ(ids, c.ids) << "'" << c.query << "' limit " << c.limit;
  }
  const std::vector<PaletteRanker::Candidate> twins = {{"x", "Same", "", 0, false}, {"y", "Same", "", 0, false}};
  const auto tied = PaletteRanker::rank(twins, "sa", {}, 60);
  ASSERT_EQ(tied.size(), 2u);
  EXPECT_EQ(tied[0].id, "x");
  EXPECT_EQ(tied[1].id, "y");
}

// The straightforward ranking: every candidate matched afresh, sorted stably by score.
std::vector<PaletteRanker::Ranked> referenceRanking(const std::vector<PaletteRanker::Candidate>& candidates,
                                                    const std::string& query, const std::string& excluded) {
  std::vector<PaletteRanker::Ranked> result;
  for (const auto& candidate : candidates) {
    if (candidate.id == excluded) continue;
    const auto title = FuzzyMatcher::match(query, candidate.title);
    const auto joined = candidate.keywords.empty()
                            ? std::nullopt
                            : FuzzyMatcher::match(query, candidate.title + " " + candidate.keywords);
    if (!title && !joined) continue;
    PaletteRanker::Ranked ranked{candidate.id, 0, {}};
    if (title) {
      ranked.score = joined ? std::max(title->score, 0.6 * joined->score) : title->score;
      ranked.titlePositions = title->positions;
    } else {
      ranked.score = 0.6 * joined->score;
      // Counted in the matcher's characters and not in bytes, since positions use that unit;
      // "Café" has 4. Positions from this length on lie in the keywords and cannot be highlighted
      // in the title.
      const auto length = static_cast<int>(FuzzyMatcher::prepareText(candidate.title).size());
      for (const int position : joined->positions) {
        if (position < length) ranked.titlePositions.push_back(position);
      }
    }
    ranked.score += candidate.priority;
    result.push_back(std::move(ranked));
  }
  // Stability keeps equal scores in candidate order, which the index must reproduce.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  if (result.size() > 25) result.resize(25);
  return result;
}

TEST(PaletteRanker, AnIndexKeptWhileTypingRanksAsAFreshMatchDoes) {
  std::vector<PaletteRanker::Candidate> candidates;
  const char* roles[] = {"web", "db", "Caf\u00e9", "queue", "api-\u00dcber"};
  for (int i = 0; i < 60; ++i) {
    const std::string id = std::to_string(i);
    const std::string title = std::string(roles[i % 5]) + "-" + (i % 2 ? "prod" : "staging") + "-" + id;
    const std::string words = "10.0." + std::to_string(i % 7) + "." + id + " deploy@10.0.1." + id + ":22 tag" + id;
    // Three rows of one title in a row, as the palette lists a host.
    candidates.push_back({"host:" + id, title, words, 0.3, false});
    candidates.push_back({"files:" + id, title, words + " sftp files", 0.1, true});
    // The rest after a run's first keywords: none, ASCII, or with an accent.
    const std::string rest = i % 3 == 1 ? " edit" : " EDIT caf\u00e9";
    candidates.push_back({"edit:" + id, title, i % 3 ? words + rest : "", 0, true});
  }
  // The order matters, because one index lives through the whole list and may reuse what the
  // previous query left. The second member is an id to exclude, empty for none.
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"w", ""},          {"we", ""},         {"web", ""},        {"web-p", "host:11"}, {"web-pr", ""},
      {"web-pro", ""},    {"web", ""},        {"webx", ""},       {"1", ""},            {"10", ""},
      {"10.", ""},        {"10.0.1.7", ""},   {"10.0.1.7 ", ""},  {"10 0", ""},         {"caf", ""},
      {"cafe", ""},       {"caf\u00e9", ""}, {"caf\u00e9p", ""}, {"\u00fc", ""},       {"\u00fcb", ""},
      {"", ""},           {"sftp", ""},       {"sftp f", ""},     {"edit", "edit:1"},    {"edit 1", ""},
      // A folded accent narrows to the plain letter and on.
      {"\u00e9", ""},    {"e", ""},          {"ed", ""},         {"edit c", ""},        {"17", ""},
      {"17 s", ""},
      // Typed on after a query that was not: rows kept from afresh, then extended.
      {"10.0.1.7", ""},   {"10 0", ""},       {"10 0.", ""},      {"10 0.1", ""},        {"10 0.17", ""},
      {"w", ""},          {"wes", ""},        {"wesf", ""},       {"wesft", ""},
      // Characters only the keywords' rest holds.
      {"s", ""},          {"sf", ""},         {"sft", ""},        {"sftp", ""},          {"x", ""},
      {"xe", ""},         {"xed", ""},
  };
  // One range, three, and seven whose even splits fall inside runs of one title.
  for (const std::size_t shards : {1u, 3u, 7u}) {
    PaletteRanker::Index index(candidates, shards);
    for (const auto& [query, excluded] : typed) {
      const auto ranked = index.rank(query, {}, 25, excluded.empty() ? nullptr : &excluded);
      // The blank query still runs, so that the index passes through that state, but it is not
      // compared: the reference has no rule for hiding flagged candidates.
      if (query.empty()) continue;
      const auto expected = referenceRanking(candidates, query, excluded);
      ASSERT_EQ(ranked.size(), expected.size()) << "'" << query << "' in " << shards;
      for (std::size_t i = 0; i < ranked.size(); ++i) {
        EXPECT_EQ(ranked[i].id, expected[i].id) << "'" << query << "' row " << i << " in " << shards;
        EXPECT_DOUBLE_EQ(ranked[i].score, expected[i].score) << "'" << query << "' row " << i << " in " << shards;
        EXPECT_EQ(ranked[i].titlePositions, expected[i].titlePositions) << "'" << query << "' row " << i;
      }
    }
  }
}

TEST(PaletteRanker, TiesAtTheLimitKeepTheCandidatesOrderAcrossRanges) {
  // Forty titles that score alike, runs of two equal ones among them.
  std::vector<PaletteRanker::Candidate> candidates;
  for (int i = 0; i < 40; ++i) {
    // Neighbours share a title, so 0 and 1 both give "ab-10", and all numbers have two digits to
    // keep the lengths equal.
    const std::string title = "ab-" + std::to_string(10 + i / 2);
    candidates.push_back({"id" + std::to_string(i), title, i % 2 ? "" : "ab", 0, false});
  }
  std::vector<std::string> first;
  for (int i = 0; i < 25; ++i) first.push_back("id" + std::to_string(i));
  // With 40 ranges there are as many as candidates, so runs of equal titles and the cut at 25 have
  // to hold across range borders.
  for (const std::size_t shards : {1u, 3u, 7u, 40u}) {
    PaletteRanker::Index index(candidates, shards);
    for (const char* query : {"a", "ab", "ab-", "b"}) {
      std::vector<std::string> ids;
      for (const auto& ranked : index.rank(query, {}, 25)) ids.push_back(ranked.id);
      EXPECT_EQ(ids, first) << query << " in " << shards;
    }
  }
}

TEST(PaletteRanker, RecentListAdding) {
  using List = std::vector<std::string>;
  // An entry already present moves to the front and is not listed twice.
  EXPECT_EQ(RecentList::adding("x", {"a", "x", "b"}, 20), (List{"x", "a", "b"}));
  EXPECT_EQ(RecentList::adding("x", {}, 20), List{"x"});
  List full;
  for (int i = 0; i < 20; ++i) full.push_back(std::to_string(i));
  const auto added = RecentList::adding("y", full, 20);
  ASSERT_EQ(added.size(), 20u);
  EXPECT_EQ(added.front(), "y");
  // The list was full with "0" to "19", so adding one drops the oldest, "19".
  EXPECT_EQ(added.back(), "18");
}

}  // namespace
}  // namespace cvl
