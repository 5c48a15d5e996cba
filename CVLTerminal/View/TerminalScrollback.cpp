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

void TerminalScrollback::push(int columns, const VTermScreenCell* cells) {
  if (limit_ == 0) return;
  int used = columns;
  while (used > 0 && isBlank(cells[used - 1])) --used;
  // At the limit the oldest line's storage is reused for the new one.
  Line line;
  if (static_cast<int>(lines_.size()) >= limit_) {
    line = std::move(lines_.front());
    lines_.pop_front();
    ++dropped_;
    line.cells.clear();
    line.extra.clear();
  }
  line.cells.reserve(used);
  for (int i = 0; i < used; ++i) line.cells.push_back(store(cells[i], line));
  lines_.push_back(std::move(line));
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
