/*
 * Checks how command output becomes text: decode() limits the bytes and repairs UTF-8,
 * displayText() strips control characters and escape sequences.
 */
#include <gtest/gtest.h>

#include "CVLUIModel/Connection/OutputText.h"

namespace cvl {
namespace {

TEST(OutputTextTest, DecodeKeepsTheLastBytes) {
  EXPECT_EQ(OutputText::decode(Bytes(300000, 'a')), std::string(262144, 'a'));
  // Exactly at the limit of 262144 bytes, the first byte must survive.
  Bytes exact(262144, 'b');
  exact[0] = 'c';
  EXPECT_EQ(OutputText::decode(exact).front(), 'c');
  EXPECT_EQ(OutputText::decode(Bytes{0xFF, 0x41}), "\uFFFDA");
  Bytes cut(262143, 'x');
  // Now 262145 bytes: the cut drops 0xC3 and leaves 0xA9 alone, which decodes to one replacement
  // character.
  cut.insert(cut.begin(), {0xC3, 0xA9});
  EXPECT_EQ(OutputText::decode(cut), "\uFFFD" + std::string(262143, 'x'));
}

TEST(OutputTextTest, DisplayTextRemovesControls) {
  // An unfinished title sequence swallows the rest of the text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb", "a\nb"},
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b]0;title\x07"
       "done",
       "done"},
      {"\x1b]0;title\x1b\\done", "done"},
      {"\x1b]0;title", ""},
      {"x\x1b", "x"},
      {"\x1b(Bz", "Bz"},
      {std::string("a\0b\bc\x07"
                   "d\x7f",
                   8) +
           "e\u0085f",
       "abcdef"},
      {"\u00e9\u00a0\U0001F600\t", "\u00e9\u00a0\U0001F600\t"},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(OutputText::displayText(text), shown) << text;
}

}  // namespace
}  // namespace cvl
