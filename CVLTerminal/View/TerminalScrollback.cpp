/*
 * Stores scrolled-off terminal lines compactly and turns them back into libvterm cells or rows.
 * Each push takes a line, reusing the oldest one's storage at the limit, and fills it with code
 * points, style runs and combining marks. Reading walks the same three arrays in column order and
 * pads with default-coloured blanks. Reflow expands lines to full cells, joins those that
 * continue, and cuts them again at the new width. Lines leaving the front are counted, so absolute
 * line numbers hold across pushes.
 */
#include "CVLTerminal/View/TerminalScrollback.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace cvl {

namespace {

// The colour's raw bytes are kept as one integer, so its type and index or RGB parts come back
// unchanged. The assertion stops the build if the sizes ever differ.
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
  // The attributes may be smaller than the integer, so the bytes they don't cover must start as
  // zero.
  std::uint32_t packed = 0;
  static_assert(sizeof(VTermScreenCellAttrs) <= sizeof(packed));
  std::memcpy(&packed, &attrs, sizeof attrs);
  return packed;
}

// libvterm puts this value in the first code point of a wide character's right half.
constexpr std::uint32_t kWideContinuation = static_cast<std::uint32_t>(-1);

// Lists the styles that show even on an empty cell. Foreground colour or bold doesn't count,
// because nothing is drawn with them there.
bool isBlankStyle(const VTermColor& bg, const VTermScreenCellAttrs& attrs) {
  return VTERM_COLOR_IS_DEFAULT_BG(&bg) && !attrs.reverse && attrs.underline == 0 && !attrs.strike;
}

bool isBlank(const VTermScreenCell& cell) { return cell.chars[0] == 0 && isBlankStyle(cell.bg, cell.attrs); }

// A cell's style is its attributes and colours, side by side in libvterm's cell, and its width.
constexpr std::size_t kStyleOffset = offsetof(VTermScreenCell, attrs);
constexpr std::size_t kStyleBytes = sizeof(VTermScreenCellAttrs) + 2 * sizeof(VTermColor);
// The two assertions prove that attributes, foreground and background lie without gaps, which lets
// sameStyle compare them as one block of memory.
static_assert(offsetof(VTermScreenCell, fg) == kStyleOffset + sizeof(VTermScreenCellAttrs));
static_assert(offsetof(VTermScreenCell, bg) == offsetof(VTermScreenCell, fg) + sizeof(VTermColor));

bool sameStyle(const VTermScreenCell& a, const VTermScreenCell& b) {
  return a.width == b.width && std::memcmp(reinterpret_cast<const char*>(&a) + kStyleOffset,
                                           reinterpret_cast<const char*>(&b) + kStyleOffset, kStyleBytes) == 0;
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

// Called for every line that scrolls off, so one pass: a run starts only where the style's bytes change.
void TerminalScrollback::fill(Line& line, const VTermScreenCell* cells, int count, bool keepBlanks) {
  // Trailing blanks are cut only from a line that ends here. In a wrapped line they stand in the
  // middle of the logical line, and cutting them would shift the text joined after them.
  int used = count;
  while (!keepBlanks && used > 0 && isBlank(cells[used - 1])) --used;
  line.chars.resize(used);
  line.runs.clear();
  line.extra.clear();
  std::uint32_t* chars = line.chars.data();
  const VTermScreenCell* runCell = nullptr;
  for (int i = 0; i < used; ++i) {
    const VTermScreenCell& cell = cells[i];
    chars[i] = cell.chars[0];
    // The first cell always opens a run, so a line with cells has a run starting at 0. Five red
    // cells followed by three plain ones give runs starting at 0 and 5.
    if (runCell == nullptr || !sameStyle(cell, *runCell)) [[unlikely]] {
      line.runs.push_back({static_cast<std::uint32_t>(i), packColor(cell.fg), packColor(cell.bg),
                           packAttrs(cell.attrs), static_cast<std::uint8_t>(cell.width)});
      runCell = &cell;
    }
    // A cell in column 4 with two combining marks appends 4, 2 and the two marks. The count is
    // written as 0 first and raised with each mark, and readers step by 2 plus the count.
    if (cell.chars[1] != 0 && cell.chars[0] != 0 && cell.chars[0] != kWideContinuation) [[unlikely]] {
      line.extra.push_back(static_cast<std::uint32_t>(i));
      const std::size_t countAt = line.extra.size();
      line.extra.push_back(0);
      for (int c = 1; c < VTERM_MAX_CHARS_PER_CELL && cell.chars[c] != 0; ++c) {
        line.extra.push_back(cell.chars[c]);
        ++line.extra[countAt];
      }
    }
  }
}

// At the limit the oldest line's storage is reused for the new one.
TerminalScrollback::Line TerminalScrollback::takeLine() {
  Line line;
  // Both push methods return early on a limit of 0, as there would be no front line to take here.
  // The recycled line still holds its old contents until fill overwrites them.
  if (static_cast<int>(lines_.size()) >= limit_) {
    line = std::move(lines_.front());
    lines_.pop_front();
    ++dropped_;
  }
  return line;
}

void TerminalScrollback::push(int columns, const VTermScreenCell* cells, bool continues) {
  if (limit_ == 0) return;
  Line line = takeLine();
  line.continues = continues;
  fill(line, cells, columns, continues);
  lines_.push_back(std::move(line));
  trim();
}

void TerminalScrollback::push(const VTermScreenRow& row, bool continues) {
  if (limit_ == 0) return;
  Line line = takeLine();
  line.continues = continues;
  fill(line, row, continues);
  lines_.push_back(std::move(line));
  trim();
}

// libvterm's runs already start only where the style changes, so they are taken as they are.
void TerminalScrollback::fill(Line& line, const VTermScreenRow& row, bool keepBlanks) {
  int used = row.cols;
  // Trailing blanks are dropped run by run, back to the first cell that shows something.
  for (int run = row.nruns - 1; !keepBlanks && run >= 0; --run) {
    const VTermScreenRowRun& from = row.runs[run];
    // A run with a visible style ends the search, since even its empty cells show.
    if (!isBlankStyle(from.bg, from.attrs)) break;
    while (used > from.start_col && row.chars[used - 1] == 0) --used;
    // Something visible was found inside this run. If the whole run was blank, used now equals its
    // start and the run before it is examined.
    if (used > from.start_col) break;
  }
  line.chars.assign(row.chars, row.chars + used);
  line.runs.clear();
  // Runs that start in the dropped tail are left out, while one that begins earlier is kept and
  // simply ends with the line.
  for (int r = 0; r < row.nruns && row.runs[r].start_col < used; ++r) {
    const VTermScreenRowRun& from = row.runs[r];
    line.runs.push_back({static_cast<std::uint32_t>(from.start_col), packColor(from.fg), packColor(from.bg),
                         packAttrs(from.attrs), static_cast<std::uint8_t>(from.width)});
  }
  line.extra.clear();
  // Entries are ordered by column, so the first one in the dropped tail ends the copy.
  for (int at = 0; at < row.nextra; at += 2 + static_cast<int>(row.extra[at + 1])) {
    if (row.extra[at] >= static_cast<std::uint32_t>(used)) break;
    line.extra.insert(line.extra.end(), row.extra + at, row.extra + at + 2 + row.extra[at + 1]);
  }
}

void TerminalScrollback::wrap(const std::vector<VTermScreenCell>& logical, int columns, bool continues,
                              std::deque<Line>& out) const {
  std::size_t start = 0;
  // The body runs at least once, so an empty logical line still yields one empty line and blank
  // lines survive a reflow.
  do {
    std::size_t end = start;
    int used = 0;
    while (end < logical.size()) {
      // A wide character and its right half move together.
      const int unit = logical[end].width == 2 && end + 1 < logical.size() ? 2 : 1;
      // With 5 columns, a wide character starting in the fifth cell would need 4 + 2 = 6, so it
      // moves to the next line. The check on used lets a wide character through at a width of 1,
      // where the loop would otherwise never advance.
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
    logical.resize(at + line.chars.size());
    // The cells are appended behind those already collected, so wrapped lines become one long row.
    restore(line, static_cast<int>(line.chars.size()), logical.data() + at);
    // The newest line closes its group even if it continues, because the rest of it is not held
    // here.
    if (!line.continues || i + 1 == lines_.size()) {
      wrap(logical, columns, line.continues, out);
      logical.clear();
    }
  }
  lines_ = std::move(out);
  // A narrower width can turn one line into several, so the limit is applied again and the oldest
  // lines go.
  trim();
}

void TerminalScrollback::trim() {
  while (static_cast<int>(lines_.size()) > limit_) {
    lines_.pop_front();
    ++dropped_;
  }
}

void TerminalScrollback::blank(VTermScreenCell& out) const {
  // Zeroing clears the code points and the attributes, leaving only width and colours to set.
  std::memset(&out, 0, sizeof out);
  out.width = 1;
  out.fg = defaultFg_;
  out.bg = defaultBg_;
}

void TerminalScrollback::restoreStyled(const Run& run, std::uint32_t ch, VTermScreenCell& out) {
  std::memset(&out, 0, sizeof out);
  out.chars[0] = ch;
  out.width = static_cast<char>(run.width);
  std::memcpy(&out.attrs, &run.attrs, sizeof out.attrs);
  out.fg = unpackColor(run.fg);
  out.bg = unpackColor(run.bg);
}

void TerminalScrollback::restore(const Line& line, int column, VTermScreenCell& out) const {
  if (column >= static_cast<int>(line.chars.size())) {
    blank(out);
    return;
  }
  // Finds the first run starting beyond the column and steps back one. With runs at 0 and 5,
  // column 3 finds the run at 5 and gets the one at 0. Stepping back is valid because the first
  // run starts at 0.
  const auto run = std::upper_bound(line.runs.begin(), line.runs.end(), static_cast<std::uint32_t>(column),
                                    [](std::uint32_t at, const Run& r) { return at < r.start; }) -
                   1;
  restoreStyled(*run, line.chars[column], out);
  for (std::size_t at = 0; at < line.extra.size(); at += 2 + line.extra[at + 1]) {
    if (line.extra[at] != static_cast<std::uint32_t>(column)) continue;
    for (std::uint32_t i = 0; i < line.extra[at + 1]; ++i) out.chars[1 + i] = line.extra[at + 2 + i];
    break;
  }
}

void TerminalScrollback::restore(const Line& line, int columns, VTermScreenCell* out) const {
  const int stored = std::min(columns, static_cast<int>(line.chars.size()));
  std::size_t run = 0;
  for (int column = 0; column < stored; ++column) {
    // Run starts strictly increase, so moving on by at most one run per column keeps pace without
    // a search.
    if (run + 1 < line.runs.size() && line.runs[run + 1].start == static_cast<std::uint32_t>(column)) ++run;
    restoreStyled(line.runs[run], line.chars[column], out[column]);
  }
  for (std::size_t at = 0; at < line.extra.size(); at += 2 + line.extra[at + 1]) {
    const std::uint32_t column = line.extra[at];
    if (column >= static_cast<std::uint32_t>(stored)) break;
    for (std::uint32_t i = 0; i < line.extra[at + 1]; ++i) out[column].chars[1 + i] = line.extra[at + 2 + i];
  }
  for (int column = stored; column < columns; ++column) blank(out[column]);
}

// The arrays belong to the caller, and the row handed out only points into them, so they must
// outlive its use.
void TerminalScrollback::lineRow(int index, int columns, std::uint32_t* chars, VTermScreenRowRun* runs,
                                 std::uint32_t* extra, VTermScreenRow& out) const {
  const Line& line = lines_[index];
  const int stored = std::min(columns, static_cast<int>(line.chars.size()));
  std::copy_n(line.chars.data(), stored, chars);
  std::fill(chars + stored, chars + columns, 0u);
  int nruns = 0;
  for (const Run& run : line.runs) {
    if (run.start >= static_cast<std::uint32_t>(stored)) break;
    VTermScreenRowRun& to = runs[nruns++];
    std::memset(&to, 0, sizeof to);
    to.start_col = static_cast<int>(run.start);
    to.width = run.width;
    std::memcpy(&to.attrs, &run.attrs, sizeof to.attrs);
    to.fg = unpackColor(run.fg);
    to.bg = unpackColor(run.bg);
  }
  // The padding gets its own run in the default colours. Without it the last stored run would
  // stretch over the added blanks.
  if (stored < columns) {
    VTermScreenRowRun& to = runs[nruns++];
    std::memset(&to, 0, sizeof to);
    to.start_col = stored;
    to.width = 1;
    to.fg = defaultFg_;
    to.bg = defaultBg_;
  }
  int nextra = 0;
  for (std::size_t at = 0; at < line.extra.size(); at += 2 + line.extra[at + 1]) {
    if (line.extra[at] >= static_cast<std::uint32_t>(stored)) break;
    const std::size_t size = 2 + line.extra[at + 1];
    std::copy_n(line.extra.data() + at, size, extra + nextra);
    nextra += static_cast<int>(size);
  }
  out = VTermScreenRow{columns, chars, nruns, runs, nextra, extra};
}

bool TerminalScrollback::pop(int columns, VTermScreenCell* cells) {
  if (lines_.empty()) return false;
  restore(lines_.back(), columns, cells);
  // The dropped count stays as it is: the line leaves from the back, so the numbers of the older
  // lines don't move.
  lines_.pop_back();
  return true;
}

void TerminalScrollback::clear() {
  // Cleared lines count as dropped, so the next line pushed gets a fresh absolute number.
  dropped_ += static_cast<std::int64_t>(lines_.size());
  lines_.clear();
}

void TerminalScrollback::cell(int index, int column, VTermScreenCell& out) const {
  // The index isn't checked and must lie between 0 and size() - 1, whereas a column past the
  // stored width gives a blank.
  restore(lines_[index], column, out);
}

void TerminalScrollback::lineCells(int index, int columns, VTermScreenCell* out) const {
  restore(lines_[index], columns, out);
}

}  // namespace cvl
