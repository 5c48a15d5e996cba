#include "CVLTerminal/View/TerminalScrollback.h"

#include <algorithm>
#include <cstring>

namespace cvl {

namespace {

std::uint32_t packColor(const VTermColor& color) {
  std::uint32_t packed = 0;
  static_assert(sizeof(VTermColor) == sizeof(packed));
  std::memcpy(&packed, &color, sizeof packed);
  return packed;
}

VTermColor unpackColor(std::uint32_t packed) {
  VTermColor color;
  std::memcpy(&color, &packed, sizeof color);
  return color;
}

std::uint32_t packAttrs(const VTermScreenCellAttrs& attrs) {
  std::uint32_t packed = 0;
  static_assert(sizeof(VTermScreenCellAttrs) <= sizeof(packed));
  std::memcpy(&packed, &attrs, sizeof attrs);
  return packed;
}

bool isBlank(const VTermScreenCell& cell) {
  return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse &&
         cell.attrs.underline == 0 && !cell.attrs.strike;
}

}  // namespace

void TerminalScrollback::setLimit(int limit) {
  limit_ = std::max(0, limit);
  trim();
}

void TerminalScrollback::setDefaultColors(const VTermColor& foreground, const VTermColor& background) {
  defaultFg_ = foreground;
  defaultBg_ = background;
}

TerminalScrollback::StoredCell TerminalScrollback::store(const VTermScreenCell& cell, Line& line) {
  StoredCell stored{cell.chars[0],
                    packColor(cell.fg),
                    packColor(cell.bg),
                    packAttrs(cell.attrs),
                    static_cast<std::uint8_t>(cell.width),
                    0};
  if (cell.chars[0] != 0 && cell.chars[0] != static_cast<std::uint32_t>(-1)) {
    for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      line.extra.push_back(cell.chars[i]);
      ++stored.combining;
    }
  }
  return stored;
}

void TerminalScrollback::fill(Line& line, const VTermScreenCell* cells, int count, bool keepBlanks) {
  int used = count;
  while (!keepBlanks && used > 0 && isBlank(cells[used - 1])) --used;
  line.cells.reserve(used);
  for (int i = 0; i < used; ++i) line.cells.push_back(store(cells[i], line));
}

void TerminalScrollback::push(int columns, const VTermScreenCell* cells, bool continues) {
  if (limit_ == 0) return;
  // At the limit the oldest line's storage is reused for the new one.
  Line line;
  if (static_cast<int>(lines_.size()) >= limit_) {
    line = std::move(lines_.front());
    lines_.pop_front();
    ++dropped_;
    line.cells.clear();
    line.extra.clear();
  }
  line.continues = continues;
  fill(line, cells, columns, continues);
  lines_.push_back(std::move(line));
  trim();
}

void TerminalScrollback::wrap(const std::vector<VTermScreenCell>& logical, int columns, bool continues,
                              std::deque<Line>& out) const {
  std::size_t start = 0;
  do {
    std::size_t end = start;
    int used = 0;
    while (end < logical.size()) {
      // A wide character and its right half move together.
      const int unit = logical[end].width == 2 && end + 1 < logical.size() ? 2 : 1;
      if (used + unit > columns && used > 0) break;
      end += unit;
      used += unit;
    }
    Line line;
    // The newest line may go on below the scrollback, which it can only do when it fills the width.
    line.continues = end < logical.size() || (continues && used == columns);
    fill(line, logical.data() + start, static_cast<int>(end - start), line.continues);
    out.push_back(std::move(line));
    start = end;
  } while (start < logical.size());
}

void TerminalScrollback::reflow(int columns) {
  if (columns < 1) return;
  std::deque<Line> out;
  std::vector<VTermScreenCell> logical;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const std::size_t at = logical.size();
    logical.resize(at + line.cells.size());
    for (std::size_t column = 0; column < line.cells.size(); ++column) {
      restore(line, static_cast<int>(column), logical[at + column]);
    }
    if (!line.continues || i + 1 == lines_.size()) {
      wrap(logical, columns, line.continues, out);
      logical.clear();
    }
  }
  lines_ = std::move(out);
  trim();
}

void TerminalScrollback::trim() {
  while (static_cast<int>(lines_.size()) > limit_) {
    lines_.pop_front();
    ++dropped_;
  }
}

void TerminalScrollback::blank(VTermScreenCell& out) const {
  std::memset(&out, 0, sizeof out);
  out.width = 1;
  out.fg = defaultFg_;
  out.bg = defaultBg_;
}

void TerminalScrollback::restore(const Line& line, int column, VTermScreenCell& out) const {
  if (column >= static_cast<int>(line.cells.size())) {
    blank(out);
    return;
  }
  const StoredCell& stored = line.cells[column];
  std::memset(&out, 0, sizeof out);
  out.chars[0] = stored.ch;
  out.width = static_cast<char>(stored.width);
  std::memcpy(&out.attrs, &stored.attrs, sizeof out.attrs);
  out.fg = unpackColor(stored.fg);
  out.bg = unpackColor(stored.bg);
  if (stored.combining == 0) return;
  std::size_t offset = 0;
  for (int i = 0; i < column; ++i) offset += line.cells[i].combining;
  for (int i = 0; i < stored.combining; ++i) out.chars[1 + i] = line.extra[offset + i];
}

bool TerminalScrollback::pop(int columns, VTermScreenCell* cells) {
  if (lines_.empty()) return false;
  const Line& line = lines_.back();
  for (int i = 0; i < columns; ++i) restore(line, i, cells[i]);
  lines_.pop_back();
  return true;
}

void TerminalScrollback::clear() {
  dropped_ += static_cast<std::int64_t>(lines_.size());
  lines_.clear();
}

void TerminalScrollback::cell(int index, int column, VTermScreenCell& out) const {
  restore(lines_[index], column, out);
}

}  // namespace cvl
