#pragma once

#include <vterm.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace cvl {

// Lines that scrolled off the top of the emulator's normal screen, oldest first, kept
// compactly (trailing blank cells dropped) up to a line limit.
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
  // Moves the newest line into `cells` (padded with blanks); false when empty.
  bool pop(int columns, VTermScreenCell* cells);
  void clear();

  // The cell at `column` of line `index` (0 = oldest); blank beyond the stored width.
  void cell(int index, int column, VTermScreenCell& out) const;
  int width(int index) const { return static_cast<int>(lines_[index].cells.size()); }
  bool continues(int index) const { return lines_[index].continues; }

  // Rewraps the lines to a new width, joining wrapped lines first.
  void reflow(int columns);

 private:
  struct StoredCell {
    std::uint32_t ch;
    std::uint32_t fg;
    std::uint32_t bg;
    std::uint32_t attrs;
    std::uint8_t width;
    std::uint8_t combining;  // number of extra code points kept in the line's `extra`
  };
  struct Line {
    std::vector<StoredCell> cells;
    std::vector<std::uint32_t> extra;
    bool continues = false;
  };

  static StoredCell store(const VTermScreenCell& cell, Line& line);
  void restore(const Line& line, int column, VTermScreenCell& out) const;
  void blank(VTermScreenCell& out) const;
  void trim();
  void wrap(const std::vector<VTermScreenCell>& logical, int columns, bool continues,
            std::deque<Line>& out) const;
  static void fill(Line& line, const VTermScreenCell* cells, int count, bool keepBlanks);

  int limit_;
  VTermColor defaultFg_{};
  VTermColor defaultBg_{};
  std::deque<Line> lines_;
  std::int64_t dropped_ = 0;
};

}  // namespace cvl
