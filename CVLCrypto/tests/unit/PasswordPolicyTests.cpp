/*
 * Tests the password rules through validate, which throws the first violation it finds, and
 * through isAcceptable, which must give the same verdict as a bool. One table covers the order and
 * limits of the rules; the later tests look at the violation's payload, the bytes a password is
 * turned into, and the helper functions.
 */
#include <gtest/gtest.h>

#include <optional>

#include "CVLCrypto/Vault/PasswordPolicy.h"
#include "CVLCrypto/tests/unit/TestHex.h"

namespace cvl {
namespace {

using Case = PasswordPolicy::Violation::Case;

// Turns the exception into a value, with nullopt for an accepted password, so that the table can
// compare both outcomes in one check.
std::optional<PasswordPolicy::Violation> violationOf(const std::string& password) {
  try {
    PasswordPolicy::validate(password);
  } catch (const PasswordPolicy::Violation& violation) {
    return violation;
  }
  return std::nullopt;
}

std::string repeated(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(PasswordPolicy, FirstViolationInOrder) {
  struct Row {
    std::string password;
    std::optional<PasswordPolicy::Violation> expected;
  };
  // Several rows break more than one rule, and the expected value shows which comes first. The
  // 1026 characters of repeated aZ also repeat and have few distinct characters, yet must report
  // tooLong. abcdeabcdeab has exactly five distinct characters, so it passes that rule and fails
  // as a pattern, although its last repeat is cut short. 789012345678 shows that a digit run may
  // go on from 9 to 0.
  const Row rows[] = {
      {"Xk9#mQ2$vL7", PasswordPolicy::Violation::tooShort(12)},
      {"pass1234", PasswordPolicy::Violation::tooShort(12)},  // also common
      {repeated("\xc3\xa9", 6) + "abcdef", std::nullopt},     // twelve accented-or-plain characters
      {repeated("e\xcc\x81", 11), PasswordPolicy::Violation::tooShort(12)},  // eleven decomposed é
      {repeated("\xf0\x9f\x90\xb1", 3) + "Xk9#mQ2$v", std::nullopt},         // emoji count as one each
      {repeated("aZ", 513), PasswordPolicy::Violation::tooLong(1024)},
      {"aaaabbbbcccc", PasswordPolicy::Violation::tooFewDistinctCharacters(5)},
      {"aAbBcCdDeEfF", std::nullopt},
      {"abcdeabcdeab", PasswordPolicy::Violation::repeatedPattern()},
      {"monkeymonkey", PasswordPolicy::Violation::repeatedPattern()},
      {"abcdefghijkl", PasswordPolicy::Violation::sequence()},
      {"lkjihgfedcba", PasswordPolicy::Violation::sequence()},
      {"789012345678", PasswordPolicy::Violation::sequence()},
      {"1234567890123", PasswordPolicy::Violation::sequence()},
      {"qwertyuiopas", PasswordPolicy::Violation::sequence()},
      {"--qwertyuiop--", PasswordPolicy::Violation::sequence()},
      {"--qwertyu----", std::nullopt},  // a seven-character core is never a keyboard run
      {"dragon2024", PasswordPolicy::Violation::tooShort(12)},
      {"sunshine2024", PasswordPolicy::Violation::commonPassword()},
      {"p@ssw0rd!!!!", PasswordPolicy::Violation::commonPassword()},
      {"football12345678", PasswordPolicy::Violation::commonPassword()},
      {"football49271836", std::nullopt},
      {"940271836594", std::nullopt},
      {"Correct-Horse-Battery", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(violationOf(row.password), row.expected) << row.password;
    // Keeps the two entry points in agreement for each row.
    EXPECT_EQ(PasswordPolicy::isAcceptable(row.password), !row.expected.has_value()) << row.password;
  }
}

TEST(PasswordPolicy, ViolationPayloads) {
  const auto violation = violationOf("short");
  ASSERT_TRUE(violation);
  EXPECT_EQ(violation->violationCase(), Case::tooShort);
  // The payload carries the required minimum, not the length of the rejected password.
  EXPECT_EQ(violation->limit(), 12);
}

TEST(PasswordPolicy, PasswordBytesAreComposed) {
  EXPECT_EQ(plain(PasswordPolicy::passwordBytes("e\xcc\x81")), hex("c3a9"));
  // Spaces at the ends and letter case must survive, since these bytes stand for the password
  // exactly as typed.
  EXPECT_EQ(plain(PasswordPolicy::passwordBytes(" Ab ")), hex("20416220"));
}

TEST(PasswordPolicy, HelpersOnLowercasedCharacters) {
  // A single digit counts as a run, and runs may go down as well as up.
  EXPECT_TRUE(PasswordPolicy::isNumericRun({"1"}));
  EXPECT_TRUE(PasswordPolicy::isNumericRun({"3", "2", "1"}));
  EXPECT_TRUE(PasswordPolicy::isNumericRun({"\xd9\xa1", "\xd9\xa2"}));  // Arabic-Indic digits
  EXPECT_FALSE(PasswordPolicy::isNumericRun({"1", "3"}));
  EXPECT_FALSE(PasswordPolicy::isNumericRun({"1", "a"}));
  // Adding or removing a common word means changing this count too.
  EXPECT_EQ(PasswordPolicy::commonWords().size(), 45U);
  EXPECT_TRUE(PasswordPolicy::isCommonPassword({"1", "2", "3", "4"}));
}

}  // namespace
}  // namespace cvl
