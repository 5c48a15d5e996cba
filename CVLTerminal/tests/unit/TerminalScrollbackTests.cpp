#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CVLTerminal/View/TerminalScrollback.h"

namespace cvl {
namespace {

VTermColor defaultFg() {
  VTermColor color;
  vterm_color_rgb(&color, 200, 200, 200);
  color.type |= VTERM_COLOR_DEFAULT_FG;
  return color;
}

VTermColor defaultBg() {
  VTermColor color;
  vterm_color_rgb(&color, 0, 0, 0);
  color.type |= VTERM_COLOR_DEFAULT_BG;
  return color;
}

std::vector<VTermScreenCell> line(const std::u32string& text, int columns) {
  std::vector<VTermScreenCell> cells(columns);
  for (int i = 0; i < columns; ++i) {
    std::memset(&cells[i], 0, sizeof cells[i]);
    cells[i].width = 1;
    cells[i].fg = defaultFg();
    cells[i].bg = defaultBg();
    if (i < static_cast<int>(text.size())) cells[i].chars[0] = text[i];
  }
  return cells;
}

TEST(TerminalScrollback, KeepsCellsAndPadsOnTheWayBack) {
  TerminalScrollback scrollback(10);
  scrollback.setDefaultColors(defaultFg(), defaultBg());
  auto cells = line(U"ab", 8);
  cells[1].chars[1] = 0x301;
  cells[1].attrs.bold = 1;
  vterm_color_indexed(&cells[0].fg, 196);
  scrollback.push(8, cells.data());
  EXPECT_EQ(scrollback.width(0), 2) << "trailing blanks are not stored";

  std::vector<VTermScreenCell> back(12);
  ASSERT_TRUE(scrollback.pop(12, back.data()));
  EXPECT_EQ(back[0].chars[0], U'a');
  EXPECT_TRUE(VTERM_COLOR_IS_INDEXED(&back[0].fg));
  EXPECT_EQ(back[0].fg.indexed.idx, 196);
  EXPECT_EQ(back[1].chars[1], 0x301u);
  EXPECT_EQ(back[1].chars[2], 0u);
  EXPECT_TRUE(back[1].attrs.bold);
  EXPECT_EQ(back[11].chars[0], 0u);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&back[11].bg));
  EXPECT_FALSE(scrollback.pop(12, back.data()));
}

// Every cell comes back as stored, by column and as a whole line, however the styles run.
TEST(TerminalScrollback, StyleRunsAndCombiningCharactersComeBackCellByCell) {
  TerminalScrollback scrollback(10);
  scrollback.setDefaultColors(defaultFg(), defaultBg());
  auto cells = line(U"abcdefgh", 10);
  vterm_color_indexed(&cells[1].fg, 2);
  vterm_color_indexed(&cells[2].fg, 2);
  vterm_color_rgb(&cells[3].bg, 10, 20, 30);
  cells[4].attrs.underline = 2;
  cells[5].attrs.reverse = 1;
  cells[5].chars[1] = 0x301;
  cells[7].chars[1] = 0x302;
  cells[7].chars[2] = 0x303;
  scrollback.push(10, cells.data());
  ASSERT_EQ(scrollback.width(0), 8);

  std::vector<VTermScreenCell> whole(12);
  scrollback.lineCells(0, 12, whole.data());
  const VTermScreenCell blank = line(U"", 1)[0];
  for (int column = 0; column < 12; ++column) {
    VTermScreenCell one;
    scrollback.cell(0, column, one);
    const VTermScreenCell& expected = column < 10 ? cells[column] : blank;
    for (const VTermScreenCell* got : {&one, &whole[column]}) {
      SCOPED_TRACE(column);
      EXPECT_EQ(std::memcmp(got->chars, expected.chars, sizeof expected.chars), 0);
      EXPECT_EQ(got->width, expected.width);
      EXPECT_EQ(std::memcmp(&got->attrs, &expected.attrs, sizeof expected.attrs), 0);
      EXPECT_TRUE(vterm_color_is_equal(&got->fg, &expected.fg));
      EXPECT_TRUE(vterm_color_is_equal(&got->bg, &expected.bg));
    }
  }
}

TEST(TerminalScrollback, LimitDropsTheOldestLines) {
  TerminalScrollback scrollback(3);
  for (char32_t c = U'a'; c <= U'e'; ++c) scrollback.push(4, line(std::u32string(1, c), 4).data());
  EXPECT_EQ(scrollback.size(), 3);
  EXPECT_EQ(scrollback.dropped(), 2);
  VTermScreenCell cell;
  scrollback.cell(0, 0, cell);
  EXPECT_EQ(cell.chars[0], U'c');
  scrollback.setLimit(1);
  EXPECT_EQ(scrollback.size(), 1);
  scrollback.cell(0, 0, cell);
  EXPECT_EQ(cell.chars[0], U'e');
  scrollback.clear();
  EXPECT_EQ(scrollback.size(), 0);
  EXPECT_EQ(scrollback.dropped(), 5);

  TerminalScrollback none(0);
  none.push(4, line(U"x", 4).data());
  EXPECT_EQ(none.size(), 0);
}

TEST(TerminalScrollback, ReflowJoinsWrappedLinesAndKeepsWideCharactersWhole) {
  TerminalScrollback scrollback(10);
  scrollback.setDefaultColors(defaultFg(), defaultBg());
  auto first = line(U"ab ", 3);
  scrollback.push(3, first.data(), true);
  auto second = line(U"c\u4e2d", 4);
  second[1].width = 2;
  second[2].chars[0] = static_cast<std::uint32_t>(-1);
  scrollback.push(4, second.data(), false);
  scrollback.reflow(4);
  // "ab c" fills a row; the wide character moves whole to the next.
  ASSERT_EQ(scrollback.size(), 2);
  EXPECT_TRUE(scrollback.continues(0));
  EXPECT_FALSE(scrollback.continues(1));
  VTermScreenCell cell;
  scrollback.cell(0, 3, cell);
  EXPECT_EQ(cell.chars[0], U'c');
  scrollback.cell(1, 0, cell);
  EXPECT_EQ(cell.chars[0], 0x4e2du);
  scrollback.reflow(20);
  ASSERT_EQ(scrollback.size(), 1);
  scrollback.cell(0, 2, cell);
  EXPECT_EQ(cell.chars[0], U' ') << "the space between the parts survives";
  scrollback.cell(0, 4, cell);
  EXPECT_EQ(cell.chars[0], 0x4e2du);
}

// The newest line may go on below the scrollback; after a rewrap it still does only when it fills the width.
TEST(TerminalScrollback, ReflowKeepsTheNewestLineGoingOnOnlyWhenItFillsTheWidth) {
  struct Case {
    int columns;
    int lines;
    bool continues;
  };
  const Case cases[] = {{3, 2, true}, {4, 2, false}, {6, 1, true}, {8, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    TerminalScrollback scrollback(10);
    scrollback.setDefaultColors(defaultFg(), defaultBg());
    auto cells = line(U"abcdef", 6);
    scrollback.push(6, cells.data(), true);
    scrollback.reflow(c.columns);
    ASSERT_EQ(scrollback.size(), c.lines);
    EXPECT_EQ(scrollback.continues(c.lines - 1), c.continues);
  }
}

// The cells a compact row describes, each as libvterm's cell reader gives it.
std::vector<VTermScreenCell> cellsOf(const VTermScreenRow& row) {
  std::vector<VTermScreenCell> cells(row.cols);
  int run = 0;
  for (int column = 0; column < row.cols; ++column) {
    while (run + 1 < row.nruns && row.runs[run + 1].start_col <= column) ++run;
    VTermScreenCell& cell = cells[column];
    std::memset(&cell, 0, sizeof cell);
    cell.chars[0] = row.chars[column];
    cell.width = static_cast<char>(row.runs[run].width);
    cell.attrs = row.runs[run].attrs;
    cell.fg = row.runs[run].fg;
    cell.bg = row.runs[run].bg;
  }
  for (int at = 0; at < row.nextra; at += 2 + static_cast<int>(row.extra[at + 1])) {
    for (std::uint32_t i = 0; i < row.extra[at + 1]; ++i) cells[row.extra[at]].chars[1 + i] = row.extra[at + 2 + i];
  }
  return cells;
}

// Room for one row in compact form, as `vterm_screen_get_row` wants it.
struct RowStorage {
  explicit RowStorage(int columns)
      : chars(columns), runs(columns), extra(static_cast<std::size_t>(columns) * (VTERM_MAX_CHARS_PER_CELL + 1)) {}
  std::vector<std::uint32_t> chars;
  std::vector<VTermScreenRowRun> runs;
  std::vector<std::uint32_t> extra;
  VTermScreenRow row{};
};

// libvterm pushing rows to one scrollback as cells and to another as style runs.
class PushedTwice {
 public:
  static constexpr int kRows = 4;
  static constexpr int kColumns = 12;
  PushedTwice() {
    static const VTermScreenCallbacks cellCallbacks = [] {
      VTermScreenCallbacks callbacks{};
      callbacks.sb_pushline = &PushedTwice::pushCells;
      return callbacks;
    }();
    vterm_screen_set_callbacks(screens_[0], &cellCallbacks, &viaCells);
    vterm_screen_set_pushrow(screens_[1], &PushedTwice::pushRow, &viaRuns);
    for (int i = 0; i < 2; ++i) {
      vterm_set_utf8(vts_[i], 1);
      vterm_screen_reset(screens_[i], 1);
    }
  }
  ~PushedTwice() {
    for (VTerm* vt : vts_) vterm_free(vt);
  }
  void feed(const std::string& bytes) {
    for (VTerm* vt : vts_) vterm_input_write(vt, bytes.data(), bytes.size());
  }
  void resize(int rows, int columns) {
    for (VTerm* vt : vts_) vterm_set_size(vt, rows, columns);
  }
  VTermScreen* screen() const { return screens_[1]; }
  TerminalScrollback viaCells{100};
  TerminalScrollback viaRuns{100};

 private:
  static int pushCells(int cols, const VTermScreenCell* cells, void* user) {
    static_cast<TerminalScrollback*>(user)->push(cols, cells);
    return 1;
  }
  static int pushRow(const VTermScreenRow* row, void* user) {
    static_cast<TerminalScrollback*>(user)->push(*row);
    return 1;
  }
  VTerm* vts_[2] = {vterm_new(kRows, kColumns), vterm_new(kRows, kColumns)};
  VTermScreen* screens_[2] = {vterm_obtain_screen(vts_[0]), vterm_obtain_screen(vts_[1])};
};

// Styles, blanks that keep a colour, wide and combining characters, pens that differ only in what a
// cell does not show, the whole screen reversed, and rows a resize pushes: the same lines either way.
const std::string kStyledOutputs[] = {
      "plain\r\n\n\n\n\n",
      "ab\x1b[1;31mcd\x1b[44m  \x1b[m\r\n\n\n\n\n",
      "\x1b[41m\x1b[K\x1b[m\r\n\x1b[7m  \x1b[m\r\n\x1b[4m \x1b[m\r\n\x1b[9m \x1b[m\n\n\n\n",
      "\xe4\xb8\x80x\xcc\x81y\xcc\x82\xcc\x83\xe4\xb8\x80\r\n\n\n\n",
      "A\x1b[1\"qB\x1b[0\"qC\x1b[38;2;1;2;3mD\x1b[38;5;200mE\x1b[3;5;53mF\x1b[m\r\n\n\n\n",
      "\x1b[?5hrev\x1b[7merse\r\n\n\n\n\x1b[?5l\x1b[m",
      "wrapping past the right edge of the screen\r\n\n\n\n",
      "\x1b[HL1\r\nL2\r\nL3\x1b[4;1H",
};

TEST(TerminalScrollback, RowsPushedAsRunsMatchRowsPushedAsCells) {
  PushedTwice both;
  for (const std::string& output : kStyledOutputs) both.feed(output);
  both.resize(2, PushedTwice::kColumns);
  ASSERT_GT(both.viaCells.size(), 20);
  ASSERT_EQ(both.viaRuns.size(), both.viaCells.size());
  constexpr int kWide = PushedTwice::kColumns + 2;
  std::vector<VTermScreenCell> want(kWide), got(kWide);
  for (int index = 0; index < both.viaCells.size(); ++index) {
    SCOPED_TRACE(index);
    ASSERT_EQ(both.viaRuns.width(index), both.viaCells.width(index));
    both.viaCells.lineCells(index, kWide, want.data());
    both.viaRuns.lineCells(index, kWide, got.data());
    for (int column = 0; column < kWide; ++column) {
      SCOPED_TRACE(column);
      EXPECT_EQ(std::memcmp(&got[column], &want[column], sizeof want[column]), 0);
      VTermScreenCell one;
      both.viaRuns.cell(index, column, one);
      EXPECT_EQ(std::memcmp(&one, &want[column], sizeof one), 0);
    }
  }
}

// A kept line read back in compact form, at its width, wider and narrower, holds the same cells.
TEST(TerminalScrollback, LinesReadAsRunsMatchTheirCells) {
  PushedTwice both;
  for (const std::string& output : kStyledOutputs) both.feed(output);
  for (const int columns : {PushedTwice::kColumns, PushedTwice::kColumns + 5, 3}) {
    SCOPED_TRACE(columns);
    RowStorage storage(columns);
    std::vector<VTermScreenCell> want(columns);
    for (int index = 0; index < both.viaRuns.size(); ++index) {
      SCOPED_TRACE(index);
      both.viaRuns.lineCells(index, columns, want.data());
      both.viaRuns.lineRow(index, columns, storage.chars.data(), storage.runs.data(), storage.extra.data(),
                           storage.row);
      ASSERT_EQ(storage.row.cols, columns);
      const std::vector<VTermScreenCell> got = cellsOf(storage.row);
      for (int column = 0; column < columns; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(std::memcmp(&got[column], &want[column], sizeof want[column]), 0);
      }
    }
  }
}

// libvterm's rows of the screen shown, read in compact form, hold the cells its cell reader gives.
TEST(TerminalScrollback, ShownRowsReadAsRunsMatchTheirCells) {
  PushedTwice both;
  RowStorage storage(PushedTwice::kColumns);
  for (const std::string& output : kStyledOutputs) {
    both.feed(output.substr(0, output.find_first_of("\n")));
    for (int row = 0; row < PushedTwice::kRows; ++row) {
      SCOPED_TRACE(output + " row " + std::to_string(row));
      ASSERT_TRUE(vterm_screen_get_row(both.screen(), row, storage.chars.data(), storage.runs.data(),
                                       storage.extra.data(), &storage.row));
      const std::vector<VTermScreenCell> got = cellsOf(storage.row);
      for (int column = 0; column < PushedTwice::kColumns; ++column) {
        VTermScreenCell want;
        std::memset(&want, 0, sizeof want);
        vterm_screen_get_cell(both.screen(), VTermPos{row, column}, &want);
        EXPECT_EQ(std::memcmp(&got[column], &want, sizeof want), 0) << "column " << column;
      }
    }
    both.feed(output.substr(std::min(output.size(), output.find_first_of("\n"))));
  }
  EXPECT_FALSE(vterm_screen_get_row(both.screen(), PushedTwice::kRows, storage.chars.data(), storage.runs.data(),
                                    storage.extra.data(), &storage.row));
}

}  // namespace
}  // namespace cvl
