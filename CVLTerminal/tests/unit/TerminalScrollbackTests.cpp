#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "CVLTerminal/Engine/TerminalScrollback.h"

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
    for (std::uint32_t i = 0; i < row.extra[at + 1]; ++i)
      cells[row.extra[at]].chars[1 + i] = row.extra[at + 2 + i];
  }
  return cells;
}

// Room for one row in compact form, as `vterm_screen_get_row` wants it.
struct RowStorage {
  explicit RowStorage(int columns)
      : chars(columns),
        runs(columns),
        extra(static_cast<std::size_t>(columns) * (VTERM_MAX_CHARS_PER_CELL + 1)) {}
  std::vector<std::uint32_t> chars;
  std::vector<VTermScreenRowRun> runs;
  std::vector<std::uint32_t> extra;
  VTermScreenRow row{};
};

// libvterm pushing the same rows to one scrollback as cells, to another as style runs and to a third
// packed: into the room that scrollback gives, or into libvterm's own scratch, or there while the
// scrollback holds a room that goes unused (two for every third row); the cells it pushes are kept as
// they were given.
class PushedTwice {
 public:
  static constexpr int kRows = 4;
  static constexpr int kColumns = 12;
  enum class PackedInto { room, scratch, scratchBesideRoom };
  explicit PushedTwice(int limit = 100, PackedInto packedInto = PackedInto::room)
      : viaCells(limit), viaRuns(limit), viaPacked(limit) {
    static const VTermScreenCallbacks cellCallbacks = [] {
      VTermScreenCallbacks callbacks{};
      callbacks.sb_pushline = &PushedTwice::pushCells;
      return callbacks;
    }();
    vterm_screen_set_callbacks(screens_[0], &cellCallbacks, this);
    vterm_screen_set_pushrow(screens_[1], &PushedTwice::pushRow, &viaRuns);
    vterm_screen_set_pushpacked(screens_[2], &PushedTwice::pushPacked, this);
    packedInto_ = packedInto;
    if (packedInto == PackedInto::room) vterm_screen_set_packed_room(screens_[2], &PushedTwice::packedRoom);
    for (int i = 0; i < kTerminals; ++i) {
      vterm_set_utf8(vts_[i], 1);
      vterm_screen_reset(screens_[i], 1);
    }
    VTermColor fg;
    VTermColor bg;
    vterm_state_get_default_colors(vterm_obtain_state(vts_[0]), &fg, &bg);
    for (TerminalScrollback* scrollback : {&viaCells, &viaRuns, &viaPacked})
      scrollback->setDefaultColors(fg, bg);
  }
  ~PushedTwice() { freeTerminals(); }
  void feed(const std::string& bytes) {
    for (VTerm* vt : vts_) vterm_input_write(vt, bytes.data(), bytes.size());
  }
  void resize(int rows, int columns) {
    for (VTerm* vt : vts_) vterm_set_size(vt, rows, columns);
  }
  void freeTerminals() {
    for (VTerm*& vt : vts_) {
      if (vt) vterm_free(vt);
      vt = nullptr;
    }
  }
  VTermScreen* screen() const { return screens_[1]; }
  // The screens that push cells and that push packed rows.
  VTermScreen* cellScreen() const { return screens_[0]; }
  VTermScreen* packedScreen() const { return screens_[2]; }
  void enableAltscreen() {
    for (VTermScreen* screen : screens_) vterm_screen_enable_altscreen(screen, 1);
  }
  TerminalScrollback viaCells;
  TerminalScrollback viaRuns;
  TerminalScrollback viaPacked;
  std::vector<std::vector<VTermScreenCell>> pushed;

 private:
  static constexpr int kTerminals = 3;
  static int pushCells(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<PushedTwice*>(user);
    self->viaCells.push(cols, cells);
    self->pushed.emplace_back(cells, cells + cols);
    return 1;
  }
  static int pushRow(const VTermScreenRow* row, void* user) {
    static_cast<TerminalScrollback*>(user)->push(*row);
    return 1;
  }
  static int pushPacked(const VTermScreenPackedRow* row, void* user) {
    auto* self = static_cast<PushedTwice*>(user);
    if (self->packedInto_ == PackedInto::scratchBesideRoom) {
      for (int room = 0; room < (self->packedRows_++ % 3 == 0 ? 2 : 1); ++room) {
        EXPECT_NE(self->viaPacked.packedRoom(row->size), row->data);
      }
    }
    self->viaPacked.push(*row);
    return 1;
  }
  static void* packedRoom(std::size_t bytes, void* user) {
    return static_cast<PushedTwice*>(user)->viaPacked.packedRoom(bytes);
  }
  PackedInto packedInto_ = PackedInto::room;
  int packedRows_ = 0;
  VTerm* vts_[kTerminals] = {vterm_new(kRows, kColumns), vterm_new(kRows, kColumns),
                             vterm_new(kRows, kColumns)};
  VTermScreen* screens_[kTerminals] = {vterm_obtain_screen(vts_[0]), vterm_obtain_screen(vts_[1]),
                                       vterm_obtain_screen(vts_[2])};
};

// The same cell as libvterm's cell reader gives it, whose code points end at the first zero.
bool sameCell(const VTermScreenCell& got, const VTermScreenCell& want) {
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL; ++i) {
    if (got.chars[i] != want.chars[i]) return false;
    if (want.chars[i] == 0) break;
  }
  return got.width == want.width && std::memcmp(&got.attrs, &want.attrs, sizeof want.attrs) == 0 &&
         std::memcmp(&got.fg, &want.fg, sizeof want.fg) == 0 &&
         std::memcmp(&got.bg, &want.bg, sizeof want.bg) == 0;
}

// Styles, blanks that keep a colour, wide and combining characters, code points on either side of 0xFF,
// pens that differ only in what a cell does not show, the whole screen reversed, and rows a resize
// pushes: the same lines either way.
const std::string kStyledOutputs[] = {
    "plain\r\n\n\n\n\n",
    "ab\x1b[1;31mcd\x1b[44m  \x1b[m\r\n\n\n\n\n",
    "\x1b[41m\x1b[K\x1b[m\r\n\x1b[7m  \x1b[m\r\n\x1b[4m \x1b[m\r\n\x1b[9m \x1b[m\n\n\n\n",
    "\xe4\xb8\x80x\xcc\x81y\xcc\x82\xcc\x83\xe4\xb8\x80\r\n\n\n\n",
    "\xc3\xa9t\xc3\xa9 e\xcc\x81\xc3\xbf\r\n\xc3\xbf\xc4\x80\r\n\n\n\n",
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
  EXPECT_FALSE(vterm_screen_get_row(both.screen(), PushedTwice::kRows, storage.chars.data(),
                                    storage.runs.data(), storage.extra.data(), &storage.row));
}

// Every kept line holds the cells libvterm pushed, read by line, by row and by cell, and reports the
// width its compact form would have kept.
void expectPackedLinesAsPushed(const PushedTwice& both,
                               const std::vector<std::vector<VTermScreenCell>>& pushed) {
  const TerminalScrollback& packed = both.viaPacked;
  ASSERT_EQ(packed.size(), both.viaCells.size());
  const std::size_t first = pushed.size() - static_cast<std::size_t>(packed.size());
  RowStorage storage(PushedTwice::kColumns);
  std::vector<VTermScreenCell> whole(PushedTwice::kColumns);
  for (int index = 0; index < packed.size(); ++index) {
    SCOPED_TRACE(index);
    const std::vector<VTermScreenCell>& want = pushed[first + static_cast<std::size_t>(index)];
    EXPECT_EQ(packed.width(index), both.viaCells.width(index));
    packed.lineCells(index, PushedTwice::kColumns, whole.data());
    packed.lineRow(index, PushedTwice::kColumns, storage.chars.data(), storage.runs.data(),
                   storage.extra.data(), storage.row);
    const std::vector<VTermScreenCell> fromRow = cellsOf(storage.row);
    for (int column = 0; column < PushedTwice::kColumns; ++column) {
      SCOPED_TRACE(column);
      VTermScreenCell one;
      packed.cell(index, column, one);
      EXPECT_TRUE(sameCell(whole[column], want[column]));
      EXPECT_TRUE(sameCell(fromRow[column], want[column]));
      EXPECT_TRUE(sameCell(one, want[column]));
    }
  }
}

constexpr PushedTwice::PackedInto kPackedInto[] = {PushedTwice::PackedInto::room,
                                                   PushedTwice::PackedInto::scratch,
                                                   PushedTwice::PackedInto::scratchBesideRoom};

TEST(TerminalScrollback, RowsPushedPackedComeBackAsLibvtermPushedThem) {
  for (const auto packedInto : kPackedInto) {
    SCOPED_TRACE(static_cast<int>(packedInto));
    PushedTwice both(100, packedInto);
    for (const std::string& output : kStyledOutputs) both.feed(output);
    both.resize(2, PushedTwice::kColumns);
    ASSERT_GT(both.viaPacked.size(), 20);
    expectPackedLinesAsPushed(both, both.pushed);
  }
}

// Every cell of the screen that pushes packed rows, which leaves the cells of rows erased to their end
// unwritten, reads as on the screen that pushes cells.
void expectSameScreens(const PushedTwice& both, int rows, int columns) {
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      VTermScreenCell want{};
      VTermScreenCell got{};
      ASSERT_TRUE(vterm_screen_get_cell(both.cellScreen(), {row, column}, &want));
      ASSERT_TRUE(vterm_screen_get_cell(both.packedScreen(), {row, column}, &got));
      EXPECT_TRUE(sameCell(got, want));
    }
  }
}

// Rows erased whole, then written, erased to their end with the same pen or another, written past a
// gap or over what they hold, moved in part, erased selectively, left for the other screen, made
// double width, filled, scrolled down, given wide and combining characters, and resized.
TEST(TerminalScrollback, RowsLeftPartlyUnwrittenReadAndPushAsWritten) {
  const std::string outputs[] = {
      "ab\r\n\n\n\n",
      "ab\x1b[41m\x1b[K\x1b[m\r\n\n\n\n\n",
      "ab\x1b[5C\x1b[42m\x1b[K\x1b[mx\r\n\n\n\n\n",
      "ab\x1b[5Ccd\x1b[K\r\n\n\n\n\n",
      "XXXXXXXXXXXX\r\x1b[2Kab\x1b[5Ccd\r\nYYYYYYYYYYYY\r\x1b[2K\x1b[4Cx\r\n",
      "abcdef\r\x1b[2CXY\r\n\n\n\n\n",
      "\x1b[44m\x1b[2K\x1b[m\x1b[3Cx\x1b[43m\x1b[K\x1b[m\r\n\n\n\n\n",
      "abc\r\n\x1b[?69h\x1b[3;8s\x1b[1;3rXYZ\n\n\n\x1b[?69l\x1b[r\r\n\n\n\n\n",
      "abcdef\x1b[1G\x1b[2@\x1b[4G\x1b[3P\x1b[2X\r\n\n\n\n\n",
      "\x1b[1\"qAB\x1b[0\"qCD\x1b[?2KEF\x1b[?J\r\n\n\n\n\n",
      "ab\x1b[?1049hxy\r\n\n\x1b[2J\x1b[?1049lcd\r\n\n\n\n\n",
      "ab\x1b#6cd\r\nef\x1b#3\r\n\n\n\n\n",
      "\x1b#8\x1b[2;3Hx\r\n\n\n\n\n",
      "ab\r\n\x1b[2Tcd\x1bM\x1bMef\r\n\n\n\n\n",
      "a\xe4\xb8\x80"
      "b\x1b[8G\xe4\xb8\x80\r\ne\xcc\x81\x1b[6Gu\xcc\x88\r\n\n\n\n\n",
      "\x1b[45mab\x1b[J\x1b[m\r\n\x1b[1J\r\n\n\n\n",
  };
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    PushedTwice both;
    both.enableAltscreen();
    both.feed(output);
    expectSameScreens(both, PushedTwice::kRows, PushedTwice::kColumns);
    // Once more with nothing read in between, pushed off and then resized.
    both.feed(output);
    both.resize(3, PushedTwice::kColumns);
    expectSameScreens(both, 3, PushedTwice::kColumns);
    both.feed(output);
    both.resize(PushedTwice::kRows, PushedTwice::kColumns);
    both.feed(output);
    expectSameScreens(both, PushedTwice::kRows, PushedTwice::kColumns);
    ASSERT_EQ(both.viaPacked.size(), both.viaCells.size());
    expectPackedLinesAsPushed(both, both.pushed);
    // Narrower, which reflows the rows: the lines pushed then are narrower than the helper reads.
    PushedTwice narrowed;
    narrowed.enableAltscreen();
    narrowed.feed(output);
    narrowed.resize(PushedTwice::kRows, PushedTwice::kColumns - 3);
    expectSameScreens(narrowed, PushedTwice::kRows, PushedTwice::kColumns - 3);
    narrowed.feed(output);
    expectSameScreens(narrowed, PushedTwice::kRows, PushedTwice::kColumns - 3);
  }
}

// Many more lines than the limit, of widths that vary, go round the ring many times and make it grow;
// the newest ones still read back as they were pushed, also once the terminals are gone.
TEST(TerminalScrollback, PackedRowsReadBackAfterTheRingWrapped) {
  constexpr int kLimit = 37;
  for (const auto packedInto : kPackedInto) {
    SCOPED_TRACE(static_cast<int>(packedInto));
    PushedTwice both(kLimit, packedInto);
    std::mt19937 random(5);
    for (int round = 0; round < 600; ++round) {
      if (round % 7 == 0) {
        both.feed(kStyledOutputs[random() % std::size(kStyledOutputs)]);
        continue;
      }
      std::string line = "\x1b[3" + std::to_string(random() % 8) + "m" + std::to_string(round);
      line += std::string(random() % 30, static_cast<char>('a' + random() % 26)) + "\x1b[m\r\n";
      both.feed(line);
    }
    ASSERT_EQ(both.viaPacked.size(), kLimit);
    EXPECT_EQ(both.viaPacked.dropped(), static_cast<std::int64_t>(both.pushed.size()) - kLimit);
    expectPackedLinesAsPushed(both, both.pushed);
    const std::vector<std::vector<VTermScreenCell>> pushed = both.pushed;
    both.freeTerminals();
    expectPackedLinesAsPushed(both, pushed);
  }
}

// The text of a kept line, up to its width.
std::u32string textOf(const TerminalScrollback& scrollback, int index) {
  std::vector<VTermScreenCell> cells(static_cast<std::size_t>(std::max(1, scrollback.width(index))));
  scrollback.lineCells(index, scrollback.width(index), cells.data());
  std::u32string text;
  for (int column = 0; column < scrollback.width(index); ++column)
    text += static_cast<char32_t>(cells[column].chars[0]);
  return text;
}

// Pushes of very different sizes, pops, a changing limit and clears, against a plain list of lines:
// the ring wraps, skips the room its end has left, and grows, and every line stays as it was pushed.
TEST(TerminalScrollback, RingKeepsTheNewestLinesThroughWrapsPopsAndLimits) {
  std::mt19937 random(11);
  TerminalScrollback scrollback(50);
  std::deque<std::u32string> model;
  std::int64_t dropped = 0;
  int limit = 50;
  for (int step = 0; step < 8000; ++step) {
    const unsigned op = random() % 1000;
    if (op < 800) {
      // Mostly short lines, now and then a long one that needs a bigger hole.
      const int length =
          random() % 8 == 0 ? 100 + static_cast<int>(random() % 400) : static_cast<int>(random() % 12);
      std::u32string text;
      for (int i = 0; i < length; ++i) text += static_cast<char32_t>(U'a' + (step + i) % 26);
      scrollback.push(length, line(text, length).data());
      model.push_back(text);
      if (static_cast<int>(model.size()) > limit) {
        model.pop_front();
        ++dropped;
      }
    } else if (op < 920) {
      std::vector<VTermScreenCell> cells(600);
      ASSERT_EQ(scrollback.pop(600, cells.data()), !model.empty());
      if (!model.empty()) {
        std::u32string text;
        for (std::size_t i = 0; i < model.back().size(); ++i)
          text += static_cast<char32_t>(cells[i].chars[0]);
        EXPECT_EQ(text, model.back());
        EXPECT_EQ(cells[model.back().size()].chars[0], 0u);
        model.pop_back();
      }
    } else if (op < 997) {
      limit = 1 + static_cast<int>(random() % 120);
      scrollback.setLimit(limit);
      while (static_cast<int>(model.size()) > limit) {
        model.pop_front();
        ++dropped;
      }
    } else {
      scrollback.clear();
      dropped += static_cast<std::int64_t>(model.size());
      model.clear();
    }
    ASSERT_EQ(scrollback.size(), static_cast<int>(model.size())) << "step " << step;
    ASSERT_EQ(scrollback.dropped(), dropped);
    if (step % 3 == 0) {
      for (int index = 0; index < scrollback.size(); ++index) {
        ASSERT_EQ(textOf(scrollback, index), model[static_cast<std::size_t>(index)]) << "step " << step;
      }
    }
  }
}

// After the ring has wrapped, rewrapping to a narrower and back to a wider width keeps every logical line.
TEST(TerminalScrollback, ReflowAfterTheRingWrappedKeepsEveryLogicalLine) {
  constexpr int kColumns = 10;
  TerminalScrollback scrollback(30);
  scrollback.setDefaultColors(defaultFg(), defaultBg());
  std::deque<std::u32string> logical;
  for (int n = 0; n < 200; ++n) {
    std::u32string text;
    for (int i = 0; i < 3 + (n * 7) % 26; ++i) text += static_cast<char32_t>(U'A' + (n + i) % 26);
    for (std::size_t at = 0; at < text.size(); at += kColumns) {
      const std::u32string part = text.substr(at, kColumns);
      scrollback.push(static_cast<int>(part.size()), line(part, static_cast<int>(part.size())).data(),
                      at + kColumns < text.size());
    }
    logical.push_back(text);
  }
  auto joined = [&scrollback] {
    std::vector<std::u32string> lines(1);
    for (int index = 0; index < scrollback.size(); ++index) {
      lines.back() += textOf(scrollback, index);
      if (!scrollback.continues(index) && index + 1 < scrollback.size()) lines.emplace_back();
    }
    return lines;
  };
  const std::vector<std::u32string> before = joined();
  // The oldest kept line may have lost its start to the limit; all the others are whole.
  ASSERT_GT(before.size(), 5u);
  for (std::size_t i = 1; i < before.size(); ++i) {
    EXPECT_EQ(before[i], logical[logical.size() - before.size() + i]);
  }
  // A rewrap drops no line, even where the rows then exceed the limit.
  for (const int columns : {4, 7, 25, 10}) {
    SCOPED_TRACE(columns);
    scrollback.reflow(columns);
    for (int index = 0; index < scrollback.size(); ++index) EXPECT_LE(scrollback.width(index), columns);
    EXPECT_EQ(joined(), before);
  }
  EXPECT_EQ(scrollback.size(), 30);
}

// Lines sized to meet the end of the ring: the newest goes into the room before the oldest only when it
// fits there, else the ring grows; a pop across the wrap and the drops after it keep every line. A plain
// line of n cells takes n words for its code points and one run.
TEST(TerminalScrollback, RingWrapsOnlyIntoRoomThatHoldsTheLine) {
  constexpr int kRunWords = sizeof(VTermScreenRowRun) / sizeof(std::uint32_t);
  for (const int over : {0, 1}) {
    SCOPED_TRACE(over);
    TerminalScrollback scrollback(2);
    std::deque<std::u32string> model;
    int next = 0;
    auto push = [&](int cells) {
      std::u32string text;
      for (int i = 0; i < cells; ++i) text += static_cast<char32_t>(U'a' + (next + i) % 26);
      ++next;
      scrollback.push(cells, line(text, cells).data());
      model.push_back(text);
      if (model.size() > 2) model.pop_front();
    };
    auto expectModel = [&] {
      ASSERT_EQ(scrollback.size(), static_cast<int>(model.size()));
      for (int index = 0; index < scrollback.size(); ++index) {
        EXPECT_EQ(textOf(scrollback, index), model[static_cast<std::size_t>(index)]) << index;
      }
    };
    push(100);
    const auto ringWords = static_cast<int>(scrollback.storageBytes() / sizeof(std::uint32_t));
    const int oldestWords = 100 + kRunWords;
    push(ringWords - oldestWords - kRunWords - 10);  // ends 10 words short of the ring's end
    expectModel();
    // The first line is dropped: its room is what the third may take.
    push(oldestWords + over - kRunWords);
    expectModel();
    EXPECT_EQ(scrollback.storageBytes() > static_cast<std::size_t>(ringWords) * sizeof(std::uint32_t),
              over > 0);
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(ringWords));
    ASSERT_TRUE(scrollback.pop(ringWords, cells.data()));
    model.pop_back();
    expectModel();
    // The room the popped line left is used again, and so is the room after the newest line.
    const std::size_t storage = scrollback.storageBytes();
    push(3);
    EXPECT_EQ(scrollback.storageBytes(), storage);
    for (const int size : {50, 7, 0, 90}) {
      push(size);
      expectModel();
    }
  }
}

// A room asked for and never packed into (given back by the next push, room, pop or reflow) leaves the
// lines as they were, wherever it was placed: after the newest line, wrapped before the oldest, or in a
// ring grown for it. Asked for at the limit, it has already made the oldest line give way.
TEST(TerminalScrollback, RoomsGivenBackLeaveTheLinesAsTheyWere) {
  constexpr int kLimit = 4;
  TerminalScrollback scrollback(kLimit);
  std::deque<std::u32string> model;
  std::mt19937 random(11);
  int next = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const unsigned what = random() % 5;
    if (what == 0) {
      if (model.size() >= kLimit) model.pop_front();
      // Now and then larger than the ring has been so far, so that it grows for the room.
      const std::size_t words = step % 7 == 0 ? 4000 + random() % 20000 : 1 + random() % 2000;
      ASSERT_NE(scrollback.packedRoom(words * sizeof(std::uint32_t)), nullptr);
    } else if (what == 1 && !model.empty()) {
      std::vector<VTermScreenCell> cells(200);
      ASSERT_TRUE(scrollback.pop(200, cells.data()));
      model.pop_back();
    } else if (what == 2 && step % 50 == 0) {
      scrollback.reflow(200);
    } else {
      const int cells = static_cast<int>(random() % 150);
      std::u32string text;
      for (int i = 0; i < cells; ++i) text += static_cast<char32_t>(U'a' + (next + i) % 26);
      ++next;
      scrollback.push(200, line(text, 200).data());
      model.push_back(text);
      if (model.size() > kLimit) model.pop_front();
    }
    if (what == 0) continue;
    ASSERT_EQ(scrollback.size(), static_cast<int>(model.size()));
    for (int index = 0; index < scrollback.size(); ++index) {
      ASSERT_EQ(textOf(scrollback, index), model[static_cast<std::size_t>(index)]) << index;
    }
  }
  // The rooms given back took no room for good: a ring that held two of the largest rooms and the
  // lines is all that was needed.
  EXPECT_LE(scrollback.storageBytes(), 3u * (24000 + kLimit * 200) * sizeof(std::uint32_t));
}

// Once the ring has grown to hold the limit's worth of a flood's lines, pushing more takes no more memory.
TEST(TerminalScrollback, SteadyFloodNeedsNoMoreRoom) {
  PushedTwice both(200);
  std::mt19937 random(3);
  std::size_t warm = 0;
  for (int round = 0; round < 3000; ++round) {
    if (round == 1000) warm = both.viaPacked.storageBytes();
    std::string line = "\x1b[3" + std::to_string(random() % 8) + "m" + std::to_string(round % 97) + "\x1b[m ";
    line += std::string(random() % 11, 'x') + "\r\n";
    both.feed(line);
  }
  EXPECT_GT(warm, 0u);
  EXPECT_EQ(both.viaPacked.storageBytes(), warm);
  EXPECT_EQ(both.viaPacked.size(), 200);
}

}  // namespace
}  // namespace cvl
