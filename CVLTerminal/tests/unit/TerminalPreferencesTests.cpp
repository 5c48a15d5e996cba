/*
 * Checks how preferences are read from JSON, written back, and changed at run time. Loading falls
 * back to defaults entry by entry, and saving then loading must give an equal value. The update
 * test works on state shared by the whole process (current value, storage and observers), so it
 * sets a known start and restores it at the end.
 */
#include <gtest/gtest.h>

#include "CVLTerminal/View/TerminalPreferences.h"

namespace cvl {
namespace {

using json = nlohmann::json;

TEST(TerminalPreferences, LoadsDefaultsAndPartialDictionaries) {
  const auto defaults = TerminalPreferences::load(std::nullopt);
  EXPECT_EQ(defaults, TerminalPreferences::defaults());
  EXPECT_TRUE(defaults.optionAsMeta);
  EXPECT_TRUE(defaults.suggestionsEnabled);
  EXPECT_TRUE(defaults.historyEnabled);
  EXPECT_TRUE(defaults.swipeSendsArrows);
  EXPECT_FALSE(defaults.backtickSendsEscape);
  EXPECT_EQ(defaults.keyRow.keys.size(), 15u);
  EXPECT_EQ(TerminalPreferences::load(json("not a dictionary")), defaults);

  auto onlyMeta = TerminalPreferences::load(json{{"optionAsMeta", false}});
  EXPECT_FALSE(onlyMeta.optionAsMeta);
  // Undoing the single change must give the defaults again, which shows that the missing entries
  // were filled in.
  onlyMeta.optionAsMeta = true;
  EXPECT_EQ(onlyMeta, defaults);

  // A value of the wrong type falls back to the default row, whereas an empty array is a valid
  // choice and stays empty.
  EXPECT_EQ(TerminalPreferences::load(json{{"keyRow", "esc"}}).keyRow, defaults.keyRow);
  EXPECT_TRUE(TerminalPreferences::load(json{{"keyRow", json::array()}}).keyRow.keys.empty());
  // Unknown names and repeats are dropped and the first occurrences keep their order.
  EXPECT_EQ(TerminalPreferences::load(json{{"keyRow", {"tab", "bogus", "esc", "tab"}}}).keyRow.identifiers(),
            (std::vector<std::string>{"tab", "esc"}));
  EXPECT_TRUE(TerminalPreferences::load(json{{"historyEnabled", "no"}}).historyEnabled);
}

TEST(TerminalPreferences, SaveWritesSixEntries) {
  auto value = TerminalPreferences::defaults();
  value.backtickSendsEscape = true;
  const json stored = value.save();
  EXPECT_EQ(stored.size(), 6u);
  EXPECT_EQ(stored["backtickSendsEscape"], true);
  EXPECT_EQ(stored["keyRow"][0], "esc");
  EXPECT_EQ(TerminalPreferences::load(stored), value);
}

TEST(TerminalPreferences, UpdateStoresAndAnnouncesOnlyChanges) {
  int writes = 0;
  json written;
  // These callbacks refer to local variables, so the storage must be replaced before the test
  // returns.
  TerminalPreferences::setStandardStorage({[] { return std::optional<json>(); },
                                           [&](const json& value) {
                                             ++writes;
                                             written = value;
                                           }});
  TerminalPreferences::current() = TerminalPreferences::defaults();
  int posts = 0;
  const int token = TerminalPreferences::addObserver([&] { ++posts; });

  // The default is already true, so nothing changes and neither a write nor a notice may follow.
  TerminalPreferences::update([](TerminalPreferences& p) { p.optionAsMeta = true; });
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(writes, 0);

  TerminalPreferences::update([](TerminalPreferences& p) { p.optionAsMeta = false; });
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(written.size(), 6u);
  EXPECT_EQ(written["optionAsMeta"], false);

  // Direct assignment changes memory only.
  TerminalPreferences::current().historyEnabled = false;
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(writes, 1);

  TerminalPreferences::removeObserver(token);
  // The value does change here, from false to true, so an unmoved count proves the observer is
  // gone.
  TerminalPreferences::update([](TerminalPreferences& p) { p.optionAsMeta = true; });
  EXPECT_EQ(posts, 1);
  TerminalPreferences::setStandardStorage({});
  TerminalPreferences::current() = TerminalPreferences::defaults();
}

}  // namespace
}  // namespace cvl
