#include "CVLTerminal/Engine/TerminalScrollback.h"

#include <algorithm>
#include <cstring>

namespace cvl {

namespace {

constexpr std::uint32_t kWideContinuation = static_cast<std::uint32_t>(-1);
constexpr std::size_t kWordBytes = sizeof(std::uint32_t);
constexpr std::uint32_t kRunWords = sizeof(VTermScreenRowRun) / kWordBytes;
static_assert(sizeof(VTermScreenRowRun) % kWordBytes == 0 && alignof(VTermScreenRowRun) <= kWordBytes);
// The ring's first size, in words; it grows by half again whenever a line finds no room.
constexpr std::size_t kFirstRingWords = 4096;
constexpr std::size_t kFirstEntries = 64;

// The words that `bytes` of a line take: at least one, so that offsets tell the older part of a
// wrapped ring from the newer.
std::uint32_t wordsFor(std::size_t bytes) {
  return static_cast<std::uint32_t>(std::max<std::size_t>((bytes + kWordBytes - 1) / kWordBytes, 1));
}

bool isBlankStyle(const VTermColor& bg, const VTermScreenCellAttrs& attrs) {
  return VTERM_COLOR_IS_DEFAULT_BG(&bg) && !attrs.reverse && attrs.underline == 0 && !attrs.strike;
}

bool isBlank(const VTermScreenCell& cell) { return cell.chars[0] == 0 && isBlankStyle(cell.bg, cell.attrs); }

bool sameStyle(const VTermScreenRowRun& a, const VTermScreenCell& cell) {
  return a.width == cell.width && std::memcmp(&a.attrs, &cell.attrs, sizeof a.attrs) == 0 &&
         std::memcmp(&a.fg, &cell.fg, sizeof a.fg) == 0 && std::memcmp(&a.bg, &cell.bg, sizeof a.bg) == 0;
}

void styleCell(const VTermScreenRowRun& run, std::uint32_t ch, VTermScreenCell& out) {
  std::memset(&out, 0, sizeof out);
  out.chars[0] = ch;
  out.width = static_cast<char>(run.width);
  out.attrs = run.attrs;
  out.fg = run.fg;
  out.bg = run.bg;
}

// The combining values of a row's cells before `stored`, each cell's column, count, then them.
int extraBefore(const VTermScreenRow& row, int stored) {
  int at = 0;
  while (at < row.nextra && row.extra[at] < static_cast<std::uint32_t>(stored)) {
    at += 2 + static_cast<int>(row.extra[at + 1]);
  }
  return at;
}

}  // namespace

TerminalScrollback::TerminalScrollback(int limit) : limit_(std::max(0, limit)) {}

void TerminalScrollback::RowScratch::reserve(int columns) {
  const auto cells = static_cast<std::size_t>(std::max(columns, 1));
  if (chars.size() >= cells) return;
  chars.resize(cells);
  runs.resize(cells);
  extra.resize(cells * (VTERM_MAX_CHARS_PER_CELL + 1));
}

void TerminalScrollback::setLimit(int limit) {
  room_ = nullptr;
  limit_ = std::max(0, limit);
  while (count_ > limit_) dropOldest();
}

void TerminalScrollback::setDefaultColors(const VTermColor& foreground, const VTermColor& background) {
  defaultFg_ = foreground;
  defaultBg_ = background;
}

// --- the ring ---

inline void TerminalScrollback::dropOldest() {
  const std::size_t oldestOffset = entry(0).offset;
  first_ = (first_ + 1) & mask_;
  --count_;
  ++dropped_;
  if (count_ == 0) {
    head_ = 0;
    wrapped_ = false;
  } else if (wrapped_ && entry(0).offset < oldestOffset) {
    // The older part is gone; what is left starts at 0.
    wrapped_ = false;
  }
}

// Where a line of `words` would go: after the newest line, or once the end of the ring is reached
// at its start below the oldest line; the ring grows when neither has room. The room is only found
// here: `take` makes it the newest line's.
inline std::uint32_t TerminalScrollback::findRoom(std::uint32_t words, bool& wraps) {
  if (count_ > 0 && head_ + words <= (wrapped_ ? entry(0).offset : ringWords_)) {
    wraps = wrapped_;
    return static_cast<std::uint32_t>(head_);
  }
  return findRoomElsewhere(words, wraps);
}

std::uint32_t TerminalScrollback::findRoomElsewhere(std::uint32_t words, bool& wraps) {
  for (;;) {
    if (count_ == 0) {
      wraps = false;
      if (words <= ringWords_) return 0;
    } else {
      const std::size_t tail = entry(0).offset;
      if (!wrapped_) {
        wraps = head_ + words > ringWords_;
        if (!wraps) return static_cast<std::uint32_t>(head_);
        if (words <= tail) return 0;
      } else if (head_ + words <= tail) {
        wraps = true;
        return static_cast<std::uint32_t>(head_);
      }
    }
    grow(words);
  }
}

// The lines move to a larger ring, oldest first from its start.
void TerminalScrollback::grow(std::size_t words) {
  std::size_t live = 0;
  for (int i = 0; i < count_; ++i) live += entry(i).words;
  const std::size_t size = std::max({kFirstRingWords, ringWords_ + ringWords_ / 2, live + words + live / 2});
  // Left uninitialised: every word is written before it is read.
  std::unique_ptr<std::uint32_t[]> ring(new std::uint32_t[size]);
  std::size_t at = 0;
  for (int i = 0; i < count_; ++i) {
    Entry& line = entries_[(first_ + static_cast<std::size_t>(i)) & mask_];
    std::copy_n(ring_.get() + line.offset, line.words, ring.get() + at);
    line.offset = static_cast<std::uint32_t>(at);
    at += line.words;
  }
  ring_ = std::move(ring);
  ringWords_ = size;
  head_ = at;
  wrapped_ = false;
}

// Room for one more entry, the oldest making way at the limit.
inline void TerminalScrollback::makeWayForOne() {
  if (count_ >= limit_ && !keepingAll_) dropOldest();
  if (static_cast<std::size_t>(count_) == entries_.size()) growEntries();
}

void TerminalScrollback::growEntries() {
  std::vector<Entry> entries(std::max(kFirstEntries, entries_.size() * 2));
  for (int i = 0; i < count_; ++i) entries[static_cast<std::size_t>(i)] = entry(i);
  entries_ = std::move(entries);
  mask_ = entries_.size() - 1;
  first_ = 0;
}

inline void TerminalScrollback::take(Entry line, std::uint32_t offset, bool wraps) {
  line.offset = offset;
  entries_[(first_ + static_cast<std::size_t>(count_)) & mask_] = line;
  ++count_;
  head_ = offset + line.words;
  wrapped_ = wraps;
}

std::uint32_t* TerminalScrollback::append(const Entry& line) {
  // A room not packed into is not a line.
  room_ = nullptr;
  makeWayForOne();
  bool wraps = false;
  const std::uint32_t offset = findRoom(line.words, wraps);
  take(line, offset, wraps);
  return ring_.get() + offset;
}

// --- pushing and popping ---

void TerminalScrollback::pushCompact(const std::uint32_t* chars, int used, const VTermScreenRowRun* runs,
                                     int nruns, const std::uint32_t* extra, int nextra, bool continues) {
  const auto words = static_cast<std::uint32_t>(used) + static_cast<std::uint32_t>(nruns) * kRunWords +
                     static_cast<std::uint32_t>(nextra);
  Entry line{};
  line.words = std::max<std::uint32_t>(words, 1);
  line.width = static_cast<std::uint32_t>(used);
  line.count = static_cast<std::uint32_t>(nruns);
  line.extra = static_cast<std::uint32_t>(nextra);
  line.kind = Kind::compact;
  line.continues = continues;
  std::uint32_t* to = append(line);
  std::copy_n(chars, used, to);
  std::memcpy(to + used, runs, sizeof *runs * static_cast<std::size_t>(nruns));
  std::copy_n(extra, nextra, to + used + static_cast<std::size_t>(nruns) * kRunWords);
}

void TerminalScrollback::push(int columns, const VTermScreenCell* cells, bool continues) {
  if (limit_ == 0) return;
  int used = columns;
  while (!continues && used > 0 && isBlank(cells[used - 1])) --used;
  scratch_.reserve(used);
  int nruns = 0;
  int nextra = 0;
  for (int i = 0; i < used; ++i) {
    const VTermScreenCell& cell = cells[i];
    scratch_.chars[i] = cell.chars[0];
    if (nruns == 0 || !sameStyle(scratch_.runs[nruns - 1], cell)) {
      VTermScreenRowRun& run = scratch_.runs[nruns++];
      std::memset(&run, 0, sizeof run);
      run.start_col = i;
      run.width = cell.width;
      run.attrs = cell.attrs;
      run.fg = cell.fg;
      run.bg = cell.bg;
    }
    if (cell.chars[1] != 0 && cell.chars[0] != 0 && cell.chars[0] != kWideContinuation) {
      scratch_.extra[nextra++] = static_cast<std::uint32_t>(i);
      const int countAt = nextra++;
      scratch_.extra[countAt] = 0;
      for (int c = 1; c < VTERM_MAX_CHARS_PER_CELL && cell.chars[c] != 0; ++c) {
        scratch_.extra[nextra++] = cell.chars[c];
        ++scratch_.extra[countAt];
      }
    }
  }
  pushCompact(scratch_.chars.data(), used, scratch_.runs.data(), nruns, scratch_.extra.data(), nextra,
              continues);
}

// libvterm's runs already start only where the style changes, so they are taken as they are.
void TerminalScrollback::push(const VTermScreenRow& row, bool continues) {
  if (limit_ == 0) return;
  const int used = continues ? row.cols : usedWidth(row);
  int nruns = 0;
  while (nruns < row.nruns && row.runs[nruns].start_col < used) ++nruns;
  pushCompact(row.chars, used, row.runs, nruns, row.extra, extraBefore(row, used), continues);
}

// The room is found as a line's would be, and becomes one only when the line is pushed into it.
void* TerminalScrollback::packedRoom(std::size_t bytes) {
  if (limit_ == 0) return nullptr;
  makeWayForOne();
  roomWords_ = wordsFor(bytes);
  // Found first: finding it may move the lines to a larger ring.
  const std::uint32_t offset = findRoom(roomWords_, roomWraps_);
  room_ = ring_.get() + offset;
  return room_;
}

void TerminalScrollback::push(const VTermScreenPackedRow& row, bool continues) {
  if (limit_ == 0) return;
  Entry line{};
  line.words = wordsFor(row.size);
  line.width = static_cast<std::uint32_t>(row.cols);
  line.extra = static_cast<std::uint32_t>(row.size);
  line.kind = Kind::packed;
  line.continues = continues;
  if (room_ != nullptr) {
    const bool inRoom = row.data == room_;
    const auto roomOffset = static_cast<std::uint32_t>(room_ - ring_.get());
    room_ = nullptr;
    // Packed in place: the line takes the room's start, and the next one starts right after it.
    // Way for one more entry was made when the room was found.
    if (inRoom && line.words <= roomWords_) {
      take(line, roomOffset, roomWraps_);
      return;
    }
    // A line larger than its room ran over it, and its bytes may already have been written over.
    if (inRoom) return;
  }
  std::memcpy(append(line), row.data, row.size);
}

bool TerminalScrollback::pop(int columns, VTermScreenCell* cells) {
  room_ = nullptr;
  if (count_ == 0) return false;
  restore(rowOf(count_ - 1, scratch_), columns, cells);
  dropNewest();
  return true;
}

void TerminalScrollback::dropNewest() {
  --count_;
  if (count_ == 0) {
    head_ = 0;
    wrapped_ = false;
    return;
  }
  const Entry& newest = entry(count_ - 1);
  head_ = newest.offset + newest.words;
  // The newer part of a wrapped ring is gone when the newest line lies in the older one.
  if (wrapped_ && newest.offset >= entry(0).offset) wrapped_ = false;
}

void TerminalScrollback::clear() {
  dropped_ += count_;
  count_ = 0;
  first_ = 0;
  head_ = 0;
  wrapped_ = false;
  room_ = nullptr;
  ring_.reset();
  ringWords_ = 0;
  entries_ = {};
  mask_ = 0;
}

// --- reading ---

VTermScreenRow TerminalScrollback::rowOf(int index, RowScratch& scratch) const {
  const Entry& line = entry(index);
  const std::uint32_t* words = ring_.get() + line.offset;
  if (line.kind == Kind::packed) {
    const VTermScreenPackedRow packed{static_cast<int>(line.width), line.extra, words};
    scratch.reserve(packed.cols);
    VTermScreenRow row{};
    if (vterm_screen_unpack_row(&packed, scratch.chars.data(), scratch.runs.data(), scratch.extra.data(),
                                &row)) {
      return row;
    }
    return VTermScreenRow{0, scratch.chars.data(), 0, scratch.runs.data(), 0, scratch.extra.data()};
  }
  const auto width = static_cast<int>(line.width);
  const auto nruns = static_cast<int>(line.count);
  return VTermScreenRow{width,
                        words,
                        nruns,
                        reinterpret_cast<const VTermScreenRowRun*>(words + width),
                        static_cast<int>(line.extra),
                        words + width + static_cast<std::size_t>(nruns) * kRunWords};
}

// Trailing blanks are dropped run by run, back to the first cell that shows something.
int TerminalScrollback::usedWidth(const VTermScreenRow& row) {
  int used = row.cols;
  for (int run = row.nruns - 1; run >= 0; --run) {
    const VTermScreenRowRun& from = row.runs[run];
    if (!isBlankStyle(from.bg, from.attrs)) break;
    while (used > from.start_col && row.chars[used - 1] == 0) --used;
    if (used > from.start_col) break;
  }
  return used;
}

int TerminalScrollback::width(int index) const {
  const Entry& line = entry(index);
  if (line.kind == Kind::compact || line.continues) return static_cast<int>(line.width);
  return usedWidth(rowOf(index, scratch_));
}

void TerminalScrollback::blank(VTermScreenCell& out) const {
  std::memset(&out, 0, sizeof out);
  out.width = 1;
  out.fg = defaultFg_;
  out.bg = defaultBg_;
}

void TerminalScrollback::restore(const VTermScreenRow& row, int columns, VTermScreenCell* out) const {
  const int stored = std::min(columns, row.cols);
  int run = 0;
  for (int column = 0; column < stored; ++column) {
    if (run + 1 < row.nruns && row.runs[run + 1].start_col == column) ++run;
    styleCell(row.runs[run], row.chars[column], out[column]);
  }
  const int nextra = extraBefore(row, stored);
  for (int at = 0; at < nextra; at += 2 + static_cast<int>(row.extra[at + 1])) {
    VTermScreenCell& cell = out[row.extra[at]];
    for (std::uint32_t i = 0; i < row.extra[at + 1]; ++i) cell.chars[1 + i] = row.extra[at + 2 + i];
  }
  for (int column = std::max(stored, 0); column < columns; ++column) blank(out[column]);
}

void TerminalScrollback::cell(int index, int column, VTermScreenCell& out) const {
  const VTermScreenRow row = rowOf(index, scratch_);
  if (column < 0 || column >= row.cols) {
    blank(out);
    return;
  }
  const VTermScreenRowRun* run =
      std::upper_bound(row.runs, row.runs + row.nruns, column,
                       [](int at, const VTermScreenRowRun& r) { return at < r.start_col; }) -
      1;
  styleCell(*run, row.chars[column], out);
  for (int at = 0; at < row.nextra; at += 2 + static_cast<int>(row.extra[at + 1])) {
    if (row.extra[at] != static_cast<std::uint32_t>(column)) continue;
    for (std::uint32_t i = 0; i < row.extra[at + 1]; ++i) out.chars[1 + i] = row.extra[at + 2 + i];
    break;
  }
}

void TerminalScrollback::lineCells(int index, int columns, VTermScreenCell* out) const {
  restore(rowOf(index, scratch_), columns, out);
}

void TerminalScrollback::lineRow(int index, int columns, std::uint32_t* chars, VTermScreenRowRun* runs,
                                 std::uint32_t* extra, VTermScreenRow& out) const {
  const VTermScreenRow row = rowOf(index, scratch_);
  const int stored = std::min(columns, row.cols);
  std::copy_n(row.chars, stored, chars);
  std::fill(chars + stored, chars + columns, 0u);
  int nruns = 0;
  while (nruns < row.nruns && row.runs[nruns].start_col < stored) ++nruns;
  std::copy_n(row.runs, nruns, runs);
  if (stored < columns) {
    VTermScreenRowRun& to = runs[nruns++];
    std::memset(&to, 0, sizeof to);
    to.start_col = stored;
    to.width = 1;
    to.fg = defaultFg_;
    to.bg = defaultBg_;
  }
  const int nextra = extraBefore(row, stored);
  std::copy_n(row.extra, nextra, extra);
  out = VTermScreenRow{columns, chars, nruns, runs, nextra, extra};
}

// --- reflow ---

void TerminalScrollback::wrap(const std::vector<VTermScreenCell>& logical, int columns, bool continues) {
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
    // The newest line may go on below the scrollback, which it can only do when it fills the width.
    const bool goesOn = end < logical.size() || (continues && used == columns);
    push(static_cast<int>(end - start), logical.data() + start, goesOn);
    start = end;
  } while (start < logical.size());
}

// A line that fits the new width on one row keeps its words as they are, packed or compact; only the
// lines that wrap, or no longer fit, are taken apart and wrapped again.
int TerminalScrollback::reflow(int columns, int keep) {
  room_ = nullptr;
  if (columns < 1 || count_ == 0) return keep < 0 || count_ == 0 ? -1 : std::min(keep, count_ - 1);
  // The lines are read from the old ring while the new one fills.
  TerminalScrollback old(limit_);
  std::swap(old.entries_, entries_);
  std::swap(old.ring_, ring_);
  std::swap(old.ringWords_, ringWords_);
  old.mask_ = mask_;
  old.first_ = first_;
  old.count_ = count_;
  old.defaultFg_ = defaultFg_;
  old.defaultBg_ = defaultBg_;
  mask_ = 0;
  first_ = 0;
  count_ = 0;
  head_ = 0;
  wrapped_ = false;
  // Rewrapping drops no line: a narrower width may leave more rows than the limit, and the oldest then
  // make way one by one as new lines come.
  const bool keepingAll = keepingAll_;
  keepingAll_ = true;
  std::vector<VTermScreenCell> logical;
  RowScratch scratch;
  std::int64_t kept = -1;
  bool paddedEnd = false;
  for (int i = 0; i < old.count_; ++i) {
    const Entry& line = old.entry(i);
    if (keep == i && logical.empty()) kept = count_;
    if (!line.continues && logical.empty() &&
        (static_cast<int>(line.width) <= columns || old.width(i) <= columns)) {
      const Entry copy = line;
      std::copy_n(old.ring_.get() + copy.offset, copy.words, append(copy));
      continue;
    }
    const VTermScreenRow row = old.rowOf(i, scratch);
    const bool goesOn = line.continues;
    const int used = goesOn ? row.cols : usedWidth(row);
    std::size_t at = logical.size();
    if (keep == i && at > 0) kept = count_ + static_cast<std::int64_t>(at) / columns;
    logical.resize(at + static_cast<std::size_t>(used));
    old.restore(row, used, logical.data() + at);
    // The blank libvterm leaves at the end of a row whose wide character went on to the next one.
    if (at > 0 && paddedEnd && used > 0 && logical[at].width == 2 && isBlank(logical[at - 1])) {
      logical.erase(logical.begin() + static_cast<std::ptrdiff_t>(at - 1));
      --at;
    }
    paddedEnd = goesOn && line.kind == Kind::packed;
    if (!goesOn || i + 1 == old.count_) {
      wrap(logical, columns, goesOn);
      logical.clear();
    }
  }
  keepingAll_ = keepingAll;
  return kept < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(kept, count_ - 1));
}

}  // namespace cvl
