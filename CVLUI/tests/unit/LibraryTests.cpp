/*
 * Checks the ordering and lookup rules of Library and how ThemeLibrary merges custom themes with
 * the built-in ones. The sort functions reorder the vector they are given in place, so the tests
 * compare positions afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CVLBase/Text/Text.h"

#include "CVLUIModel/Library/Library.h"
#include "CVLUIModel/Themes/ThemeLibrary.h"

namespace cvl {
namespace {

std::vector<std::string> labels(const std::vector<SSHHost>& hosts) {
  std::vector<std::string> result;
  for (const auto& host : hosts) result.push_back(host.label);
  return result;
}

TEST(Library, SortsLabelsNaturally) {
  std::vector<SSHHost> hosts(3);
  hosts[0].label = "host10";
  hosts[1].label = "Host2";
  hosts[2].label = "host1";
  // Digits compare as numbers and case does not separate the names: 1, 2, 10, where a plain byte
  // sort would put "Host2" first and "host10" before it could count as larger than 2.
  Library::sortByLabel(hosts);
  EXPECT_EQ(labels(hosts), (std::vector<std::string>{"host1", "Host2", "host10"}));
}

TEST(Library, SortsLikeAStableSortOfTheRecords) {
  // Labels that compare equal keep their order; the shuffle makes cycles of several lengths.
  const std::vector<std::string> names{"web", "Web", "db10", "db2", "WEB", "alpha", "Alpha", "z", "db1", "m"};
  std::vector<SSHHost> hosts;
  for (std::size_t i = 0; i < 60; ++i) {
    SSHHost host;
    // Since 7 and 10 share no factor, each block of ten uses every name once, and i / 10 shifts
    // the next block: i = 0 gives "web", i = 10 gives 71 % 10 = 1, "Web".
    host.label = names[(i * 7 + i / 10) % names.size()];
    // The running number tells records with equal labels apart, so a swap among them shows up in
    // the final comparison.
    host.address = std::to_string(i);
    hosts.push_back(host);
  }
  auto expected = hosts;
  std::stable_sort(expected.begin(), expected.end(), [](const SSHHost& a, const SSHHost& b) {
    return Text::localizedStandardCompare(a.label, b.label) < 0;
  });
  Library::sortByLabel(hosts);
  EXPECT_EQ(hosts, expected);
}

TEST(Library, SortsPortForwardsByLabelPortAndID) {
  std::vector<PortForwardRule> rules(3);
  for (auto& rule : rules) rule.label = "web";
  rules[0].bindPort = 8080;
  rules[1].bindPort = 80;
  rules[2].bindPort = 80;
  rules[1].id = UUID::fromString("FFFFFFFF-0000-4000-8000-000000000000").value();
  rules[2].id = UUID::fromString("00000000-0000-4000-8000-000000000000").value();
  // The labels tie, so port 80 goes before 8080, and the two rules on port 80 are ordered by ID,
  // which moves the last rule to the front.
  Library::sortPortForwards(rules);
  EXPECT_EQ(rules[0].id, UUID::fromString("00000000-0000-4000-8000-000000000000").value());
  EXPECT_EQ(rules[1].bindPort, 80);
  EXPECT_EQ(rules[2].bindPort, 8080);
}

TEST(Library, LooksUpByOptionalID) {
  Library library;
  library.groups.resize(2);
  library.groups[1].name = "second";
  EXPECT_EQ(library.group(std::nullopt), nullptr);
  // A new UUID matches neither group, and the lookup answers with null, as it does for no ID.
  EXPECT_EQ(library.group(UUID()), nullptr);
  ASSERT_NE(library.group(library.groups[1].id), nullptr);
  EXPECT_EQ(library.group(library.groups[1].id)->name, "second");
}

TEST(ThemeLibrary, ListsBuiltInsThenReadableCustomThemes) {
  CustomTheme custom;
  custom.name = "Mine";
  custom.themeJSON = TerminalTheme::clearLight().toJSON().dump();
  CustomTheme broken;
  // An unclosed brace does not parse; this theme is left out without failing the load, hence only
  // one entry beyond the built-ins.
  broken.themeJSON = "{";
  const auto library = ThemeLibrary::load({custom, broken});
  ASSERT_EQ(library.entries.size(), TerminalTheme::builtIns().size() + 1);
  EXPECT_EQ(library.entries.front().customID, std::nullopt);
  EXPECT_EQ(library.entries.back().customID, custom.id);
  EXPECT_EQ(library.entries.back().reference, custom.themeReference());
}

}  // namespace
}  // namespace cvl
