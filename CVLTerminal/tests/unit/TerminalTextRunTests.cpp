/*
 * Feeds the same bytes to fresh libvterm terminals, once in a single write and again in slices,
 * and compares everything visible afterwards. Emulator owns one small terminal and gathers the
 * lines that scroll off through a callback. Snapshot copies cells, gathered lines and cursor into
 * plain values, so a result outlives the emulator it came from. The last test pins absolute
 * positions too, as comparing two runs would miss an error they share.
 */
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The emulator takes runs of text and escape arguments in one go: what it shows and pushes to the
// scrollback must not depend on where the writes happen to cut the output.
namespace cvl {
namespace {

constexpr int kRows = 6;
// Must stay a multiple of 10: LongRunWrapsAndScrollsInOrder expects every wrapped row to begin
// with the digit 0.
constexpr int kColumns = 40;

struct Cell {
  std::vector<std::uint32_t> chars;
  int width = 0;
  unsigned bold = 0, underline = 0, italic = 0, reverse = 0;
  VTermColor fg{}, bg{};
  // VTermColor is a union whose valid member depends on its type field, so colours go through
  // vterm_color_is_equal rather than a bytewise test.
  bool operator==(const Cell& other) const {
    return chars == other.chars && width == other.width && bold == other.bold && underline == other.underline &&
           italic == other.italic && reverse == other.reverse && vterm_color_is_equal(&fg, &other.fg) &&
           vterm_color_is_equal(&bg, &other.bg);
  }
};

struct Snapshot {
  std::vector<Cell> cells;
  std::vector<std::u32string> pushed;
  VTermPos cursor{};
  bool operator==(const Snapshot& other) const {
    return cells == other.cells && pushed == other.pushed && cursor.row == other.cursor.row &&
           cursor.col == other.cursor.col;
  }
};

class Emulator {
 public:
  // The members are initialised in declaration order, so vt_ exists by the time screen_ is
  // obtained from it. The screen belongs to the terminal and goes with vterm_free.
  Emulator() : vt_(vterm_new(kRows, kColumns)), screen_(vterm_obtain_screen(vt_)) {
    vterm_set_utf8(vt_, 1);
    // libvterm keeps the pointer to this table instead of a copy, so the table must outlive every
    // emulator. One table serves them all because the instance arrives through the user pointer.
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks all{};
      all.sb_pushline = [](int columns, const VTermScreenCell* cells, void* user) {
        std::u32string line;
        // Keeps the first code point of each cell and a space for a blank one, so a pushed line
        // has exactly as many characters as there are columns.
        for (int i = 0; i < columns; ++i) line += cells[i].chars[0] ? char32_t(cells[i].chars[0]) : U' ';
        static_cast<Emulator*>(user)->pushed_.push_back(line);
        return 1;
      };
      return all;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Comes after the UTF-8 switch, since the reset chooses the default character sets by it.
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  // The callback holds this as a raw pointer and the destructor frees vt_, so a copy would report
  // to the wrong object and free the terminal twice.
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  Snapshot snapshot() const {
    Snapshot shot;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, {row, column}, &cell);
        Cell kept;
        // A zero ends the list unless the cell is full. Nothing after that zero is read, because
        // cell starts uninitialised.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) kept.chars.push_back(cell.chars[i]);
        kept.width = cell.width;
        kept.bold = cell.attrs.bold;
        kept.underline = cell.attrs.underline;
        kept.italic = cell.attrs.italic;
        kept.reverse = cell.attrs.reverse;
        kept.fg = cell.fg;
        kept.bg = cell.bg;
        shot.cells.push_back(kept);
      }
    }
    shot.pushed = pushed_;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &shot.cursor);
    return shot;
  }

  // Narrows each code point to char, so it suits rows of ASCII text.
  std::string rowText(int row) const {
    std::string text;
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, {row, column}, &cell);
      text += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
    }
    return text;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<std::u32string> pushed_;
};

Snapshot fedWhole(const std::string& output) {
  Emulator emulator;
  emulator.write(output);
  return emulator.snapshot();
}

// Pieces are 1 to largest bytes long, so the loop always advances; largest must not be 0, because
// it is a divisor. The mt19937 sequence is fixed for a seed, so a failing seed repeats the same
// cuts.
Snapshot fedInPieces(const std::string& output, std::size_t largest, unsigned seed) {
  Emulator emulator;
  std::mt19937 random(seed);
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t size = std::min<std::size_t>(output.size() - at, 1 + random() % largest);
    emulator.write(output.substr(at, size));
    at += size;
  }
  return emulator.snapshot();
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(TerminalTextRuns, ScreenAndScrollbackDoNotDependOnWhereWritesCut) {
  const struct {
    const char* name;
    // The UTF-8 case splits its literal after \xFF because a hex escape swallows every hex digit
    // that follows, and the e of "end" is one.
    std::string output;
  } cases[] = {
      {"one long line", repeated("0123456789", 300)},
      {"coloured listing",
       repeated("\x1b[01;34msrc\x1b[0m  main.cpp  \x1b[38;5;208mlogs\x1b[0m  \x1b[38:2::90:200:250mdata\x1b[0m\r\n", 20)},
      {"combining and wide characters",
       repeated("cafe\xCC\x81 e\xCC\x81\xCC\x82x \xE6\x97\xA5\xE6\x9C\xAC ok\xEF\xBD\x9A done\r\n", 12)},
      {"character sets and insert mode",
       repeated("a\x1b(0qqx\x1b(Bb\x1b*0\x1bNq\x1b(A#\x1b(B#\x1b[4hIN\x1b[4l\x1b[3Dz\r\n", 10)},
      {"invalid and cut UTF-8", repeated("ok\xC3 \xE2\x82z\x80\xFF" "end\r\n", 15)},
      {"autowrap off", "\x1b[?7l" + repeated("abcdefghij", 9) + "\r\n\x1b[?7h" + repeated("klmnopqrst", 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot whole = fedWhole(c.output);
    // Single-byte writes cut inside every escape sequence and every multibyte character. The
    // seeded runs below add pieces of up to 17 bytes, which mix whole runs with cut ones.
    EXPECT_TRUE(whole == fedInPieces(c.output, 1, 1));
    for (unsigned seed = 2; seed < 6; ++seed) EXPECT_TRUE(whole == fedInPieces(c.output, 17, seed));
  }
}

TEST(TerminalTextRuns, LongRunWrapsAndScrollsInOrder) {
  // Longer than the emulator decodes at once.
  Emulator emulator;
  emulator.write(repeated("0123456789", 300));
  const Snapshot shot = emulator.snapshot();
  const std::string row = repeated("0123456789", kColumns / 10);
  // 3000 characters fill 75 rows of 40; 6 stay on screen and 69 are pushed. The wrap after the
  // last character is still pending, otherwise it would be 70.
  ASSERT_EQ(shot.pushed.size(), 3000u / kColumns - kRows);
  for (const auto& line : shot.pushed) EXPECT_EQ(std::string(line.begin(), line.end()), row);
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(emulator.rowText(r), row);
  // The last cell is written and the cursor waits on it for the next character.
  EXPECT_EQ(shot.cursor.row, kRows - 1);
  EXPECT_EQ(shot.cursor.col, kColumns - 1);
  // The pending wrap happens now: the screen scrolls by one row and the character lands in column
  // 0 of an empty last row.
  emulator.write("!");
  EXPECT_EQ(emulator.rowText(kRows - 1), "!" + std::string(kColumns - 1, ' '));
}

}  // namespace
}  // namespace cvl
