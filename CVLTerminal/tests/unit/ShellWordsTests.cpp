/*
 * Feeds command lines and word lists to ShellWords and compares the results with fixed
 * expectations. The splitting tests go from a raw line to segments, where a segment holds its
 * words and the operator that ended it, or nullopt when the line simply ran out. One test looks at
 * tokens and their offsets instead. The others start from words that are already separate, and
 * check how wrappers are skipped, command names normalised and options told from positionals.
 */
#include <gtest/gtest.h>

#include "CVLTerminal/Assistant/ShellWords.h"

namespace cvl {
namespace {

using Words = std::vector<std::string>;
using Segments = std::vector<ShellWords::Segment>;

TEST(ShellWords, SplitsIntoSegmentsAtOperators) {
  // A closing operator belongs to the segment before it. In "(curl x) | sh" the ")" ends {curl,
  // x}, so the "|" closes a segment with no words, and that empty segment is kept. A standalone
  // brace yields no word, while the braces in a{b} and ${HOME} stay part of theirs.
  const std::vector<std::pair<std::string, Segments>> cases{
      {"", {}},
      {"  \t ", {}},
      {"echo a; rm -rf /tmp/x", {{{"echo", "a"}, ";"}, {{"rm", "-rf", "/tmp/x"}, std::nullopt}}},
      {"a && b || c | d & e",
       {{{"a"}, "&&"}, {{"b"}, "||"}, {{"c"}, "|"}, {{"d"}, "&"}, {{"e"}, std::nullopt}}},
      {"echo 'a b'c 'd\\e'", {{{"echo", "a bc", "d\\e"}, std::nullopt}}},
      {"\"a\\nb\"", {{{"anb"}, std::nullopt}}},
      {"echo \"say \\\"hi\\\"\"", {{{"echo", "say \"hi\""}, std::nullopt}}},
      {"echo 'abc", {{{"echo", "abc"}, std::nullopt}}},
      {"echo '' x", {{{"echo", "", "x"}, std::nullopt}}},
      {"rm -rf ${HOME}/x", {{{"rm", "-rf", "${HOME}/x"}, std::nullopt}}},
      {"echo ${HOME", {{{"echo", "${HOME"}, std::nullopt}}},
      {"echo $(rm -rf /)", {{{"echo"}, "$("}, {{"rm", "-rf", "/"}, ")"}}},
      {"{ rm -rf /; }", {{{"rm", "-rf", "/"}, ";"}}},
      {"a{b}", {{{"a{b}"}, std::nullopt}}},
      {"(curl x) | sh", {{{"curl", "x"}, ")"}, {{}, "|"}, {{"sh"}, std::nullopt}}},
      {"a\r\nb", {{{"a"}, "\r"}, {{"b"}, std::nullopt}}},
      {"a \\\r\nb", {{{"a", "b"}, std::nullopt}}},
      {"a \\\nb", {{{"a", "b"}, std::nullopt}}},
      {"echo a\\", {{{"echo", "a"}, std::nullopt}}},
      {"echo hi # note", {{{"echo", "hi", "#", "note"}, std::nullopt}}},
      {"x=`date`", {{{"x="}, "`"}, {{"date"}, "`"}}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(ShellWords::split(line), expected) << line;
}

// A redirection is an unquoted operator, after an optional descriptor number, and its target:
// never part of the command's words, and never a quoted word that merely starts like one.
TEST(ShellWords, ReadsRedirectionsTheWayAShellDoes) {
  // Quoting decides what counts as an operator: "2">x keeps 2 as a word, while a bare 2> takes it
  // as the descriptor. The & in 2>&1 must not end a segment, and a redirection with no target is
  // dropped without losing the command.
  const std::vector<std::pair<std::string, Segments>> cases{
      {"cat a > /dev/sda", {{{"cat", "a"}, std::nullopt}}},
      {"echo x 2>/dev/null", {{{"echo", "x"}, std::nullopt}}},
      {"cmd 2>> log &>out <in x", {{{"cmd", "x"}, std::nullopt}}},
      {"cmd 2>&1 >/dev/null", {{{"cmd"}, std::nullopt}}},
      {"cmd &>>log >| f <> g", {{{"cmd"}, std::nullopt}}},
      {"cmd <<< 'here string' x", {{{"cmd", "x"}, std::nullopt}}},
      {"cmd >", {{{"cmd"}, std::nullopt}}},
      {"x>y a=>b", {{{"x", "a="}, std::nullopt}}},
      {"bash -c '</dev/null rm -rf /'", {{{"bash", "-c", "</dev/null rm -rf /"}, std::nullopt}}},
      {"echo '2>x' \"<y\" \\>z", {{{"echo", "2>x", "<y", ">z"}, std::nullopt}}},
      {"\"2\">x", {{{"2"}, std::nullopt}}},
      {"> out sudo ls", {{{"sudo", "ls"}, std::nullopt}}},
      {"cmd 2>&1 | sh", {{{"cmd"}, "|"}, {{"sh"}, std::nullopt}}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(ShellWords::split(line), expected) << line;
}

TEST(ShellWords, TokensKeepWhereTheyStand) {
  using Kind = ShellWords::Token::Kind;
  // Offsets are half-open and refer to the raw line, quotes included: 'a b'c spans 5 to 11, six
  // characters, though its text has four. The redirection spans 12 to 24 because the space before
  // its target counts in the range but not in the text. An unclosed quote runs to the end of the
  // line.
  const std::string line = "echo 'a b'c 2> /dev/null|x";
  EXPECT_EQ(ShellWords::tokens(line), (std::vector<ShellWords::Token>{{Kind::word, "echo", 0, 4},
                                                                       {Kind::word, "a bc", 5, 11},
                                                                       {Kind::redirection, "2>/dev/null", 12, 24},
                                                                       {Kind::separator, "|", 24, 25},
                                                                       {Kind::word, "x", 25, 26}}));
  EXPECT_EQ(ShellWords::tokens("a 'open"), (std::vector<ShellWords::Token>{{Kind::word, "a", 0, 1},
                                                                            {Kind::word, "open", 2, 7}}));
}

TEST(ShellWords, FindsTheRealCommandBehindWrappers) {
  // Skipping a wrapper means knowing its arguments: root belongs to -u, 5 is the duration for
  // timeout and /mnt is the directory for chroot. After "--" even -weird is the command. The words
  // that remain keep their spelling, path included.
  const std::vector<std::pair<Words, Words>> cases{
      {{"sudo", "-u", "root", "env", "A=1", "B=2", "rm", "-rf", "/"}, {"rm", "-rf", "/"}},
      {{"timeout", "-s", "KILL", "5", "rm", "x"}, {"rm", "x"}},
      {{"FOO=1"}, {}},
      {{"nice", "-10", "dd"}, {"dd"}},
      {{"chroot", "/mnt", "sh"}, {"sh"}},
      {{"sudo", "--", "-weird"}, {"-weird"}},
      {{"\\sudo", "/usr/bin/rm", "x"}, {"/usr/bin/rm", "x"}},
      {{"xargs", "-I", "{}", "rm", "{}"}, {"rm", "{}"}},
  };
  for (const auto& [words, expected] : cases) EXPECT_EQ(ShellWords::commandWords(words), expected);

  // Unwrapping is bounded: of 17 sudo words 16 are removed, so the last one stays in front of rm.
  Words deep(17, "sudo");
  deep.push_back("rm");
  EXPECT_EQ(ShellWords::commandWords(deep), (Words{"sudo", "rm"}));
}

TEST(ShellWords, NormalisesCommandNames) {
  EXPECT_EQ(ShellWords::commandName("/usr/local/bin/RM"), "rm");
  EXPECT_EQ(ShellWords::commandName("\\\\/usr/local/bin/RM"), "rm");
  EXPECT_EQ(ShellWords::commandName("\\rm"), "rm");
  // Nothing follows the last slash, so the name is empty and callers must cope with that.
  EXPECT_EQ(ShellWords::commandName("dir/"), "");
}

TEST(ShellWords, ReadsFlagsAndPositionals) {
  // Clustered letters become separate options, and "--" ends the options, so -x is not reported.
  // Long names are lowercased and lose their "=value" part, but short ones keep their case, since
  // -r and -R can differ.
  const auto flags = ShellWords::flags({"-rf", "--No-Preserve-Root", "--", "-x"});
  EXPECT_EQ(flags.shortOptions, (std::set<std::string>{"r", "f"}));
  EXPECT_EQ(flags.longOptions, (std::set<std::string>{"--no-preserve-root"}));
  EXPECT_EQ(ShellWords::flags({"--Recursive=x", "-R", "-"}).longOptions,
            (std::set<std::string>{"--recursive"}));
  EXPECT_EQ(ShellWords::flags({"--Recursive=x", "-R", "-"}).shortOptions, (std::set<std::string>{"R"}));
  // A lone "-" is a positional, and "--" itself is dropped while what follows it is kept.
  EXPECT_EQ(ShellWords::positionals({"-f", "-", "a", "--", "-b"}), (Words{"-", "a", "-b"}));
}

TEST(ShellWords, NeverFailsOnHostileInput) {
  // Builds 30,000 characters of openers that are never closed, which would strain a splitter that
  // recursed once per level.
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "\"'$(`{";
  EXPECT_NO_THROW(ShellWords::split(nested));
  const std::string longWord(200000, 'x');
  const auto segments = ShellWords::split("echo " + longWord);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].words.back().size(), longWord.size());
  EXPECT_EQ(ShellWords::split("r\xD0\xBC -rf /")[0].words[0], "r\xD0\xBC");
}

}  // namespace
}  // namespace cvl
