/*
 * Checks how typed text becomes a ranked list of command suggestions. Matching history comes
 * first, ordered by a score of use count and age, then one-line snippets, then the common
 * commands, until the limit is reached. A command that an earlier source has already supplied is
 * not repeated. Ages are mostly measured from the fixed instant in now, which is passed in
 * explicitly, so the results do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "CVLTerminal/History/CommonCommands.h"
#include "CVLTerminal/History/SuggestionRanker.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;
using Source = CommandSuggestion::Source;

const Date now = DateCoding::fromSecondsSinceReferenceDate(800000000);

// A negative ago puts the stamp after now, which is how the tests build entries from the future.
CommandHistoryEntry entry(std::string command, std::int64_t count, std::chrono::seconds ago) {
  return {std::move(command), count, now - ago};
}

// Keeps only the command text, so that tests of order need not spell out source and label.
std::vector<std::string> commands(const std::vector<CommandSuggestion>& suggestions) {
  std::vector<std::string> out;
  for (const auto& suggestion : suggestions) out.push_back(suggestion.command);
  return out;
}

TEST(SuggestionRanker, ScoresFrequencyAndRecency) {
  struct Case {
    std::int64_t count;
    std::chrono::seconds ago;
    double score;
  };
  // The expected values follow log2(count + 1) + 3 / (1 + age in days). A count of 7 from a week
  // ago gives log2(8) + 3 / 8 = 3.375. A future stamp is treated as age 0, otherwise the divisor
  // could shrink and push the score above that of a command used just now.
  const Case cases[] = {
      {0, 0s, 4},                            // a count of 0 counts as 1
      {1, 0s, 4},                            // stamped now
      {1, -3600s, 4},                        // stamped in the future
      {3, 0s, 5},                            //
      {7, 86400s * 7, 3 + 3.0 / 8},          // a week ago: 3.375
      {100, 86400s * 30, 6.658 + 3.0 / 31},  // a month ago: about 6.76
      {1, 43200s, 1 + 2},                    // half a day: 3 / 1.5
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(SuggestionRanker::score(entry("x", c.count, c.ago), now), c.score, 0.001)
        << c.count << " " << c.ago.count();
  }
}

TEST(SuggestionRanker, StampsAtTheEdgesOfTimeScoreAsVeryOldOrAsNow) {
  // These stamps are as far apart as Date allows, so the age has to be worked out without
  // overflowing. The recency part fades to almost 0 and leaves the 1 that comes from the count.
  // The reverse case is a future stamp, hence exactly 1 + 3.
  const CommandHistoryEntry oldest{"x", 1, Date::min()};
  EXPECT_NEAR(SuggestionRanker::score(oldest, Date::max()), 1, 0.001);
  const CommandHistoryEntry latest{"x", 1, Date::max()};
  EXPECT_EQ(SuggestionRanker::score(latest, Date::min()), 4);
}

TEST(SuggestionRanker, OrdersHistoryByScoreThenRecencyThenGivenOrder) {
  // With equal counts, age decides: push scores about 1.585 + 2.939 = 4.52 and pull about 1.585 +
  // 2.88 = 4.47. Fetch and status tie at 4 because a future age counts as 0, so the tie has to be
  // broken by the stamp itself, not by that age.
  const std::vector<CommandHistoryEntry> history = {
      entry("git status", 1, 0s),            // 4
      entry("git stash", 100, 86400s * 30),  // about 6.76
      entry("git diff", 3, 60s),             // close to 5
      entry("git log", 7, 86400s * 7),       // 3.375
      entry("git pull", 2, 3600s),
      entry("git push", 2, 1800s),  // same count, more recent than pull
      entry("git fetch", 1, -60s),  // stamped ahead: the same score as git status, but later
  };
  const auto result = SuggestionRanker::suggestions("git", history, {}, {}, now, 10);
  EXPECT_EQ(commands(result), (std::vector<std::string>{"git stash", "git diff", "git push", "git pull",
                                                        "git fetch", "git status", "git log"}));
  for (const auto& suggestion : result) {
    EXPECT_EQ(suggestion.source, Source::history);
    EXPECT_FALSE(suggestion.label);
  }
}

TEST(SuggestionRanker, EqualScoresKeepTheirOrder) {
  // Count and stamp are both equal, so only a stable order gives this result. The entries are
  // deliberately not alphabetical, so a tie broken by text would fail here.
  const std::vector<CommandHistoryEntry> history = {entry("ls b", 2, 60s), entry("ls a", 2, 60s)};
  EXPECT_EQ(commands(SuggestionRanker::suggestions("ls", history, {}, {}, now, 5)),
            (std::vector<std::string>{"ls b", "ls a"}));
}

TEST(SuggestionRanker, NothingForEmptyTextOrNoRoom) {
  const std::vector<CommandHistoryEntry> history = {entry("ls -la", 1, 0s)};
  const std::vector<SuggestionRanker::Snippet> snippets = {{"list", "ls -la /tmp"}};
  EXPECT_TRUE(SuggestionRanker::suggestions("", history, snippets, CommonCommands::all(), now, 5).empty());
  EXPECT_TRUE(SuggestionRanker::suggestions("ls", history, snippets, CommonCommands::all(), now, 0).empty());
  // The limit is signed: a negative one means no room and must not turn into a huge unsigned
  // count.
  EXPECT_TRUE(SuggestionRanker::suggestions("ls", history, snippets, CommonCommands::all(), now, -1).empty());
}

TEST(SuggestionRanker, TypedTextItselfIsNeverProposed) {
  // The exact match has the higher score, and the common list holds "ls -la" too, yet neither is
  // offered because nothing would be left to complete.
  const std::vector<CommandHistoryEntry> history = {entry("ls -la", 5, 0s), entry("ls -la /var", 1, 0s)};
  EXPECT_EQ(commands(SuggestionRanker::suggestions("ls -la", history, {}, CommonCommands::all(), now, 5)),
            (std::vector<std::string>{"ls -la /var"}));
}

TEST(SuggestionRanker, CommonCommandsNeedTwoCharacters) {
  EXPECT_TRUE(SuggestionRanker::suggestions("l", {}, {}, CommonCommands::all(), now, 5).empty());
  const auto result = SuggestionRanker::suggestions("ls", {}, {}, CommonCommands::all(), now, 5);
  EXPECT_EQ(commands(result), (std::vector<std::string>{"ls -la", "ls -lh"}));
  EXPECT_EQ(result[0].source, Source::common);
  // Two characters, not two bytes.
  EXPECT_TRUE(SuggestionRanker::suggestions("\xC3\xA9", {}, {}, {"\xC3\xA9t\xC3\xA9"}, now, 5).empty());
}

TEST(SuggestionRanker, SnippetsMustBeOneLine) {
  // Outer whitespace is trimmed before the other checks. The first snippet therefore counts as one
  // line despite its trailing newlines, and the last one matches "up" despite its leading spaces.
  // U+2029, the paragraph separator, counts as a line break just as \n does.
  const std::vector<SuggestionRanker::Snippet> snippets = {
      {"Uptime", "uptime\n\n  \n"},
      {"Two lines", "uptime\nw"},
      {"Paragraph", "uptime\u2029w"},
      {"Loaded", "  uptime -p  "},
  };
  const auto result = SuggestionRanker::suggestions("up", {}, snippets, {}, now, 5);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], (CommandSuggestion{"uptime", Source::snippet, "Uptime"}));
  EXPECT_EQ(result[1], (CommandSuggestion{"uptime -p", Source::snippet, "Loaded"}));
}

TEST(SuggestionRanker, SourcesFillInOrderAndNeverRepeat) {
  const std::vector<CommandHistoryEntry> history = {entry("df -h", 1, 0s)};
  const std::vector<SuggestionRanker::Snippet> snippets = {{"Disk", "df -h"}, {"Inodes", "df -i"}};
  // Both history and the first snippet offer "df -h". The history version wins, so the label
  // "Disk" does not appear.
  const auto result = SuggestionRanker::suggestions("df", history, snippets, CommonCommands::all(), now, 5);
  EXPECT_EQ(result, (std::vector<CommandSuggestion>{{"df -h", Source::history, std::nullopt},
                                                    {"df -i", Source::snippet, "Inodes"}}));
}

TEST(SuggestionRanker, LimitStopsEveryLaterSource) {
  std::vector<CommandHistoryEntry> history;
  // Counts run from 1 to 7 at the same age, so a higher number means a higher score. The limit of
  // 5 drops dir1 and dir0 and leaves no room for the snippet or the common commands.
  for (int i = 0; i < 7; ++i) history.push_back(entry("ls dir" + std::to_string(i), 1 + i, 60s));
  const std::vector<SuggestionRanker::Snippet> snippets = {{"s", "ls -1"}};
  const auto result = SuggestionRanker::suggestions("ls", history, snippets, CommonCommands::all(), now, 5);
  EXPECT_EQ(commands(result),
            (std::vector<std::string>{"ls dir6", "ls dir5", "ls dir4", "ls dir3", "ls dir2"}));
}

TEST(SuggestionRanker, StartsWithIsCaseSensitive) {
  EXPECT_TRUE(SuggestionRanker::suggestions("LS", {entry("ls -la", 1, 0s)}, {}, CommonCommands::all(), now, 5)
                  .empty());
}

TEST(CommonCommands, HoldsTheFixedList) {
  const auto& all = CommonCommands::all();
  ASSERT_EQ(all.size(), 86u);
  EXPECT_EQ(all.front(), "ls -la");
  // The trailing space is part of the entry, so an argument can be typed straight after it.
  EXPECT_EQ(all[8], "cat ");
  EXPECT_EQ(all.back(), "kubectl describe pod ");
}

TEST(CommandSuggestion, CompletionIsTheRestAfterTheTypedText) {
  const CommandSuggestion suggestion{"ls -la", Source::history, std::nullopt};
  // An empty completion means that the text is already complete, while nullopt means that the
  // command does not start with it. Callers have to keep the two apart.
  EXPECT_EQ(suggestion.completion("ls"), " -la");
  EXPECT_EQ(suggestion.completion("ls -la"), "");
  EXPECT_EQ(suggestion.completion("cd"), std::nullopt);
  // Equal suggestions must have equal hashes, or unordered containers would fail to find them.
  EXPECT_EQ(std::hash<CommandSuggestion>()(suggestion),
            std::hash<CommandSuggestion>()(CommandSuggestion{"ls -la", Source::history, std::nullopt}));
}

}  // namespace
}  // namespace cvl
