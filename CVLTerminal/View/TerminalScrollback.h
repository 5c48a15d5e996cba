#pragma once

#include <vterm.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace cvl {

// Lines that scrolled off the top of the emulator's normal screen, oldest first, kept
// compactly up to a line limit: trailing blank cells dropped, one code point per cell and the
// cell styles as runs, so that a push touches little memory.
class TerminalScrollback {
 public:
  explicit TerminalScrollback(int limit) : limit_(limit) {}

  int limit() const { return limit_; }
  void setLimit(int limit);
  int size() const { return static_cast<int>(lines_.size()); }
  // Lines dropped from the front since creation; keeps absolute line numbers stable.
  std::int64_t dropped() const { return dropped_; }

  // The colours of blank cells handed back to the emulator.
  void setDefaultColors(const VTermColor& foreground, const VTermColor& background);

  // `continues`: the next line is the same logical line, wrapped; such a line is kept whole.
  void push(int columns, const VTermScreenCell* cells, bool continues = false);
  // The same line from libvterm's compact form of a row.
  void push(const VTermScreenRow& row, bool continues = false);
  // Moves the newest line into `cells` (padded with blanks); false when empty.
  bool pop(int columns, VTermScreenCell* cells);
  void clear();

  // The cell at `column` of line `index` (0 = oldest); blank beyond the stored width.
  void cell(int index, int column, VTermScreenCell& out) const;
  // The first `columns` cells of line `index`, padded with blanks.
  void lineCells(int index, int columns, VTermScreenCell* out) const;
  // The same cells in libvterm's compact row form, in arrays sized as `vterm_screen_get_row` wants them.
  void lineRow(int index, int columns, std::uint32_t* chars, VTermScreenRowRun* runs, std::uint32_t* extra,
               VTermScreenRow& out) const;
  int width(int index) const { return static_cast<int>(lines_[index].chars.size()); }
  bool continues(int index) const { return lines_[index].continues; }

  // Rewraps the lines to a new width, joining wrapped lines first.
  void reflow(int columns);

 private:
  // Cells from `start` up to the next run's start share one style.
  struct Run {
    std::uint32_t start;
    std::uint32_t fg;
    std::uint32_t bg;
    std::uint32_t attrs;
    std::uint8_t width;
    bool sameStyle(const Run& other) const {
      return fg == other.fg && bg == other.bg && attrs == other.attrs && width == other.width;
    }
  };
  struct Line {
    std::vector<std::uint32_t> chars;  // the first code point of every cell
    std::vector<Run> runs;
    // Combining code points, rare: for each cell that has them its column, their count, then them.
    std::vector<std::uint32_t> extra;
    bool continues = false;
  };

  static void restoreStyled(const Run& run, std::uint32_t ch, VTermScreenCell& out);
  void restore(const Line& line, int column, VTermScreenCell& out) const;
  void restore(const Line& line, int columns, VTermScreenCell* out) const;
  void blank(VTermScreenCell& out) const;
  void trim();
  void wrap(const std::vector<VTermScreenCell>& logical, int columns, bool continues,
            std::deque<Line>& out) const;
  static void fill(Line& line, const VTermScreenCell* cells, int count, bool keepBlanks);
  static void fill(Line& line, const VTermScreenRow& row, bool keepBlanks);
  Line takeLine();

  int limit_;
  VTermColor defaultFg_{};
  VTermColor defaultBg_{};
  std::deque<Line> lines_;
  std::int64_t dropped_ = 0;
};

}  // namespace cvl
