#pragma once

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cvl {

// Lines that scrolled off the top of the emulator's normal screen, oldest first, up to a line limit.
// They are kept in one ring of memory that is reused in place once it has grown to fit: a line pushed
// while the ring is full takes the room of the oldest, so that a push allocates nothing and touches
// only the memory after the previous line. A line is kept either in libvterm's packed form, to be
// unpacked when it is read (most lines of a long output never are), or in the compact row form:
// trailing blank cells dropped, one code point per cell and the cell styles as runs.
class TerminalScrollback {
 public:
  explicit TerminalScrollback(int limit);

  int limit() const { return limit_; }
  void setLimit(int limit);
  // While set, no line makes way for a new one, whatever the limit.
  void setKeepingAll(bool keep) { keepingAll_ = keep; }
  int size() const { return count_; }
  // Lines dropped from the front since creation; keeps absolute line numbers stable.
  std::int64_t dropped() const { return dropped_; }
  // The bytes of the ring the lines are kept in.
  std::size_t storageBytes() const { return ringWords_ * sizeof(std::uint32_t); }

  // The colours of blank cells handed back to the emulator.
  void setDefaultColors(const VTermColor& foreground, const VTermColor& background);

  // `continues`: the next line is the same logical line, wrapped; such a line is kept whole.
  void push(int columns, const VTermScreenCell* cells, bool continues = false);
  // The same line from libvterm's compact form of a row.
  void push(const VTermScreenRow& row, bool continues = false);
  // The same line packed by libvterm; kept as it is and unpacked only when read. A line packed into
  // the room `packedRoom` gave stays where it is; any other is copied, and the room is given back.
  void push(const VTermScreenPackedRow& row, bool continues = false);
  // Room of `bytes` for the next line, for libvterm to pack it into before its push; null while no
  // line is kept. The oldest line makes way first when the limit is reached.
  void* packedRoom(std::size_t bytes);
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
  // The cells a line holds up to its last one that shows something (all of them when it continues).
  int width(int index) const;
  bool continues(int index) const { return entry(index).continues; }

  // Rewraps the lines to a new width, joining wrapped lines first; no line is dropped, so the rows may
  // then exceed the limit, and each new line then pushes out the oldest. Returns the index line `keep` has
  // afterwards (the row holding its first cell), or -1 for none.
  int reflow(int columns, int keep = -1);

 private:
  enum class Kind : std::uint8_t { compact, packed };
  // Where a line lies in the ring, in 32-bit words, and what its words hold: a compact line its
  // code points (`width`), then its runs (`count`), then its combining values (`extra`); a packed
  // line libvterm's `extra` bytes for a row `width` wide.
  struct Entry {
    std::uint32_t offset;
    std::uint32_t words;
    std::uint32_t width;
    std::uint32_t count;
    std::uint32_t extra;
    Kind kind;
    bool continues;
  };
  // A line's row form and the arrays it may point into.
  struct RowScratch {
    std::vector<std::uint32_t> chars;
    std::vector<VTermScreenRowRun> runs;
    std::vector<std::uint32_t> extra;
    void reserve(int columns);
  };

  const Entry& entry(int index) const { return entries_[(first_ + static_cast<std::size_t>(index)) & mask_]; }
  // Line `index` in row form at its own width, pointing into the ring or into `scratch`.
  VTermScreenRow rowOf(int index, RowScratch& scratch) const;
  static int usedWidth(const VTermScreenRow& row);
  void restore(const VTermScreenRow& row, int columns, VTermScreenCell* out) const;
  void blank(VTermScreenCell& out) const;

  // Room for a new newest line of `words` words; the oldest line goes first when the limit is reached.
  std::uint32_t* append(const Entry& line);
  void makeWayForOne();
  void growEntries();
  std::uint32_t findRoom(std::uint32_t words, bool& wraps);
  std::uint32_t findRoomElsewhere(std::uint32_t words, bool& wraps);
  void take(Entry line, std::uint32_t offset, bool wraps);
  void grow(std::size_t words);
  void dropOldest();
  void dropNewest();
  void pushCompact(const std::uint32_t* chars, int used, const VTermScreenRowRun* runs, int nruns,
                   const std::uint32_t* extra, int nextra, bool continues);
  void wrap(const std::vector<VTermScreenCell>& logical, int columns, bool continues);

  int limit_;
  bool keepingAll_ = false;
  VTermColor defaultFg_{};
  VTermColor defaultBg_{};
  std::int64_t dropped_ = 0;

  // The lines, oldest at `first_`, in a ring of a power-of-two size that grows up to the limit.
  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
  std::size_t first_ = 0;
  int count_ = 0;

  // Their words. Lines lie in order from the oldest's offset up to `head_`; when `wrapped_`, the
  // newer ones start again at 0, below the oldest.
  std::unique_ptr<std::uint32_t[]> ring_;
  std::size_t ringWords_ = 0;
  std::size_t head_ = 0;
  bool wrapped_ = false;
  // The room libvterm packs the next line into, not yet a line, and whether it lies below the oldest.
  // The ring does not change while a room is open: everything else that changes it closes the room.
  std::uint32_t* room_ = nullptr;
  std::uint32_t roomWords_ = 0;
  bool roomWraps_ = false;

  mutable RowScratch scratch_;
};

}  // namespace cvl
