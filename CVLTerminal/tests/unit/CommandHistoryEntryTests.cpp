#include <gtest/gtest.h>

#include "CVLBase/Core/Error.h"
#include "CVLTerminal/History/CommandHistoryEntry.h"

namespace cvl {
namespace {

TEST(CommandHistoryEntry, RoundTripsThroughJSON) {
  const CommandHistoryEntry original{"git status", 3,
                                     DateCoding::fromSecondsSinceReferenceDate(787654321.25)};
  const auto json = original.toJSON();
  EXPECT_EQ(json.at("command"), "git status");
  EXPECT_TRUE(json.at("count").is_number_integer());
  EXPECT_DOUBLE_EQ(json.at("lastUsed").get<double>(), 787654321.25);
  EXPECT_EQ(CommandHistoryEntry::fromJSON(json), original);
}

TEST(CommandHistoryEntry, DecodingNeedsEveryKeyWithItsType) {
  const nlohmann::json complete = {{"command", "ls"}, {"count", 1}, {"lastUsed", 1.5}};
  for (const char* key : {"command", "count", "lastUsed"}) {
    auto missing = complete;
    missing.erase(key);
    EXPECT_THROW(CommandHistoryEntry::fromJSON(missing), Error) << key;
  }
  for (const auto& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"command", 5}, {"count", "1"}, {"count", 1.5}, {"lastUsed", "yesterday"}}) {
    auto wrong = complete;
    wrong[key] = value;
    EXPECT_THROW(CommandHistoryEntry::fromJSON(wrong), Error) << key;
  }
  EXPECT_THROW(CommandHistoryEntry::fromJSON(nlohmann::json::array()), Error);
}

}  // namespace
}  // namespace cvl
