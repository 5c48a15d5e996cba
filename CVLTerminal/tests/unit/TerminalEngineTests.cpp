/*
 * Drives a terminal engine with bytes, keys, mouse events, pastes and resizes, then checks what it
 * holds and what it sends back. Table-driven suites build an engine per case, play the case's
 * input into it and compare the screen, cursor, scrollback or selected text. The fixture tests
 * share one setup in which a recording delegate collects the titles, clipboard writes and bytes
 * meant for the host. The reflow tests reduce the buffer to the lines the host wrote, so that one
 * expectation holds at every window size, and then write a mark to see where the cursor really
 * stands in its line. Random and exhaustive tests use fixed seeds or full enumeration, so a
 * failure comes back on the next run.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "CVLTerminal/Engine/TerminalEngine.h"
#include "CVLTerminal/tests/ui/RecordingTerminalDelegate.h"

namespace {

using namespace cvl;

// Each test gets a fresh engine and delegate. The two are joined in SetUp, once both members
// exist, because the engine is declared and built before the delegate.
class TerminalEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.setDelegate(delegate); }

  // Bytes are counted by the view's size, so an embedded NUL gets through only if the caller gives
  // the length; a bare literal converts up to its first NUL.
  void feed(std::string_view text) {
    engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::string selectedAll() {
    engine.selectAll();
    return engine.selectedText().toStdString();
  }
  // The buffer line shown in the view's first row. Tests add offsets to it instead of assuming
  // that line numbers start at zero, and compare it before and after output to see whether a
  // scrolled view moved.
  std::int64_t topLine() const { return engine.bufferPointAt(0, 0).line; }

  // Rows come first here and in resize(), the opposite of the order in Grid.
  TerminalEngine engine{24, 80};
  std::shared_ptr<RecordingTerminalDelegate> delegate = std::make_shared<RecordingTerminalDelegate>();
};

// Output and window sizes in turn, and what the engine holds afterwards.
struct Grid {
  // Columns come first, as in "80x24", while the engine's constructor and resize() take rows
  // first. Both are int, so a mix-up compiles; pass the fields by name.
  int columns;
  int rows;
};
using Step = std::variant<std::string, Grid>;

// One scenario: the steps are played in order on a new engine, and the remaining fields describe
// the state after the last step.
struct EmulationCase {
  const char* name;
  std::vector<Step> steps;
  // The screen's rows, trailing blank rows left out.
  std::vector<std::string> screen;
  // Row, then column, both counted from zero. With a wrap pending the column stays on the last
  // cell, so it is less than the width.
  VTermPos cursor;
  // Counted in rows at the final width, not in lines the host wrote: "hello world and more" fills
  // four rows of 6 columns, and with x0 and x1 above the screen that makes 6.
  int scrollback;
  // Everything selected: the whole buffer up to the cursor or the last line with text.
  std::string selection;
};

// Each line ends in CR LF, so the cursor finishes on a blank row that counts towards the height:
// 29 lines need 30 rows, and a 24-row screen pushes 6 of them into the scrollback.
std::string numberedLines(int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += "line " + std::to_string(i) + "\r\n";
  return all;
}

// The text that numberedLines() leaves behind, from line "first" on, joined by newlines with none
// at the end. Callers add "\n" where the selection runs on to the blank cursor row.
std::string numberedText(int first, int count) {
  std::string all;
  for (int i = first; i < first + count; ++i)
    all += (all.empty() ? "" : "\n") + ("line " + std::to_string(i));
  return all;
}

// A case's name with only its letters and digits, as test names allow.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // "edge line, taller" becomes "edgelinetaller". GoogleTest wants the names in a suite to be
  // unique, so two cases must differ in more than spaces and punctuation.
  std::string name;
  for (const char* at = info.param.name; *at; ++at) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
  }
  return name;
}

// On a 10x3 grid the 25 characters take three rows and "xy" a fourth, so "0123456789" is in the
// scrollback while the rest of the same line is still on the screen.
const std::string kEdgeLine = "\x1b[H\x1b[2J0123456789ABCDEFGHIJKLMNO\r\nxy";
// On a 10x3 grid the main buffer takes six rows: two for the 20-character line, one for each
// digit, and the blank cursor row. Three of them are in the scrollback when the alternate screen
// opens, and the cases expect just that state again after leaving it.
const std::string kAlternateScreen =
    "\x1b[H\x1b[2J0123456789ABCDEFGHIJ\r\n1\r\n2\r\n3\r\n\x1b[?1049h\x1b[2Jvi";

// Expected values follow from rewrapping by hand. For "edge line, narrower" the 25 characters at 7
// columns give 0123456, 789ABCD, EFGHIJK and LMNO, then "xy": five rows, of which three show and
// two are scrollback. Every case must begin with a Grid, since the engine starts at a size of its
// own.
const EmulationCase kEmulationCases[] = {
    {"plain lines scroll into the scrollback",
     {Grid{80, 24}, numberedLines(29)},
     {"line 6",  "line 7",  "line 8",  "line 9",  "line 10", "line 11", "line 12", "line 13",
      "line 14", "line 15", "line 16", "line 17", "line 18", "line 19", "line 20", "line 21",
      "line 22", "line 23", "line 24", "line 25", "line 26", "line 27", "line 28"},
     {23, 0},
     6,
     numberedText(0, 29) + "\n"},
    {"wide and combining characters",
     {Grid{80, 24},
      "\xe4\xb8\xad\xe6\x96\x87"
      "e\xcc\x81x"},
     {"\xe4\xb8\xad\xe6\x96\x87"
      "e\xcc\x81x"},
     {0, 6},
     0,
     "\xe4\xb8\xad\xe6\x96\x87"
     "e\xcc\x81x"},
    {"alternate screen shows apart",
     {Grid{80, 24}, "main screen\r\n\x1b[?1049h\x1b[HALT"},
     {"ALT"},
     {0, 3},
     0,
     "ALT"},
    {"alternate screen left",
     {Grid{80, 24}, "main screen\r\n\x1b[?1049h\x1b[HALT\x1b[?1049l"},
     {"main screen"},
     {1, 0},
     0,
     "main screen\n"},
    {"reflow on widening",
     {Grid{20, 5}, "abcdefghijklmnopqrstuvwxyz0123", Grid{40, 5}},
     {"abcdefghijklmnopqrstuvwxyz0123"},
     {0, 30},
     0,
     "abcdefghijklmnopqrstuvwxyz0123"},
    {"reflow reaches the scrollback",
     {Grid{10, 3}, "hello world and more\r\nx0\r\nx1\r\nx2\r\nx3\r\n", Grid{30, 3}},
     {"x2", "x3"},
     {2, 0},
     3,
     "hello world and more\nx0\nx1\nx2\nx3\n"},
    {"narrowing rewraps the scrollback",
     {Grid{10, 3}, "hello world and more\r\nx0\r\nx1\r\nx2\r\nx3\r\n", Grid{6, 3}},
     {"x2", "x3"},
     {2, 0},
     6,
     "hello world and more\nx0\nx1\nx2\nx3\n"},
    {"widening gives back whole scrollback lines",
     {Grid{10, 3}, "aaaaaaaaaaBBBBBBBBBB\r\n\r\n\r\n\x1b[H", "ccccccccccDDDDDDDDDDEE", Grid{30, 3}},
     {"aaaaaaaaaaBBBBBBBBBB", "ccccccccccDDDDDDDDDDEE"},
     {1, 22},
     0,
     "aaaaaaaaaaBBBBBBBBBB\nccccccccccDDDDDDDDDDEE"},
    // A line wrapped across the edge between scrollback and screen rewraps as one line.
    {"edge line, taller",
     {Grid{10, 3}, kEdgeLine, Grid{10, 6}},
     {"0123456789", "ABCDEFGHIJ", "KLMNO", "xy"},
     {3, 2},
     0,
     "0123456789ABCDEFGHIJKLMNO\nxy"},
    {"edge line, narrower and taller",
     {Grid{10, 3}, kEdgeLine, Grid{5, 8}},
     {"01234", "56789", "ABCDE", "FGHIJ", "KLMNO", "xy"},
     {5, 2},
     0,
     "0123456789ABCDEFGHIJKLMNO\nxy"},
    {"edge line, narrower",
     {Grid{10, 3}, kEdgeLine, Grid{7, 3}},
     {"EFGHIJK", "LMNO", "xy"},
     {2, 2},
     2,
     "0123456789ABCDEFGHIJKLMNO\nxy"},
    {"edge line, wider",
     {Grid{10, 3}, kEdgeLine, Grid{30, 3}},
     {"0123456789ABCDEFGHIJKLMNO", "xy"},
     {1, 2},
     0,
     "0123456789ABCDEFGHIJKLMNO\nxy"},
    {"edge line, shorter",
     {Grid{10, 3}, kEdgeLine, Grid{10, 2}},
     {"KLMNO", "xy"},
     {1, 2},
     2,
     "0123456789ABCDEFGHIJKLMNO\nxy"},
    {"edge line, one row",
     {Grid{10, 3}, kEdgeLine, Grid{10, 1}},
     {"xy"},
     {0, 2},
     3,
     "0123456789ABCDEFGHIJKLMNO\nxy"},
    {"edge line, back at the first size",
     {Grid{10, 3}, kEdgeLine, Grid{5, 8}, Grid{10, 3}},
     {"ABCDEFGHIJ", "KLMNO", "xy"},
     {2, 2},
     1,
     "0123456789ABCDEFGHIJKLMNO\nxy"},
    // libvterm aborts when one reflowing resize pushes such a line off its top.
    {"shrinking below a wrapped line with the cursor on its last row",
     {Grid{11, 2}, "AAAAAAAAAA", Grid{9, 2}, Grid{3, 3}, "x"},
     {"AAA", "AAA", "Ax"},
     {2, 2},
     1,
     "AAAAAAAAAAx"},
    {"shorter window with the cursor on a wrapped line",
     {Grid{10, 3}, "abcdefghij0123456789ABCDE", Grid{10, 2}, "Z", Grid{4, 2}},
     {"ABCD", "EZ"},
     {1, 2},
     5,
     "abcdefghij0123456789ABCDEZ"},
    {"resize behind the alternate screen, smaller",
     {Grid{10, 3}, kAlternateScreen, Grid{5, 2}, Grid{10, 3}, "\x1b[?1049l"},
     {"2", "3"},
     {2, 0},
     3,
     "0123456789ABCDEFGHIJ\n1\n2\n3\n"},
    {"resize behind the alternate screen, taller",
     {Grid{10, 3}, kAlternateScreen, Grid{10, 6}, Grid{10, 3}, "\x1b[?1049l"},
     {"2", "3"},
     {2, 0},
     3,
     "0123456789ABCDEFGHIJ\n1\n2\n3\n"},
    {"resize behind the alternate screen, wider",
     {Grid{10, 3}, kAlternateScreen, Grid{20, 3}, Grid{10, 3}, "\x1b[?1049l"},
     {"2", "3"},
     {2, 0},
     3,
     "0123456789ABCDEFGHIJ\n1\n2\n3\n"},
    {"resize behind the alternate screen, wider and taller",
     {Grid{10, 3}, kAlternateScreen, Grid{20, 8}, Grid{10, 3}, "\x1b[?1049l"},
     {"2", "3"},
     {2, 0},
     3,
     "0123456789ABCDEFGHIJ\n1\n2\n3\n"},
    {"resize behind the alternate screen, narrow and tall",
     {Grid{10, 3}, kAlternateScreen, Grid{4, 9}, Grid{10, 3}, "\x1b[?1049l"},
     {"2", "3"},
     {2, 0},
     3,
     "0123456789ABCDEFGHIJ\n1\n2\n3\n"},
    {"scrollback gives lines back to a taller screen",
     {Grid{40, 5}, numberedLines(12), Grid{40, 8}},
     {"line 5", "line 6", "line 7", "line 8", "line 9", "line 10", "line 11"},
     {7, 0},
     5,
     numberedText(0, 12) + "\n"},
    {"erasing the scrollback",
     {Grid{40, 5}, numberedLines(12), "\x1b[3J"},
     {"line 8", "line 9", "line 10", "line 11"},
     {4, 0},
     0,
     numberedText(8, 4) + "\n"},
    {"selection joins wrapped lines",
     {Grid{10, 4}, "0123456789abcde"},
     {"0123456789", "abcde"},
     {1, 5},
     0,
     "0123456789abcde"},
    // At the width a line fills, the next character goes on the next row.
    {"a resize to the width of the cursor's line keeps the wrap pending",
     {Grid{20, 3}, "user@host:~$ ", Grid{13, 3}, "ls"},
     {"user@host:~$", "ls"},
     {1, 2},
     0,
     "user@host:~$ ls"},
    {"a resize to the width of the text before the cursor keeps the blank",
     {Grid{20, 3}, "user@host:~$ ", Grid{12, 3}, "ls"},
     {"user@host:~$", " ls"},
     {1, 3},
     0,
     "user@host:~$ ls"},
    {"a resize to the width a wide last character fills keeps it whole",
     {Grid{10, 3}, "1234\xe4\xb8\xad", Grid{6, 3}, "x"},
     {"1234\xe4\xb8\xad", "x"},
     {1, 1},
     0,
     "1234\xe4\xb8\xadx"},
    {"a wrap pending at the full width survives narrowing and widening",
     {Grid{10, 3}, "0123456789", Grid{5, 3}, Grid{10, 3}, "x"},
     {"0123456789", "x"},
     {1, 1},
     0,
     "0123456789x"},
    // A wide character written over in part is erased whole, leaving a blank.
    {"a wide character one cell left of another",
     {Grid{10, 3}, "ab\xe6\x96\x87X\x1b[2G\xe4\xb8\xad"},
     {"a\xe4\xb8\xad X"},
     {0, 3},
     0,
     "a\xe4\xb8\xad X"},
    {"a character on the right half of a wide one",
     {Grid{10, 3}, "\xe4\xb8\xad\xe6\x96\x87X\x1b[4GY"},
     {"\xe4\xb8\xad YX"},
     {0, 4},
     0,
     "\xe4\xb8\xad YX"},
    // The ESC of the next sequence ends a string left open.
    {"a CSI after an unterminated DCS",
     {Grid{10, 3}, "main\r\n\x1bPq\x1b[?1049h\x1b[HALT"},
     {"ALT"},
     {0, 3},
     0,
     "ALT"},
    {"a CSI after an unterminated OSC",
     {Grid{10, 3}, "main\r\n\x1b]2;title\x1b[?1049h\x1b[HALT"},
     {"ALT"},
     {0, 3},
     0,
     "ALT"},
    {"a grid of one row keeps a scrollback",
     {Grid{10, 1}, "one\r\ntwo\r\nthree"},
     {"three"},
     {0, 5},
     2,
     "one\ntwo\nthree"},
    {"a line wrapped on a grid of one row stays one line",
     {Grid{5, 1}, "abcdefgh"},
     {"fgh"},
     {0, 3},
     1,
     "abcdefgh"},
    {"a wide character filling the bottom row of two columns, then CR LF",
     {Grid{2, 2}, "x\r\n\xe4\xb8\xad\r\nab"},
     {"\xe4\xb8\xad", "ab"},
     {1, 1},
     1,
     "x\n\xe4\xb8\xad\nab"},
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the type. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const EmulationCase& c, std::ostream* out) { *out << c.name; }

// Empty on purpose: the test builds its own engine, and the delegate of the other fixture is not
// needed because nothing sent to the host is checked here.
class TerminalEngineEmulation : public ::testing::TestWithParam<EmulationCase> {};

TEST_P(TerminalEngineEmulation, HoldsWhatWasFed) {
  const EmulationCase& c = GetParam();
  TerminalEngine engine;
  for (const Step& step : c.steps) {
    if (const auto* grid = std::get_if<Grid>(&step)) {
      engine.resize(grid->rows, grid->columns);
      // Stops the case at once on a wrong size, since the wrapping expected of all later steps
      // depends on it.
      ASSERT_EQ(engine.columns(), grid->columns);
      ASSERT_EQ(engine.rows(), grid->rows);
    } else {
      const std::string& bytes = std::get<std::string>(step);
      engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
  }
  std::vector<std::string> screen;
  // Rows come back without trailing blanks: "user@host:~$ " on 13 columns is expected as
  // "user@host:~$". Whether such a blank survived shows in the cursor's place and in the
  // selection.
  for (int row = 0; row < engine.rows(); ++row) screen.push_back(engine.screenLine(row));
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  EXPECT_EQ(screen, c.screen);
  // Row and column are compared one by one because VTermPos is a plain C struct without an
  // equality operator.
  EXPECT_EQ(engine.cursor().row, c.cursor.row);
  EXPECT_EQ(engine.cursor().col, c.cursor.col);
  EXPECT_EQ(engine.scrollbackLineCount(), c.scrollback);
  engine.selectAll();
  EXPECT_EQ(engine.selectedText().toStdString(), c.selection);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalEngineEmulation, ::testing::ValuesIn(kEmulationCases),
                         caseName<EmulationCase>);

// UTF-8 that names no character, whatever its length, takes one cell of U+FFFD.
struct Utf8Case {
  const char* name;
  // Literals are broken before a following "b", as in "\x80" "b", because a hex escape takes in
  // every hex digit after it.
  std::string bytes;
  // The first code point of each cell from column 0 up to the cursor.
  std::vector<std::uint32_t> cells;
};

// The two four-byte neighbours mark the limit exactly: F4 8F BF BF decodes to U+10FFFF and is
// kept, while F4 90 80 80 decodes to 0x110000, one past it, and is replaced.
const Utf8Case kUtf8Cases[] = {
    {"five bytes", "a\xf8\x88\x80\x80\x80" "b", {'a', 0xFFFD, 'b'}},
    {"six bytes", "a\xfc\x84\x80\x80\x80\x80" "b", {'a', 0xFFFD, 'b'}},
    {"highest six bytes", "\xfd\xbf\xbf\xbf\xbf\xbf", {0xFFFD}},
    {"four bytes above U+10FFFF", "a\xf4\x90\x80\x80" "b", {'a', 0xFFFD, 'b'}},
    {"highest four bytes", "\xf7\xbf\xbf\xbf", {0xFFFD}},
    {"U+10FFFF itself", "\xf4\x8f\xbf\xbf", {0x10FFFF}},
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

// Carries no state; each case runs on its own small grid, wide enough that none of the inputs
// wraps.
class TerminalEngineUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(TerminalEngineUtf8, EveryFormBeyondUnicodeIsOneReplacement) {
  const Utf8Case& c = GetParam();
  TerminalEngine engine(3, 10);
  engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
  std::vector<std::uint32_t> cells;
  // Reading up to the cursor checks the width as well as the content: a form that took a cell for
  // each byte would add entries, and one that took no cell would leave an entry missing.
  for (int column = 0; column < engine.cursor().col; ++column) cells.push_back(engine.screenCell(0, column).chars[0]);
  EXPECT_EQ(cells, c.cells);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalEngineUtf8, ::testing::ValuesIn(kUtf8Cases), caseName<Utf8Case>);

// C1 controls written as UTF-8 (U+0080 to U+009F) have no width: they take no cell and leave
// the cursor where it was, and no resize after them finds it off the screen.
struct C1Case {
  // Input, cursor and text for one placement of the controls. The text is expected twice, before
  // and after a round of resizes.
  const char* name;
  std::vector<std::string> output;  // written to a 10x4 grid, one write each
  VTermPos cursor;
  std::string text;  // everything selected afterwards
};

std::string allC1CodePoints() {
  std::string all;
  // These code points encode as C2 followed by a byte equal to the code point, so U+009B is C2 9B.
  // The braced list appends both bytes.
  for (int c = 0x80; c < 0xA0; ++c) all += {'\xc2', static_cast<char>(c)};
  return all;
}

// The cases at the right edge test the pending wrap. In "past the last column" ten digits fill the
// row, the control must neither carry out the wrap nor cancel it, and "x" then lands at the start
// of row 1, leaving the cursor at {1, 1}. In "insert mode" AB pushes CD to the right, and the
// control must push nothing.
const C1Case kC1Cases[] = {
    {"alone at the start of a line", {"\xc2\x9b"}, {0, 0}, ""},
    {"start of a line",
     {"\xc2\x9b"
      "ABC"},
     {0, 3},
     "ABC"},
    {"next line and line after", {"x\r\n\xc2\x85rest\r\n\xc2\x90more"}, {2, 4}, "x\nrest\nmore"},
    {"mid-line",
     {"AB\xc2\x9b"
      "CD"},
     {0, 4},
     "ABCD"},
    {"split across writes",
     {"AB\xc2",
      "\x9b"
      "CD"},
     {0, 4},
     "ABCD"},
    {"every one in a row", {allC1CodePoints() + "ok"}, {0, 2}, "ok"},
    {"at the last column",
     {"123456789\xc2\x9b"
      "0"},
     {0, 9},
     "1234567890"},
    {"past the last column", {"1234567890\xc2\x80x"}, {1, 1}, "1234567890x"},
    {"between wide characters", {"\xe4\xb8\xad\xc2\x9b\xe6\x96\x87"}, {0, 4}, "\xe4\xb8\xad\xe6\x96\x87"},
    {"wide character at the last column",
     {"12345678\xe4\xb8\xad\xc2\x9f\xe4\xb8\xad"},
     {1, 2},
     "12345678\xe4\xb8\xad\xe4\xb8\xad"},
    {"insert mode", {"CD\r\x1b[4hAB\xc2\x9b\x1b[4l"}, {0, 2}, "ABCD"},
};

void PrintTo(const C1Case& c, std::ostream* out) { *out << c.name; }

// Has no members, since every case uses a 10x4 grid that the test creates itself.
class TerminalEngineC1 : public ::testing::TestWithParam<C1Case> {};

TEST_P(TerminalEngineC1, TakesNoCellAndKeepsTheCursorOnTheScreen) {
  const C1Case& c = GetParam();
  TerminalEngine engine(4, 10);
  auto expectCursorOnScreen = [&engine] {
    EXPECT_GE(engine.cursor().row, 0);
    EXPECT_LT(engine.cursor().row, engine.rows());
    EXPECT_GE(engine.cursor().col, 0);
    EXPECT_LT(engine.cursor().col, engine.columns());
  };
  // One feed() for each string keeps the breaks between writes: in "split across writes" C2 ends
  // one call and 9B begins the next, so the decoder has to carry the unfinished character over.
  for (const std::string& bytes : c.output) {
    engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  EXPECT_EQ(engine.cursor().row, c.cursor.row);
  EXPECT_EQ(engine.cursor().col, c.cursor.col);
  engine.selectAll();
  EXPECT_EQ(engine.selectedText().toStdString(), c.text);
  // Sizes go from narrow to wide to a single row of two columns and back to 10x4, each applied to
  // the result of the one before. The text is read again only at the end, so a loss at any size
  // shows there.
  for (const Grid grid : {Grid{4, 2}, Grid{25, 6}, Grid{2, 1}, Grid{10, 4}}) {
    SCOPED_TRACE(std::to_string(grid.columns) + "x" + std::to_string(grid.rows));
    engine.resize(grid.rows, grid.columns);
    expectCursorOnScreen();
  }
  engine.selectAll();
  EXPECT_EQ(engine.selectedText().toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalEngineC1, ::testing::ValuesIn(kC1Cases), caseName<C1Case>);

TEST_F(TerminalEngineTest, TitleFromOscZeroAndTwoInFragments) {
  feed("\x1b]0;first\x07");
  // The title is split over two feeds and ended by ESC backslash, where the first one ended with
  // BEL. Neither half may be reported on its own.
  feed("\x1b]2;par");
  feed("tial\x1b\\");
  EXPECT_EQ(delegate->titles, (std::vector<std::string>{"first", "partial"}));
  // One byte over the limit drops the title whole instead of cutting it short: no third title is
  // reported and the old one stays in force.
  feed("\x1b]2;" + std::string(TerminalEngine::maximumTitleBytes + 1, 'x') + "\x07");
  EXPECT_EQ(delegate->titles.size(), 2u);
  EXPECT_EQ(engine.title(), "partial");
}

TEST_F(TerminalEngineTest, ClipboardWriteJoinedAcrossChunksAndCapped) {
  // Fifteen bytes encode to 20 characters, sent as 5, 7 and 8. The first cut falls inside a group
  // of four, so the decoder must keep the odd character for the next chunk.
  const QByteArray encoded = QByteArray("hello clipboard").toBase64();
  feed("\x1b]52;c;" + encoded.left(5).toStdString());
  feed(encoded.mid(5, 7).toStdString());
  feed(encoded.mid(12).toStdString() + "\x07");
  EXPECT_EQ(delegate->clipboardWrites, (std::vector<std::string>{"hello clipboard"}));

  // The decoded size is what goes over the limit here. The text arrives in many pieces, so the
  // limit has to hold for the running total, and the write count staying at 1 shows that no
  // shortened text was delivered.
  const std::string big = QByteArray(TerminalEngine::maximumClipboardBytes + 3, 'a').toBase64().toStdString();
  feed("\x1b]52;c;");
  for (std::size_t at = 0; at < big.size(); at += 16384) feed(big.substr(at, 16384));
  feed("\x07");
  EXPECT_EQ(delegate->clipboardWrites.size(), 1u);

  delegate->sent.clear();
  // A "?" in place of data asks for the clipboard. The delegate hears of the request, but no bytes
  // go back to the host.
  feed("\x1b]52;c;?\x07");
  EXPECT_EQ(delegate->clipboardReads, 1);
  EXPECT_TRUE(delegate->sent.empty());
}

// Padding inside the text, then a break in the string (a NUL ends a fragment): the decoding
// goes on afresh after each "=" and the whole write arrives.
TEST_F(TerminalEngineTest, ClipboardWriteWithPaddingAtAFragmentBreak) {
  // The length is given because the text holds a NUL. "/" stands for six one-bits, so "//=" yields
  // one FF byte, "///=" two, and "///" with the "/" after the NUL three: six in all.
  feed(std::string_view("\x1b]52;c;//=///=///\0/\x07", 20));
  EXPECT_EQ(delegate->clipboardWrites, (std::vector<std::string>{std::string(6, '\xff')}));
}

// LF and CR LF both become a single CR, as the Return key would send. In bracketed mode an end
// marker inside the text loses its ESC and stays as the plain characters "[201~", so it can't
// close the paste early.
TEST_F(TerminalEngineTest, BracketedPaste) {
  engine.pasteText("a\nb\r\nc");
  EXPECT_EQ(delegate->sent, "a\rb\rc");
  delegate->sent.clear();
  feed("\x1b[?2004h");
  engine.pasteText("one\n\x1b[201~two");
  EXPECT_EQ(delegate->sent, "\x1b[200~one\r[201~two\x1b[201~");
}

// A paste sends no control but TAB, CR and LF (made CR), and no DEL or C1, bracketed or not.
TEST_F(TerminalEngineTest, PasteLeavesControlsOut) {
  std::string everyControl = "x";
  // Runs from NUL to 0x1F, so LF comes before CR with other controls between them. That is why the
  // expected body has two CRs after the TAB: the two are no CR LF pair.
  for (char c = 0; c < 0x20; ++c) everyControl += c;
  everyControl += "\x7fy";
  // Pairs of pasted text and expected body. U+00A0 lies just past the C1 range and is kept, a
  // stray 9B byte is not valid UTF-8 and becomes U+FFFD, and "\n\r" gives two CRs because only CR
  // LF counts as one line end.
  const std::pair<std::string, std::string> cases[] = {
      {"harmless words\x1atouch FILE\x0f", "harmless wordstouch FILE"},
      {"just a word\x03Xtouch FILE\x0a", "just a wordXtouch FILE\r"},
      {everyControl, "x\t\r\ry"},
      {"c1\xc2\x80\xc2\x9b\xc2\x9f nbsp\xc2\xa0", "c1 nbsp\xc2\xa0"},
      {"lone \x9b[31m", "lone \xef\xbf\xbd[31m"},
      {"a\r\nb\n\rc", "a\rb\r\rc"},
  };
  for (const bool bracketed : {false, true}) {
    // The mode is set explicitly in both rounds. The bodies must be the same either way; only the
    // markers around them differ.
    feed(bracketed ? "\x1b[?2004h" : "\x1b[?2004l");
    for (const auto& [text, body] : cases) {
      delegate->sent.clear();
      engine.pasteText(text);
      // The input is printed in hex, since its control characters would not show in a failure
      // message.
      EXPECT_EQ(delegate->sent, bracketed ? "\x1b[200~" + body + "\x1b[201~" : body)
          << QByteArray::fromStdString(text).toHex(' ').data();
    }
  }
}

// Random texts of controls, escapes, markers, UTF-8 and stray bytes: the paste stays bracketed and
// its body is well-formed UTF-8 without a control but TAB and CR.
TEST_F(TerminalEngineTest, PastedBodyIsBracketedAndFreeOfControls) {
  // Some pieces are harmless alone but not together: C2 followed by 9B makes U+009B. The NUL is
  // built with a count because the literal "\0" would convert to an empty string.
  const std::vector<std::string> pieces = {"\x1b[201~", "\x1b", "\x03", "\x1a", "\x0f", "\x16", "\x7f",
                                           "\xc2\x9b", "\xc2",     "\x9b", "\xe2\x82", "\t",  "\r\n", "\n",
                                           "word",     "\xc3\xa9",  "\xf0\x9f\x98\x80", std::string(1, '\0')};
  feed("\x1b[?2004h");
  // With a fixed seed and plain remainders the texts are the same on each run and platform; the
  // standard's distributions may differ between libraries.
  std::mt19937 random(104);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // From 0 to 11 pieces, so empty texts occur too, and they are expected to send both markers
    // with nothing between.
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    delegate->sent.clear();
    engine.pasteText(text);
    const std::string& sent = delegate->sent;
    const std::string hex = QByteArray::fromStdString(text).toHex(' ').toStdString();
    ASSERT_TRUE(sent.starts_with("\x1b[200~") && sent.ends_with("\x1b[201~")) << hex;
    // Each marker is six bytes long, which leaves twelve fewer for the body.
    const std::string body = sent.substr(6, sent.size() - 12);
    // Decoding turns malformed bytes into U+FFFD, which encodes differently from what was there,
    // so the round trip gives back the same bytes only for well-formed UTF-8.
    ASSERT_TRUE(QString::fromUtf8(body).toUtf8().toStdString() == body) << hex;
    for (const char32_t scalar : QString::fromUtf8(body).toUcs4()) {
      // LF is not in the accepted set: line ends must have become CR by now.
      ASSERT_TRUE(scalar == U'\t' || scalar == U'\r' || (scalar >= 0x20 && scalar != 0x7F && (scalar < 0x80 || scalar > 0x9F)))
          << hex;
    }
  }
}

// Texts built from pieces of the markers, split, nested, doubled and overlapping: the bracketed
// body never holds a marker; it is the text without its escapes.
TEST_F(TerminalEngineTest, BracketedPasteBodyNeverHoldsAMarker) {
  static constexpr std::string_view start = "\x1b[200~";
  static constexpr std::string_view end = "\x1b[201~";
  // Fragments are included so that removing one marker could form another: in "\x1b[20" +
  // "\x1b[201~" + "1~", cutting out the whole marker would leave a new one. Dropping each ESC
  // gives "[20[201~1~" instead.
  const std::vector<std::string> pieces = {"\x1b[201~", "\x1b[200~", "\x1b[20", "\x1b[2", "\x1b[", "\x1b",
                                           "1~",        "0~",        "01~",     "~",      "x"};
  feed("\x1b[?2004h");
  std::vector<std::string> texts = {""};
  // Each round appends all 11 pieces to every text of the round before, which gives 11, 121, 1331
  // and 14641 texts. Some are equal, since "\x1b[20" + "1~" spells a whole marker.
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      for (const std::string& piece : pieces) longer.push_back(text + piece);
    }
    for (const std::string& text : longer) {
      delegate->sent.clear();
      engine.pasteText(text);
      const std::string& sent = delegate->sent;
      ASSERT_TRUE(sent.starts_with(start) && sent.ends_with(end))
          << QByteArray::fromStdString(text).toHex().data();
      const std::string body = sent.substr(start.size(), sent.size() - start.size() - end.size());
      ASSERT_EQ(body.find(end), std::string::npos) << QByteArray::fromStdString(text).toHex().data();
      ASSERT_EQ(body.find(start), std::string::npos) << QByteArray::fromStdString(text).toHex().data();
      std::string withoutEscapes = text;
      std::erase(withoutEscapes, '\x1b');
      // Stricter than the two searches above: the body may differ from the input by its escapes
      // and nothing else. It can be this simple because no piece holds a line end or another
      // control.
      ASSERT_EQ(body, withoutEscapes) << QByteArray::fromStdString(text).toHex().data();
    }
    texts = std::move(longer);
  }
}

// The expected bytes follow xterm's encodings. Ctrl adds 4 to a base of 1, hence "1;5A" for
// Ctrl+Up; Alt puts an ESC before the character; and U+00E9 goes out as two bytes of UTF-8.
TEST_F(TerminalEngineTest, KeysMouseAndFocusEncodedByTheEmulator) {
  engine.typeKey(VTERM_KEY_UP, VTERM_MOD_CTRL);
  engine.typeCharacters({U'x'}, VTERM_MOD_ALT);
  engine.typeCharacters({0x7F, 0xE9}, VTERM_MOD_NONE);
  EXPECT_EQ(delegate->sent, "\x1b[1;5A\x1bx\x7f\xc3\xa9");
  delegate->sent.clear();
  // Turns on button reports, their SGR form and focus reports. Without these modes the calls below
  // would have nothing to report in this form.
  feed("\x1b[?1000h\x1b[?1006h\x1b[?1004h");
  // The position is row 1, column 2 from zero; the report counts from one and puts the column
  // first, hence "3;2". A final "M" means press and "m" release.
  engine.mouseButton({1, 2}, 1, true, VTERM_MOD_NONE);
  engine.mouseButton({1, 2}, 1, false, VTERM_MOD_NONE);
  engine.mouseWheel({0, 0}, -1, VTERM_MOD_NONE);
  engine.focusOut();
  engine.focusIn();
  EXPECT_EQ(delegate->sent, "\x1b[<0;3;2M\x1b[<0;3;2m\x1b[<65;1;1M\x1b[O\x1b[I");
  delegate->sent.clear();
  feed("\x1b[?1049h");
  // On the alternate screen, scrolling by two turns into two presses of the Up key.
  engine.scrollKeys(2);
  EXPECT_EQ(delegate->sent, "\x1b[A\x1b[A");
}

TEST_F(TerminalEngineTest, SelectionByWordAndLine) {
  feed("hello wide world\r\nsecond line");
  // Column 7 is inside "wide", which covers columns 6 to 9, so the selection has to grow in both
  // directions.
  engine.selectWordAt({topLine(), 7});
  EXPECT_EQ(engine.selectedText(), "wide");
  engine.selectLineAt({topLine(), 3});
  EXPECT_EQ(engine.selectedText(), "hello wide world");
  // The end column is not included: columns 0 to 2 of the second line give "sec". The newline is
  // there because the host ended the first line; a wrap would add none.
  engine.select({topLine(), 11}, {topLine() + 1, 3});
  EXPECT_EQ(engine.selectedText(), "world\nsec");
  engine.clearSelection();
  EXPECT_FALSE(engine.hasSelection());
}

TEST_F(TerminalEngineTest, ScrolledBackLinesStayWhileOutputContinues) {
  engine.resize(5, 40);
  feed(numberedLines(12));
  // The offset counts rows up from the bottom. Two new lines therefore raise it from 3 to 5 while
  // the top line stays the same.
  engine.scrollTo(3);
  const std::int64_t shown = topLine();
  feed("more\r\nand more\r\n");
  EXPECT_EQ(engine.scrollOffset(), 5);
  EXPECT_EQ(topLine(), shown);
  // Too large an offset is cut to the scrollback's size: 8 rows from the twelve lines and 2 from
  // the later output.
  engine.scrollTo(100);
  EXPECT_EQ(engine.scrollOffset(), 10);
}

TEST_F(TerminalEngineTest, LoweredScrollbackLimitDropsTheOldestLines) {
  engine.resize(5, 40);
  feed(numberedLines(12));
  ASSERT_EQ(engine.scrollbackLineCount(), 8);
  engine.setScrollbackLimit(3);
  EXPECT_EQ(engine.scrollbackLineCount(), 3);
  EXPECT_EQ(engine.bufferText(), numberedText(5, 7));
}

TEST_F(TerminalEngineTest, SearchFindsWrapsAndGoesBackwards) {
  engine.resize(5, 40);
  feed("needle one\r\n");
  for (int i = 0; i < 10; ++i) feed("filler\r\n");
  feed("a Needle two\r\n");
  // With nothing selected the search starts at the top. Each later call goes on from the match
  // just selected, and letter case is ignored unless asked for.
  EXPECT_TRUE(engine.find("needle"));
  EXPECT_EQ(engine.selectedText(), "needle");
  EXPECT_GT(engine.scrollOffset(), 0) << "the first match is in the scrollback";
  EXPECT_TRUE(engine.find("needle"));
  EXPECT_EQ(engine.selectedText(), "Needle");
  EXPECT_TRUE(engine.find("needle"));
  EXPECT_EQ(engine.selectedText(), "needle");
  // The selection is on the first match, so going backwards has to wrap round to the last one.
  EXPECT_TRUE(engine.find("needle", true));
  EXPECT_EQ(engine.selectedText(), "Needle");
  // Case-sensitive search skips "Needle" and comes back to the first line.
  EXPECT_TRUE(engine.find("needle", false, Qt::CaseSensitive));
  EXPECT_EQ(engine.selectedText(), "needle");
  EXPECT_FALSE(engine.find("absent"));
  EXPECT_EQ(engine.selectedText(), "needle") << "a failed search keeps the selection";
}

TEST_F(TerminalEngineTest, BackwardSearchWithoutSelectionStartsAtTheEnd) {
  feed("needle one\r\nfiller\r\nNeedle two\r\n");
  // The second backward search starts from the selected match and moves up to the first line.
  EXPECT_TRUE(engine.find("needle", true));
  EXPECT_EQ(engine.selectedText(), "Needle");
  EXPECT_TRUE(engine.find("needle", true));
  EXPECT_EQ(engine.selectedText(), "needle");
}

// Far more output than the scrollback keeps: the kept lines, with their wide and combining characters,
// read back, search and copy as they were written, and rewrap when the window narrows.
TEST_F(TerminalEngineTest, ScrollbackThatWentRoundManyTimesReadsAsWritten) {
  engine.resize(4, 30);
  engine.setScrollbackLimit(50);
  // At most 26 cells: two for the wide character, four digits, "e" with its accent as one, two
  // blanks and up to 17 "x". No line wraps at 30 columns, and the varying length gives rows of
  // different sizes.
  auto text = [](int n) {
    return "\xe4\xb8\xad" + std::to_string(n) + " e\xcc\x81 " +
           std::string(static_cast<std::size_t>(1 + n % 17), 'x');
  };
  // The colour changes with every line, so the stored rows differ in attributes as well as in
  // text.
  for (int n = 0; n < 3000; ++n) feed("\x1b[3" + std::to_string(n % 8) + "m" + text(n) + "\x1b[m\r\n");
  ASSERT_EQ(engine.scrollbackLineCount(), 50);
  std::string expected;
  // Fifty lines are in the scrollback and three on the screen, whose fourth row holds only the
  // cursor. That makes 53, starting at number 2947.
  for (int n = 3000 - 53; n < 3000; ++n) expected += (expected.empty() ? "" : "\n") + text(n);
  EXPECT_EQ(engine.bufferText(), expected);
  EXPECT_TRUE(engine.find(QString::fromUtf8(text(2947).c_str())));
  EXPECT_EQ(engine.selectedText(), QString::fromUtf8(text(2947).c_str()));
  EXPECT_EQ(engine.scrollOffset(), 50) << "the oldest kept line is scrolled into view";
  engine.resize(4, 12);
  const std::string narrow = engine.bufferText();
  EXPECT_NE(narrow.find("\xe4\xb8\xad"
                        "2998 e\xcc\x81 xxx\nxxxx\n"),
            std::string::npos)
      << narrow;
}

// The main buffer's lines as the host wrote them: scrollback and screen rows joined where the terminal
// wrapped them, without the blank a wide character leaves where it went on to the next row, and
// without trailing blanks.
std::vector<std::string> logicalLines(const TerminalEngine& engine) {
  const auto columns = static_cast<std::size_t>(engine.columns());
  std::vector<std::uint32_t> chars(columns);
  std::vector<VTermScreenRowRun> runs(columns);
  std::vector<std::uint32_t> extra(columns * (VTERM_MAX_CHARS_PER_CELL + 1));
  // Every call fills the same three buffers, so the row is returned as a copy; otherwise a second
  // call would overwrite the first result.
  auto row = [&](std::int64_t line) {
    VTermScreenRow out{};
    engine.lineRow(line, chars.data(), runs.data(), extra.data(), out);
    return std::vector<std::uint32_t>(out.chars, out.chars + out.cols);
  };
  std::vector<std::string> lines(1);
  // Counted back from the end, past the screen's rows and then the scrollback's, so the walk
  // covers what is still held even after old lines were dropped.
  const std::int64_t first = engine.totalLines() - engine.rows() - engine.scrollbackLineCount();
  for (std::int64_t line = first; line < engine.totalLines(); ++line) {
    const bool goesOn = engine.wrapsIntoNextLine(line);
    int to = engine.columns();
    // A wide character that doesn't fit in the last column moves down whole and leaves an empty
    // cell behind. On 3 columns "ab" and a wide character give the row "ab" plus a filler, which
    // must not be read as a blank. The test looks at the next row's second cell, so it needs at
    // least two columns.
    if (goesOn && row(line).back() == 0 && row(line + 1)[1] == TerminalEngine::wideContinuation) --to;
    lines.back() += engine.lineText(line, 0, to).toStdString();
    // The next row belongs to the same line, so it is added to the same entry, and blanks at the
    // wrap are kept as part of the text.
    if (goesOn) continue;
    while (!lines.back().empty() && lines.back().back() == ' ') lines.back().pop_back();
    lines.emplace_back();
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// No wide character on the screen is split at the edge of a row.
bool wideCharactersWhole(const TerminalEngine& engine) {
  for (int row = 0; row < engine.rows(); ++row) {
    // A continuation cell in column 0 means the left half stayed on the row above; a cell of width
    // 2 in the last column means the right half has no place.
    if (engine.screenCell(row, 0).chars[0] == TerminalEngine::wideContinuation) return false;
    if (engine.screenCell(row, engine.columns() - 1).width == 2) return false;
  }
  return true;
}

std::string repeated(std::string_view text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Lines longer than the narrow grid and shorter than the wide one, as a log prints them.
std::string loggedRows(int count) {
  std::string all;
  for (int i = 1; i <= count; ++i) {
    // Adding 1000 and dropping the first digit pads the number with zeros, so 7 becomes "007". A
    // row is 68 cells long: one row at 85 columns, two at 55 and four at 20.
    all += "row-" + std::to_string(1000 + i).substr(1) + "-" + repeated("abcdefghij", 6) + "\r\n";
  }
  // The prompt leaves the cursor after a trailing blank, a place that a careless rewrap would lose
  // together with the blank.
  return all + "$ ";
}

// A grid, the output written to it and the sizes it then goes through, each applied to the result
// of the one before. No expected text is stored: the test records the lines before the first
// resize and compares against those.
struct ReflowCase {
  const char* name;
  Grid grid;
  std::string output;
  std::vector<Grid> resizes;
  // False where a size leaves the cursor's row in the scrollback, which holds no cursor.
  bool cursorRowStaysShown = true;
};

// Twelve cells of mixed widths, so that at narrow widths a wide character often meets the right
// edge. The literal is split because "a" and "b" would be read as part of the hex escape before
// them.
const std::string kWideAndMarks =
    "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81"
    "a\xe4\xb8\xad"
    "b\xe6\x96\x87";

// Several cases fill a row exactly and then end the line, as "0123456789" does on 10 columns. Such
// a row must not be joined with the next, since the host ended it; a full row alone is no sign of
// a wrap.
const ReflowCase kReflowCases[] = {
    {"narrower and wider again", {85, 24}, loggedRows(60), {{55, 24}, {85, 24}}},
    {"down to the narrowest and back", {85, 24}, loggedRows(60), {{2, 24}, {85, 24}, {54, 24}, {109, 24}}},
    {"width and height at once", {85, 24}, loggedRows(60), {{56, 10}, {109, 40}, {10, 3}, {85, 24}}},
    {"hard line ends between full rows",
     {10, 4},
     repeated("0123456789\r\n", 12) + "x",
     {{25, 4}, {7, 4}, {10, 4}}},
    {"a line many rows long",
     {12, 5},
     repeated("abcdefghijklmnopqrstuvwxyz", 9) + "\r\nend",
     {{5, 5}, {40, 3}, {3, 8}, {12, 5}}},
    {"a line longer than the screen at its edge",
     {8, 3},
     repeated("0123456789", 6),
     {{3, 3}, {30, 2}, {8, 3}}},
    {"wide characters and combining marks",
     {9, 4},
     repeated(kWideAndMarks + "\r\n", 8) + repeated(kWideAndMarks, 4),
     {{4, 4}, {5, 6}, {2, 3}, {11, 4}, {3, 2}, {9, 4}}},
    {"the cursor above blank rows",
     {20, 10},
     repeated("0123456789", 12) + "\r\nshort\x1b[2;1H",
     {{7, 10}, {33, 4}, {20, 10}},
     false},
    {"blank lines and trailing blanks",
     {10, 5},
     "a   \r\n\r\n\r\n   b\r\n" + repeated("c ", 12) + "\r\n",
     {{3, 5}, {30, 5}, {10, 5}}},
    {"lines that fill the narrower widths exactly",
     {12, 4},
     "ab\r\n0123456789\r\n\xe4\xb8\xad" + repeated("x", 8) + "\r\n$ ",
     {{10, 4}, {5, 4}, {2, 4}, {3, 4}, {12, 4}}},
    {"behind the alternate screen",
     {30, 5},
     loggedRows(20) + "\x1b[?1049h\x1b[Hfull screen",
     {{12, 5}, {40, 9}, {7, 3}, {30, 5}}},
};

void PrintTo(const ReflowCase& c, std::ostream* out) { *out << c.name; }

// The grid differs from case to case, so the test creates the engine and nothing is kept here.
class TerminalEngineReflow : public ::testing::TestWithParam<ReflowCase> {};

void feedText(TerminalEngine& engine, std::string_view text) {
  engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Where the cursor stands in its line shows in where the next character goes: the lines after a
// mark written once the resizes are over, the same as on a grid never resized.
std::vector<std::string> linesAfterAMark(const Grid& grid, std::string_view output) {
  // A cursor cell says little once the rows have moved, but the next character written does: after
  // "$ " the mark must read "$ #". A cursor one place off would change the line.
  TerminalEngine unresized(grid.rows, grid.columns);
  feedText(unresized, output);
  feedText(unresized, "#");
  return logicalLines(unresized);
}

// Every resize rewraps the scrollback and the screen both ways: the lines read the same after any
// sequence of sizes, wide characters stay whole, the cursor on the screen and in its place in its line.
TEST_P(TerminalEngineReflow, KeepsEveryLineWhole) {
  const ReflowCase& c = GetParam();
  TerminalEngine engine(c.grid.rows, c.grid.columns);
  const bool alternate = c.output.find("\x1b[?1049h") != std::string::npos;
  // The output is cut where the alternate screen opens, so the main buffer's lines can be recorded
  // while they are still the ones shown.
  const std::string main = alternate ? c.output.substr(0, c.output.find("\x1b[?1049h")) : c.output;
  engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(main.data()), main.size()));
  const std::vector<std::string> before = logicalLines(engine);
  ASSERT_FALSE(before.empty());
  if (alternate) {
    const std::string rest = c.output.substr(main.size());
    engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
  }
  std::string sizes = std::to_string(c.grid.columns) + "x" + std::to_string(c.grid.rows);
  for (const Grid grid : c.resizes) {
    sizes += " " + std::to_string(grid.columns) + "x" + std::to_string(grid.rows);
    SCOPED_TRACE(sizes);
    engine.resize(grid.rows, grid.columns);
    EXPECT_GE(engine.cursor().row, 0);
    EXPECT_LT(engine.cursor().row, engine.rows());
    EXPECT_GE(engine.cursor().col, 0);
    EXPECT_LT(engine.cursor().col, engine.columns());
    EXPECT_TRUE(wideCharactersWhole(engine));
    // While the alternate screen is up, the main buffer's lines can't be compared; that waits
    // until it is left after the last resize.
    if (!alternate) {
      EXPECT_EQ(logicalLines(engine), before);
    }
  }
  if (alternate) {
    engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>("\x1b[?1049l"), 8));
    EXPECT_EQ(logicalLines(engine), before);
  } else if (c.cursorRowStaysShown) {
    // The mark changes the buffer, so it comes last, after all comparisons with the recorded
    // lines.
    feedText(engine, "#");
    EXPECT_EQ(logicalLines(engine), linesAfterAMark(c.grid, c.output)) << sizes;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalEngineReflow, ::testing::ValuesIn(kReflowCases),
                         caseName<ReflowCase>);

// Random text, wide characters and combining marks among it, and random sizes: no resize changes a
// line, puts the cursor off the screen or moves it within its line, a wrap it waits for included.
TEST(TerminalEngineReflowProperty, RandomTextAndSizesKeepEveryLine) {
  // Each seed has its own generator, so the case named in a failure can be run alone with the same
  // text.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // At least two columns, as a wide character needs them and logicalLines() reads a row's second
    // cell. Height may be a single row.
    const Grid grid{2 + below(30), 1 + below(10)};
    TerminalEngine engine(grid.rows, grid.columns);
    std::string text;
    const int lines = 1 + below(60);
    for (int line = 0; line < lines; ++line) {
      // About one line in four may have up to 119 pieces, several rows even at the widest starting
      // grid of 31 columns; the others stay below 20.
      const int length = below(4) == 0 ? below(120) : below(20);
      for (int i = 0; i < length; ++i) {
        // One piece in ten is a wide character, one a letter with a combining mark and one a
        // blank; the rest are plain letters.
        const int kind = below(10);
        text += kind == 0   ? "\xe4\xb8\xad"
                : kind == 1 ? "e\xcc\x81"
                : kind == 2 ? " "
                            : std::string(1, 'a' + below(26));
      }
      // The last line is left open, so the cursor stands at the end of text, sometimes with a wrap
      // pending, when the resizes begin.
      if (line + 1 < lines) text += "\r\n";
    }
    engine.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const std::vector<std::string> before = logicalLines(engine);
    std::string sizes = "seed " + std::to_string(seed) + ": " + std::to_string(engine.columns()) + "x" +
                        std::to_string(engine.rows());
    for (int step = 0; step < 8; ++step) {
      engine.resize(1 + below(12), 2 + below(40));
      // Sizes are read back from the engine, so the message lists the whole path that led to a
      // failure.
      sizes += " " + std::to_string(engine.columns()) + "x" + std::to_string(engine.rows());
      const VTermPos cursor = engine.cursor();
      ASSERT_TRUE(cursor.row >= 0 && cursor.row < engine.rows() && cursor.col >= 0 &&
                  cursor.col < engine.columns())
          << sizes;
      ASSERT_TRUE(wideCharactersWhole(engine)) << sizes;
      ASSERT_EQ(logicalLines(engine), before) << sizes;
    }
    feedText(engine, "#");
    ASSERT_EQ(logicalLines(engine), linesAfterAMark(grid, text)) << sizes;
  }
}

// A full scrollback narrowed far keeps every line, rows beyond the limit included, and gives them
// back whole when widened; new lines then push the oldest out again.
TEST_F(TerminalEngineTest, FullScrollbackRewrapsWithoutLosingALine) {
  engine.resize(24, 85);
  engine.setScrollbackLimit(TerminalEngine::defaultScrollbackLimit);
  // With the prompt this makes 31 rows more than the limit. The screen holds 24, so the scrollback
  // is full and the oldest rows have already been dropped before the lines are recorded.
  feed(loggedRows(TerminalEngine::defaultScrollbackLimit + 30));
  ASSERT_EQ(engine.scrollbackLineCount(), TerminalEngine::defaultScrollbackLimit);
  const std::vector<std::string> before = logicalLines(engine);
  engine.resize(24, 20);
  // A 68-cell row takes four rows at 20 columns. The limit must not be applied to rows that only
  // rewrapping created, or widening could not bring the lines back.
  EXPECT_GT(engine.scrollbackLineCount(), 3 * TerminalEngine::defaultScrollbackLimit);
  engine.resize(24, 85);
  EXPECT_EQ(engine.scrollbackLineCount(), TerminalEngine::defaultScrollbackLimit);
  EXPECT_EQ(logicalLines(engine), before);
  engine.resize(24, 20);
  const int narrow = engine.scrollbackLineCount();
  feed("\r\nnext\r\n");
  // Output does count against the limit: as new rows enter an overfull scrollback, as many old
  // ones leave. The count neither grows nor falls back to the limit at once.
  EXPECT_EQ(engine.scrollbackLineCount(), narrow);
}

// A view scrolled back keeps the line it shows at its top through narrowing and widening.
TEST_F(TerminalEngineTest, ScrolledBackViewKeepsItsTopLineThroughResizes) {
  engine.resize(10, 85);
  feed(loggedRows(200));
  engine.scrollTo(120);
  // The first eight cells, such as "row-082-", include the number and so tell which line is at the
  // top.
  auto top = [this] { return engine.lineText(topLine(), 0, 8).toStdString(); };
  const std::string shown = top();
  // Makes sure the view starts on a logged row, since the comparisons below would mean little on
  // any other text.
  ASSERT_EQ(shown.substr(0, 4), "row-");
  for (const Grid grid : {Grid{40, 10}, Grid{85, 6}, Grid{13, 12}, Grid{85, 10}}) {
    engine.resize(grid.rows, grid.columns);
    EXPECT_GT(engine.scrollOffset(), 0);
    // At 13 or 40 columns a logged line takes several rows. The top must be the first of them, as
    // a later one would not begin with "row-" and the number.
    EXPECT_EQ(top(), shown.substr(0, std::min(8, grid.columns)));
  }
}

}  // namespace
