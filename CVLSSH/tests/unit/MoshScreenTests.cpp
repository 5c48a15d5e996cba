/*
 * Checks the terminal emulation in layers: the parser that turns single bytes into actions, the
 * screen that applies them to cells, and the repaint that turns a screen back into bytes. Most
 * tests feed a short escape sequence into a fresh screen and read back row text, cells or cursor.
 * Rows and columns are counted from 0 in the accessors but from 1 in the escape sequences, so
 * 5;10H lands on row 4, column 9. The repaint tests close the loop by feeding the output into a
 * second screen, which must end up the same.
 */
#include <gtest/gtest.h>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Mosh/MoshScreen.h"
#include "CVLSSH/tests/MoshTestSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Parser = MoshScreenParser;

// Gives exactly one action for each byte, so a test can also see which bytes yield nothing. The
// loop variable is unsigned so that bytes from 0x80 up do not turn negative.
std::vector<Parser::Action> steps(const std::string& bytes) {
  Parser parser;
  std::vector<Parser::Action> actions;
  for (unsigned char byte : bytes) actions.push_back(parser.step(byte));
  return actions;
}

// The input must not be empty, since back() needs at least one action.
Parser::Action lastAction(const std::string& bytes) { return steps(bytes).back(); }

// A nullopt parameter is one left empty between semicolons, which the parser keeps apart from a
// parameter that has a value.
Parser::CSI csi(char finalByte, std::vector<std::optional<std::int64_t>> params,
                std::optional<std::uint8_t> marker = std::nullopt) {
  return {static_cast<std::uint8_t>(finalByte), std::move(params), marker};
}

TEST(MoshScreenParserTest, UTF8) {
  EXPECT_EQ(steps("\xE2\x82\xAC"),
            (std::vector<Parser::Action>{Parser::None{}, Parser::None{}, Parser::Print{0x20AC}}));
  // A sequence cut short is dropped, but the byte that cut it short is still printed. The literal
  // is split because A would otherwise be read as a further digit of the hex escape.
  EXPECT_EQ(steps("\xE2\x82"
                  "A"),
            (std::vector<Parser::Action>{Parser::None{}, Parser::None{}, Parser::Print{'A'}}));
  // E0 80 80 is an overlong form, three bytes for a value that fits in one, and yields nothing.
  EXPECT_EQ(steps("\xE0\x80\x80"), (std::vector<Parser::Action>(3, Parser::None{})));
  EXPECT_EQ(lastAction("\xC2\x80"), Parser::Action(Parser::Print{0x80}));
  EXPECT_EQ(lastAction("\x80"), Parser::Action(Parser::None{}));
}

TEST(MoshScreenParserTest, Sequences) {
  // Values are capped at 1000000, and a marker counts only before the first digit, so 1?h has
  // none. A carriage return inside a sequence does not end it: the digits around it join to 12. An
  // OSC ends with either BEL or ESC and a backslash.
  const std::pair<std::string, Parser::Action> cases[] = {
      {"\x1b[1;2H", csi('H', {1, 2})},
      {"\x1b[H", csi('H', {})},
      {"\x1b[;5H", csi('H', {std::nullopt, 5})},
      {"\x1b[5;H", csi('H', {5, std::nullopt})},
      {"\x1b[99999999m", csi('m', {1000000})},
      {"\x1b[?25l", csi('l', {25}, '?')},
      {"\x1b[1?h", csi('h', {1})},
      {"\x1b[1\r2H", csi('H', {12})},
      {"\x1b]0;x\x07", Parser::OSC{"0;x"}},
      {"\x1b]0;x\x1b\\", Parser::OSC{"0;x"}},
      {"\x1b"
       "7",
       Parser::None{}},
      {"\x1b(B", Parser::None{}},
      {"\x1b=", Parser::None{}},
  };
  // The leading ESC is cut off so that the failure message stays printable.
  for (const auto& [bytes, action] : cases) EXPECT_EQ(lastAction(bytes), action) << bytes.substr(1);
  // The text is cut at 4096 bytes, yet the sequence still ends at its terminator and is reported.
  const auto long_ = lastAction("\x1b]" + std::string(5000, 'a') + "\x07");
  EXPECT_EQ(std::get<Parser::OSC>(long_).text.size(), 4096u);
  for (const auto& action : steps("\x1b[1\r2H"))
    EXPECT_FALSE(std::holds_alternative<Parser::Control>(action));
}

MoshScreen fed(std::int64_t columns, std::int64_t rows, const std::string& bytes) {
  MoshScreen screen(columns, rows);
  screen.feed(bytesFromString(bytes));
  return screen;
}

TEST(MoshScreenTest, PrintingAndWrapping) {
  auto screen = fed(80, 24, "abc");
  EXPECT_EQ(screen.rowText(0).substr(0, 4), "abc ");
  EXPECT_EQ(screen.cursorColumn(), 3);
  // Filling the last column does not move to the next row yet. The cursor stays on column 2 with
  // the wrap pending, and only the next printed character, d, goes to row 1.
  auto wrap = fed(3, 2, "abc");
  EXPECT_TRUE(wrap.wrapPending());
  EXPECT_EQ(wrap.cursorColumn(), 2);
  wrap.feed(bytesFromString("d"));
  EXPECT_EQ(wrap.rowText(1), "d  ");
  // A carriage return cancels the pending wrap, so d overwrites the a on the same row.
  EXPECT_EQ(fed(3, 2, "abc\rd").rowText(0), "dbc");
  // The pending wrap keeps the cursor on the last column, so BS lands on the middle one.
  EXPECT_EQ(fed(3, 2, "abc\bd").rowText(0), "adc");
  // A tab neither moves the cursor nor fills cells here, so b directly follows a.
  EXPECT_EQ(fed(80, 2, "a\tb").rowText(0).substr(0, 2), "ab");
}

TEST(MoshScreenTest, WideAndCombiningCharacters) {
  // Two of the three columns are taken, so the two-column character does not fit and moves whole
  // to row 1.
  auto last = fed(3, 2, "ab\xE4\xB8\x80");
  EXPECT_EQ(last.rowText(1), "\xE4\xB8\x80 ");
  EXPECT_TRUE(last.cell(1, 0).isWide);
  EXPECT_TRUE(last.cell(1, 1).isContinuation);
  // With a single column there is no room for a second half, so the character is stored as a
  // narrow one.
  auto narrow = fed(1, 1, "\xE4\xB8\x80");
  EXPECT_FALSE(narrow.cell(0, 0).isWide);
  // Overwriting one half of a wide character has to blank the other, or the row would hold a half
  // without its partner.
  auto overRight = fed(4, 1, "\xE4\xB8\x80\x1b[1;2Hx");
  EXPECT_EQ(overRight.rowText(0), " x  ");
  auto overLeft = fed(4, 1, "\xE4\xB8\x80\x1b[1;1Hx");
  EXPECT_EQ(overLeft.rowText(0), "x   ");
  EXPECT_FALSE(overLeft.cell(0, 1).isContinuation);
  EXPECT_EQ(fed(4, 1, "e\xCC\x81").cell(0, 0).contents, "e\xCC\x81");
  // A combining mark with no character before it is dropped, leaving the cell empty.
  EXPECT_EQ(fed(4, 1, "\xCC\x81").cell(0, 0).contents, "");
  // The base and 32 marks make 33 scalars. A cell holds at most 32, so the last mark is dropped
  // and a cell cannot grow without limit.
  std::string many = "e";
  for (int i = 0; i < 32; ++i) many += "\xCC\x81";
  EXPECT_EQ(Text::scalars(fed(4, 1, many).cell(0, 0).contents).size(), 32u);
}

// Erasing either half of a double-width character erases both, so that no half is left to draw
// the rest of the row a column off.
TEST(MoshScreenTest, ErasingHalfOfAWideCharacterErasesIt) {
  // The wide character fills columns 0 and 1. The first four cases touch only one of its halves,
  // and the a and b after it must stay in columns 2 and 3.
  const std::pair<const char*, const char*> cases[] = {{"\x1b[1;1H\x1b[1K", "  ab"},
                                                       {"\x1b[1;1H\x1b[X", "  ab"},
                                                       {"\x1b[1;1H\x1b[1J", "  ab"},
                                                       {"\x1b[1;2H\x1b[X", "  ab"},
                                                       {"\x1b[1;2H\x1b[K", "    "}};
  for (const auto& [erase, text] : cases) {
    const auto screen = fed(4, 1, std::string("\xE4\xB8\x80" "ab") + erase);
    EXPECT_EQ(screen.rowText(0), text) << erase + 1;
    EXPECT_FALSE(screen.cell(0, 0).isWide || screen.cell(0, 1).isContinuation) << erase + 1;
    // The repaint has to leave a second screen with the same text, which a leftover half would
    // shift.
    MoshScreen replay(4, 1);
    replay.feed(screen.repaint());
    EXPECT_EQ(replay.rowText(0), text) << erase + 1;
  }
}

TEST(MoshCharWidthTest, Widths) {
  EXPECT_EQ(MoshCharWidth::width(0xAD), 1);
  EXPECT_EQ(MoshCharWidth::width(0x200B), 0);
  EXPECT_EQ(MoshCharWidth::width(0x4E00), 2);
  // U+4DC0 is narrow and U+4E00, 64 code points on, is wide, so a wide range that runs past its
  // end shows up here.
  EXPECT_EQ(MoshCharWidth::width(0x4DC0), 1);
  EXPECT_EQ(MoshCharWidth::width(0x301), 0);
  EXPECT_EQ(MoshCharWidth::width(0x1F600), 2);
  EXPECT_EQ(MoshCharWidth::width(0x3248), 2);
  const auto& ranges = MoshCharWidth::wideRanges();
  EXPECT_EQ(ranges.front(), std::make_pair(char32_t{0x1100}, char32_t{0x115F}));
}

TEST(MoshScreenTest, ScrollRegionAndLineFeed) {
  std::string rows;
  for (int r = 0; r < 12; ++r) rows += "\x1b[" + std::to_string(r + 1) + ";1H" + std::to_string(r % 10);
  // 6;11r makes rows 5 to 10 the region. A line feed on row 11, below it, scrolls nothing; one on
  // row 10 moves row 6 up to row 5, blanks row 10 and leaves row 11 alone.
  auto screen = fed(4, 12, rows + "\x1b[6;11r\x1b[12;1H\n");
  EXPECT_EQ(screen.rowText(5), "5   ");
  screen.feed(bytesFromString("\x1b[11;1H\n"));
  EXPECT_EQ(screen.rowText(5), "6   ");
  EXPECT_EQ(screen.rowText(10), "    ");
  EXPECT_EQ(screen.rowText(11), "1   ");
  // A top below the bottom leaves the region as it was, but the cursor still goes home from row 2.
  auto ignored = fed(4, 12, "\x1b[3;3H\x1b[5;3r");
  EXPECT_EQ(ignored.scrollTop(), 0);
  EXPECT_EQ(ignored.cursorRow(), 0);
}

TEST(MoshScreenTest, CursorErasingRenditionModesAndLinks) {
  // A position of 0 counts as 1.
  EXPECT_EQ(fed(80, 24, "\x1b[5;5H\x1b[0;0H").cursorRow(), 0);
  auto far = fed(80, 24, "\x1b[999;999H");
  EXPECT_EQ(far.cursorRow(), 23);
  EXPECT_EQ(far.cursorColumn(), 79);
  EXPECT_EQ(fed(80, 24, "\x1b[1;31m").rendition(), "1;31");
  EXPECT_EQ(fed(80, 24, "\x1b[1m\x1b[0m").rendition(), "");
  EXPECT_EQ(fed(80, 24, "\x1b[1m\x1b[m").rendition(), "");
  // The rendition is the parameter text of the last sequence, not a sum: bold after red leaves 1,
  // not 31;1.
  EXPECT_EQ(fed(80, 24, "\x1b[31m\x1b[1m").rendition(), "1");
  // One sequence can carry several modes: ?25;1l hides the cursor and also clears mode 1, which
  // was set just before.
  auto modes = fed(80, 24, "\x1b[?1049h\x1b[?1h\x1b[?25;1l");
  EXPECT_EQ(modes.privateModes(), (std::set<std::int64_t>{1049}));
  EXPECT_FALSE(modes.cursorVisible());
  EXPECT_EQ(fed(4, 1, "abcd\x1b[1;3H\x1b[2X").rowText(0), "ab  ");
  EXPECT_EQ(fed(4, 2, "abcdefgh\x1b[1;2H\x1b[J").rowText(1), "    ");
  // Erasing up to the cursor includes the cursor's own cell, so e and f both go.
  EXPECT_EQ(fed(4, 2, "abcdefgh\x1b[2;2H\x1b[1J").rowText(1), "  gh");
  EXPECT_EQ(fed(4, 1, "abcd\x1b[1;2H\x1b[K").rowText(0), "a   ");
  // What follows the 8; is kept with its parameter part, which is empty here, hence the leading
  // semicolon.
  EXPECT_EQ(fed(80, 1, "\x1b]8;;U\x1b\\").hyperlink(), ";U");
  EXPECT_EQ(fed(80, 1, "\x1b]8;;U\x1b\\\x1b]8;;\x1b\\").hyperlink(), "");
  EXPECT_EQ(fed(80, 1, "\x1b]2;title\x07").title(), "title");
}

TEST(MoshScreenTest, Resize) {
  auto screen = fed(80, 24, "abc\x1b[5;10H\x1b[1;31m");
  screen.resize(100, 30);
  EXPECT_EQ(screen.rowText(0).substr(0, 3), "abc");
  // New columns on existing rows take the current rendition, while new rows start without one.
  EXPECT_EQ(screen.cell(0, 99).rendition, "1;31");
  EXPECT_EQ(screen.cell(29, 0).rendition, "");
  EXPECT_EQ(screen.scrollBottom(), 29);
  EXPECT_EQ(screen.cursorRow(), 4);
  // Sizes below 1 are raised to 1, so there is a cell for the cursor to stand on.
  screen.resize(0, 0);
  EXPECT_EQ(screen.columns(), 1);
  EXPECT_EQ(screen.rows(), 1);
}

TEST(MoshScreenTest, CopiesShareRowsUntilWritten) {
  MoshScreen original(1000, 1000);
  // Copying shares the rows. Printing one character then gives the copy its own version of row 0
  // only, and the original must not change.
  MoshScreen copy = original;
  copy.feed(bytesFromString("x"));
  EXPECT_EQ(copy.unsharedRows(), 1);
  EXPECT_EQ(original.rowText(0)[0], ' ');
  EXPECT_NE(copy, original);
  // Equality goes by content, as these two screens were built apart and share no history.
  EXPECT_EQ(MoshScreen(3, 2), MoshScreen(3, 2));
}

std::string esc(const std::string& body) { return "\x1b[" + body; }

TEST(MoshScreenRepaintTest, NewScreen) {
  // The opening hides the cursor and resets region and rendition before it clears, so nothing left
  // over from the terminal's earlier state affects the drawing: 6 + 3 + 4 + 3 + 4 = 20 bytes.
  const std::string start = esc("?25l") + esc("r") + esc("0m") + esc("H") + esc("2J");
  EXPECT_EQ(start.size(), 20u);
  EXPECT_EQ(stringFromBytes(MoshScreen(3, 2).repaint()), start + esc("1;1H") + esc("3X") + esc("2;1H") +
                                                             esc("3X") + esc("1;1H") + esc("0m") +
                                                             esc("?5l") + esc("?2004l") + esc("?25h"));
}

TEST(MoshScreenRepaintTest, RowsRunsRenditionsAndLinks) {
  // Cuts out what is drawn between the jumps to the first and second row; 6 is the length of the
  // first jump. Both jumps must be present, so the screens need two rows.
  auto row = [](const MoshScreen& screen) {
    const std::string all = stringFromBytes(screen.repaint());
    const auto from = all.find(esc("1;1H")) + 6;
    return all.substr(from, all.find(esc("2;1H")) - from);
  };
  EXPECT_EQ(row(fed(10, 2, "ab")), "ab" + esc("8X"));
  // Erasing with X does not move the cursor, so a jump to column 3 has to follow the blank before
  // b is drawn.
  EXPECT_EQ(row(fed(10, 2, "a\x1b[1;3Hb")), "a" + esc("1X") + esc("1;3H") + "b" + esc("7X"));
  // Blanks that carry a background are erased under that rendition, or their colour would be lost.
  EXPECT_EQ(row(fed(3, 2, "\x1b[41m\x1b[2K")), esc("41m") + esc("3X"));
  EXPECT_EQ(row(fed(3, 2, "\xE4\xB8\x80")), "\xE4\xB8\x80" + esc("1X"));
  const std::string linked = stringFromBytes(fed(3, 2, "\x1b]8;;U\x1b\\ab\x1b]8;;\x1b\\").repaint());
  EXPECT_NE(linked.find("\x1b]8;;U\x1b\\ab\x1b]8;;\x1b\\"), std::string::npos);
  const std::string modes = stringFromBytes(fed(3, 2, "\x1b[?2004h\x1b[?1h\x1b[?25l").repaint());
  // Modes that are set come before those that are reset, and with a hidden cursor no ?25h follows.
  EXPECT_TRUE(modes.ends_with(esc("?1h") + esc("?2004h") + esc("?5l")));
  EXPECT_TRUE(stringFromBytes(fed(3, 2, "\x1b]0;t\x07").repaint()).ends_with(esc("?25h") + "\x1b]0;t\x07"));
}

TEST(MoshScreenRepaintTest, RepaintReproducesTheScreen) {
  const auto screen =
      fed(20, 5, "\x1b[1;31mred\x1b[0m plain\r\n\xE4\xB8\x80x\x1b[?2004h\x1b]0;t\x07\x1b[3;4H");
  MoshScreen replay(20, 5);
  replay.feed(screen.repaint());
  for (std::int64_t r = 0; r < 5; ++r) {
    for (std::int64_t c = 0; c < 20; ++c) EXPECT_EQ(replay.cell(r, c), screen.cell(r, c)) << r << "," << c;
  }
  EXPECT_EQ(replay.cursorRow(), 2);
  EXPECT_EQ(replay.cursorColumn(), 3);
  EXPECT_EQ(replay.title(), "t");
  EXPECT_EQ(replay.privateModes(), screen.privateModes());
}

}  // namespace
}  // namespace cvl
