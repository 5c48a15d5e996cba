/*
 * Checks the environment variables a host may define and the text typed into its shell at startup.
 * Validation is strict and reports the first problem, while building the export command silently
 * drops entries that would not pass. The startup input joins that command with the user's own
 * command text, and turns line ends into carriage returns.
 */
#include <gtest/gtest.h>

#include "CVLCore/Remote/HostEnvironment.h"
#include "CVLCore/Remote/StartupInput.h"

namespace cvl {
namespace {

using HostEnvironment::Problem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Turns the thrown problem into a value, so that an empty result means the entries were accepted.
std::optional<Problem> validationProblem(const Entries& entries) {
  try {
    HostEnvironment::validate(entries);
    return std::nullopt;
  } catch (const Problem& problem) {
    return problem;
  }
}

TEST(HostEnvironment, EntryChecks) {
  struct Test {
    std::string name;
    std::string value;
    std::optional<Problem> expected;
  };
  for (const auto& test : std::vector<Test>{
           {"", "x", Problem::emptyName()},
           {"", "\n", Problem::emptyName()},
           {std::string(128, 'N'), "", std::nullopt},
           {std::string(129, 'N'), "", Problem::nameTooLong(std::string(129, 'N'))},
           {"1abc", "", Problem::invalidName("1abc")},
           {"a-b", "", Problem::invalidName("a-b")},
           {"a.b", "", Problem::invalidName("a.b")},
           {"a b", "", Problem::invalidName("a b")},
           {"\u00e9t\u00e9", "", Problem::invalidName("\u00e9t\u00e9")},
           {"_", "", std::nullopt},
           {"Path_2", "", std::nullopt},
           {"V", std::string(4096, 'v'), std::nullopt},
           {"V", std::string(4095, 'v') + "\u00e9", Problem::valueTooLong("V")},
           {"V", "a\tb", Problem::controlCharacterInValue("V")},
           {"V", "a\nb", Problem::controlCharacterInValue("V")},
           {"V", "\u0085", Problem::controlCharacterInValue("V")},
           {"V", "\x7f", Problem::controlCharacterInValue("V")},
       }) {
    EXPECT_EQ(HostEnvironment::validateEntry(test.name, test.value), test.expected) << test.name;
  }
}

TEST(HostEnvironment, Validation) {
  Entries many;
  for (int i = 0; i < 64; ++i) many.emplace_back("V" + std::to_string(i), "x");
  EXPECT_EQ(HostEnvironment::validate(many).size(), 64u);
  // The 65th entry is also invalid and stands first, yet the count is reported, so the limit is
  // tested before the entries.
  many.insert(many.begin(), {"1bad", ""});
  EXPECT_EQ(validationProblem(many), Problem::tooMany());
  // Names differ by case, so "a" and "A" are two variables.
  EXPECT_EQ(validationProblem({{"a", "1"}, {"A", "2"}}), std::nullopt);
  EXPECT_EQ(validationProblem({{"a", "1"}, {"a", "2"}}), Problem::duplicateName("a"));
  // Entries are checked in turn: the empty name in second place is found before the duplicate in
  // third.
  EXPECT_EQ(validationProblem({{"a", "1"}, {"", "2"}, {"a", "3"}}), Problem::emptyName());
  EXPECT_TRUE(HostEnvironment::validate({}).empty());
  EXPECT_EQ(HostEnvironment::validate({{"B", "2"}, {"A", "it's"}}),
            (HostEnvironment::Variables{{"A", "it's"}, {"B", "2"}}));
}

TEST(HostEnvironment, ProblemSentences) {
  EXPECT_STREQ(Problem::invalidName("1x").what(),
               "\"1x\" is not a valid variable name. Use letters, digits and _, not starting with a digit.");
  // A long name is cut to 32 characters and an ellipsis, which keeps the message short.
  EXPECT_STREQ(Problem::nameTooLong(std::string(40, 'n')).what(),
               ("The variable name \"" + std::string(32, 'n') + "\u2026\" is too long.").c_str());
  EXPECT_STREQ(Problem::duplicateName("A").what(), "The variable \"A\" is set more than once.");
  EXPECT_STREQ(Problem::valueTooLong("A").what(), "The value of \"A\" is too long.");
  EXPECT_STREQ(Problem::controlCharacterInValue("A").what(),
               "The value of \"A\" contains a line break or control character.");
  EXPECT_STREQ(Problem::emptyName().what(), "Enter a name for each environment variable.");
  EXPECT_STREQ(Problem::tooMany().what(), "A host can have at most 64 environment variables.");
}

TEST(HostEnvironment, ExportCommand) {
  // A single quote cannot be escaped inside single quotes, so the value closes the quotes, adds an
  // escaped quote and opens them again. The variables come out sorted by name, whatever order they
  // were given in.
  EXPECT_EQ(HostEnvironment::exportCommand({{"B", "2"}, {"A", "it's"}}), " export A='it'\\''s' B='2'");
  EXPECT_EQ(HostEnvironment::exportCommand({}), std::nullopt);
  EXPECT_EQ(HostEnvironment::exportCommand({{"bad-name", "x"}, {"V", "a\nb"}}), std::nullopt);
  // The order is by character code: "B" is 66, "_" is 95 and "b" is 98.
  EXPECT_EQ(HostEnvironment::exportCommand({{"b", "1"}, {"B", "2"}, {"_", "3"}}),
            " export B='2' _='3' b='1'");
  // The invalid name sorts before the others but takes none of the 64 places. Of the 70 valid
  // names, V100 to V163 are exported and V164 to V169 are left out.
  HostEnvironment::Variables many{{"0invalid", "x"}};
  std::string expected = " export";
  for (int i = 100; i < 170; ++i) {
    many["V" + std::to_string(i)] = "x";
    if (i < 164) expected += " V" + std::to_string(i) + "='x'";
  }
  EXPECT_EQ(HostEnvironment::exportCommand(many), expected);
}

TEST(StartupInput, Build) {
  EXPECT_EQ(StartupInput::build({}, std::nullopt), std::nullopt);
  // U+2028, the line separator, counts as blank too, so this text holds nothing to send.
  EXPECT_EQ(StartupInput::build({}, std::string(" \t\r\n\u2028 ")), std::nullopt);
  EXPECT_EQ(StartupInput::build({{"A", "1"}}, std::nullopt), " export A='1'\r");
  // A "\\r\\n" pair becomes one carriage return, blank lines at the start are kept, and the last
  // line gets the ending it lacks.
  EXPECT_EQ(StartupInput::build({}, std::string("\n\ncd /srv\r\nls")), "\r\rcd /srv\rls\r");
  // The text already ends in a line break, so no second one is added; the export goes first so
  // that the command sees the variables.
  EXPECT_EQ(StartupInput::build({{"A", "1"}, {"bad name", "2"}}, std::string("top\n")),
            " export A='1'\rtop\r");
  // Once the bad name is dropped and the blank text ignored, neither part has anything left, so
  // there is no input at all.
  EXPECT_EQ(StartupInput::build({{"bad name", "2"}}, std::string("  ")), std::nullopt);
}

}  // namespace
}  // namespace cvl
