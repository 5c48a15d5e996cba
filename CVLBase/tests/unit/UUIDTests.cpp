/*
 * Checks the text form, parsing, ordering, hashing and random creation of UUID values. Text goes
 * through fromString and back through uuidString, so the two are tested against each other as well
 * as against fixed bytes.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "CVLBase/Core/UUID.h"

namespace cvl {
namespace {

TEST(UUID, RandomIsVersion4InUpperCase) {
  UUID id;
  std::string text = id.uuidString();
  ASSERT_EQ(text.size(), 36u);
  // Index 14 opens the third group (8 + 1 + 4 + 1) and carries the version digit. Index 19 opens
  // the fourth, where the variant bits 10xx leave just 8, 9, A or B.
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
  for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << text;
  EXPECT_EQ(UUID::fromString(text), id);
}

TEST(UUID, RandomValuesDiffer) {
  std::unordered_set<UUID> seen;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(UUID()).second);
}

TEST(UUID, ParsesEitherCaseToTheSameValue) {
  auto upper = UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  auto lower = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(*upper, *lower);
  EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(lower->bytes()[0], 0xE6);
  EXPECT_EQ(lower->bytes()[15], 0x5F);
  // Equal values must hash alike, or unordered containers would miss them.
  EXPECT_EQ(std::hash<UUID>{}(*upper), std::hash<UUID>{}(*lower));
}

TEST(UUID, RejectsOtherForms) {
  // Some of these forms still have 36 characters, such as the moved hyphen, so a length check
  // alone would not reject them.
  for (const char* text : {
           "",
           "E621E1F8C36C495A93FC0C247A3E6E5F",        // no hyphens
           "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",  // braces
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5",     // short
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",   // long
           "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",    // hyphen moved
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",    // not hex
           " E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // leading space
       }) {
    EXPECT_FALSE(UUID::fromString(text).has_value()) << text;
  }
}

TEST(UUID, OrdersByBytes) {
  UUID::Storage low{};
  UUID::Storage high{};
  high[0] = 1;
  EXPECT_LT(UUID(low), UUID(high));
  EXPECT_EQ(UUID(low).uuidString(), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
}  // namespace cvl
