/*
 * Checks an ordered row of keys and the text identifiers it is converted to and from. A row drops
 * repeats and stops at 48 keys, whether it is built from identifiers or changed with add, and
 * remove and move take index lists that may hold positions outside the row. The key tests pin
 * which identifiers can be parsed and what label a key shows.
 */
#include <gtest/gtest.h>

#include "CVLTerminal/View/KeyRowConfiguration.h"

namespace cvl {
namespace {

// Lists the whole catalog of 50 keys, two more than a row can hold, which makes it handy for
// testing the limit.
std::vector<std::string> catalogIdentifiers() {
  std::vector<std::string> out;
  for (const auto& key : KeyRowKey::catalog()) out.push_back(key.identifier());
  return out;
}

TEST(KeyRowConfiguration, DefaultRowRoundTrips) {
  const KeyRowConfiguration row(KeyRowConfiguration::defaultKeys());
  const std::vector<std::string> expected = {"esc",    "ctrl",  "paste", "tab",   "alt",
                                             "cursor", "sym:|", "sym:~", "sym:/", "sym:-",
                                             "sym:$",  "home",  "end",   "pgup",  "pgdn"};
  EXPECT_EQ(row.identifiers(), expected);
  EXPECT_EQ(KeyRowConfiguration::fromIdentifiers(expected), row);
  // The 15 default keys are left out of the catalog of 50, leaving 35 to offer.
  EXPECT_EQ(row.availableKeys().size(), 35u);
  EXPECT_EQ(KeyRowKey::catalog().size(), 50u);
  EXPECT_EQ(KeyRowKey::symbols().size(), 28u);
}

TEST(KeyRowKey, ParsesIdentifiers) {
  EXPECT_EQ(KeyRowKey::parse("sym:|"), KeyRowKey::symbol("|"));
  // After "sym:" exactly one symbol from the known set must follow, so neither two bars nor a
  // letter is accepted.
  EXPECT_EQ(KeyRowKey::parse("sym:||"), std::nullopt);
  EXPECT_EQ(KeyRowKey::parse("sym:a"), std::nullopt);
  EXPECT_EQ(KeyRowKey::parse("f10"), KeyRowKey::special(TerminalSpecialKey::f10));
  // Having an identifier does not mean it can be parsed: the up key yields "up" at the end of this
  // test, yet "up" is refused here.
  EXPECT_EQ(KeyRowKey::parse("up"), std::nullopt);
  EXPECT_EQ(KeyRowKey::parse("bogus"), std::nullopt);
  EXPECT_EQ(KeyRowKey::special(TerminalSpecialKey::escape).identifier(), "esc");
  EXPECT_EQ(KeyRowKey::parse("esc"), KeyRowKey::escape());
  EXPECT_EQ(KeyRowKey::special(TerminalSpecialKey::up).identifier(), "up");
}

TEST(KeyRowKey, Labels) {
  EXPECT_EQ(KeyRowKey::special(TerminalSpecialKey::pageUp).label(), "pgup");
  EXPECT_EQ(KeyRowKey::special(TerminalSpecialKey::f1).label(), "F1");
  EXPECT_EQ(KeyRowKey::special(TerminalSpecialKey::escape).label(), "ESC");
  EXPECT_EQ(KeyRowKey::cursorPad().label(), "\u2725");
  EXPECT_EQ(KeyRowKey::control().label(), "ctrl");
  EXPECT_EQ(KeyRowKey::symbol("~").label(), "~");
}

TEST(KeyRowConfiguration, LimitsAndRepeats) {
  EXPECT_EQ(KeyRowConfiguration::fromIdentifiers(catalogIdentifiers()).keys.size(), 48u);
  // The first occurrence of a repeated key keeps its place and later ones are dropped.
  EXPECT_EQ(KeyRowConfiguration::fromIdentifiers({"tab", "esc", "tab"}).identifiers(),
            (std::vector<std::string>{"tab", "esc"}));
  auto full = KeyRowConfiguration::fromIdentifiers(catalogIdentifiers());
  const auto before = full;
  // The row already holds its 48 keys, so add leaves it as it was.
  full.add(KeyRowKey::symbol("^"));
  EXPECT_EQ(full, before);
  KeyRowConfiguration row(KeyRowConfiguration::defaultKeys());
  const auto defaults = row;
  row.add(KeyRowKey::tab());
  EXPECT_EQ(row, defaults);
  row.add(KeyRowKey::symbol("^"));
  EXPECT_EQ(row.keys.back(), KeyRowKey::symbol("^"));
}

TEST(KeyRowConfiguration, RemoveAndMove) {
  const auto a = KeyRowKey::symbol("|"), b = KeyRowKey::symbol("~"), c = KeyRowKey::symbol("/"),
             d = KeyRowKey::symbol("-");
  KeyRowConfiguration row({a, b, c, d});
  // The target is a position in the row before the move. Moving a from 0 to 3 puts it in front of
  // d, giving b, c, a, d.
  row.move({0}, 3);
  EXPECT_EQ(row.keys, (std::vector<KeyRowKey>{b, c, a, d}));
  KeyRowConfiguration second({a, b, c, d});
  second.move({2, 3}, 0);
  EXPECT_EQ(second.keys, (std::vector<KeyRowKey>{c, d, a, b}));
  KeyRowConfiguration third({a, b, c, d});
  // Index 9 is outside the row and is ignored, and the target 99 is treated as the end.
  third.move({1, 9}, 99);
  EXPECT_EQ(third.keys, (std::vector<KeyRowKey>{a, c, d, b}));
  KeyRowConfiguration removal({a, b, c, d});
  // The indexes all refer to the row as it was and may come in any order. Taking out 0 first must
  // not shift 3 onto nothing; 7 and -1 are ignored.
  removal.remove({3, 0, 7, -1});
  EXPECT_EQ(removal.keys, (std::vector<KeyRowKey>{b, c}));
}

}  // namespace
}  // namespace cvl
