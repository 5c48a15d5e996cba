#include "CVLTerminal/Engine/TerminalEngine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CVLTerminal/Engine/PasteText.h"

namespace cvl {

namespace {

// Rows of one wrapped line taken back from the scrollback to rewrap it whole on a resize.
constexpr int kLongestRejoinedLine = 1000;
// The selections a clipboard query is answered for: the ones libvterm's reply can name.
constexpr unsigned kAnsweredSelections =
    VTERM_SELECTION_CLIPBOARD | VTERM_SELECTION_PRIMARY | VTERM_SELECTION_SECONDARY | VTERM_SELECTION_SELECT;

VTermColor rgbColor(std::uint32_t rgb) {
  VTermColor color;
  vterm_color_rgb(&color, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  return color;
}

bool isWordCharacter(uint c) {
  if (c == 0 || c == ' ') return false;
  if (c > 127) return QChar::isLetterOrNumber(c);
  return std::isalnum(static_cast<int>(c)) || std::strchr("-._~/:@%+#?&=,", static_cast<int>(c)) != nullptr;
}

// libvterm 0.3 offers no setter for the wrap flag of a row; the array is its own mutable state.
VTermLineInfo* lineInfo(VTermState* state, int row) {
  return const_cast<VTermLineInfo*>(vterm_state_get_lineinfo(state, row));
}

void setContinuation(VTermState* state, int row, bool on) { lineInfo(state, row)->continuation = on; }

}  // namespace

TerminalEngine::TerminalEngine(int rows, int columns)
    : columns_(std::max(minimumColumns, columns)), rows_(std::max(1, rows)) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TerminalEngine::onOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  static const VTermScreenCallbacks screenCallbacks = {&TerminalEngine::onDamage,
                                                       &TerminalEngine::onMoveRect,
                                                       nullptr,
                                                       &TerminalEngine::onSetTermProp,
                                                       &TerminalEngine::onBell,
                                                       nullptr,
                                                       nullptr,
                                                       &TerminalEngine::onPopLine,
                                                       &TerminalEngine::onClearScrollback};
  vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
  // Rows scrolled off come packed by libvterm; the scrollback unpacks only those it shows.
  vterm_screen_set_pushpacked(screen_, &TerminalEngine::onPushPacked, this);
  vterm_screen_set_packed_room(screen_, &TerminalEngine::onPackedRoom);
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_enable_reflow(screen_, true);
  static const VTermSelectionCallbacks selectionCallbacks = {&TerminalEngine::onSelectionSet,
                                                             &TerminalEngine::onSelectionQuery};
  vterm_state_set_selection_callbacks(state_, &selectionCallbacks, this, selectionScratch_.data(),
                                      selectionScratch_.size());
  setDefaultColors(0xE5E5E5, 0x000000);
  vterm_screen_reset(screen_, 1);
}

TerminalEngine::~TerminalEngine() { vterm_free(vt_); }

// --- libvterm callbacks ---

int TerminalEngine::onDamage(VTermRect rect, void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  self->damageContent(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
  return 1;
}

int TerminalEngine::onMoveRect(VTermRect dest, VTermRect, void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  self->damageContent(dest.start_row, dest.end_row, dest.start_col, dest.end_col);
  return 1;
}

// The cursor is read from libvterm once per fed chunk rather than told at every move, and the
// cells under the old and the new one are damaged then; its visibility comes as a property.
void TerminalEngine::followCursor() {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  if (pos.row == cursor_.row && pos.col == cursor_.col) return;
  cursor_ = pos;
  cursorMoved_ = true;
}

int TerminalEngine::onSetTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->damageCursor();
      self->cursorVisible_ = val->boolean;
      self->damageCursor();
      break;
    case VTERM_PROP_CURSORBLINK:
      self->cursorBlink_ = val->boolean;
      if (self->observer_) self->observer_->cursorBlinkChanged();
      break;
    case VTERM_PROP_CURSORSHAPE:
      self->cursorShape_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::underline
                           : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                            : CursorShape::block;
      self->damageCursor();
      break;
    case VTERM_PROP_ALTSCREEN:
      // The alternate screen keeps no scrollback, so its top row continues nothing; libvterm's
      // reflow would read above the buffer for it on the next resize, shown or not. The state
      // still points at the alternate screen's rows while it is being left.
      if (!val->boolean && self->altScreen_) setContinuation(self->state_, 0, false);
      self->altScreen_ = val->boolean;
      self->scrollOffset_ = 0;
      self->clearSelection();
      self->damageAll();
      break;
    case VTERM_PROP_REVERSE:
      self->reverseScreen_ = val->boolean;
      self->damageAll();
      break;
    case VTERM_PROP_MOUSE:
      self->mouseMode_ = val->number;
      if (self->observer_) self->observer_->mouseModeChanged(val->number);
      break;
    case VTERM_PROP_TITLE: {
      const VTermStringFragment& frag = val->string;
      if (frag.initial) {
        self->titleBuffer_.clear();
        self->titleOverflow_ = false;
      }
      if (self->titleBuffer_.size() + frag.len > maximumTitleBytes) {
        self->titleOverflow_ = true;
      } else {
        self->titleBuffer_.append(frag.str, frag.len);
      }
      if (frag.final && !self->titleOverflow_) {
        self->title_ = self->titleBuffer_;
        if (auto delegate = self->delegate()) delegate->titleChanged(self->title_);
      }
      break;
    }
    default:
      return 0;
  }
  return 1;
}

int TerminalEngine::onBell(void* user) {
  if (auto delegate = static_cast<TerminalEngine*>(user)->delegate()) delegate->bell();
  return 1;
}

int TerminalEngine::onPushPacked(const VTermScreenPackedRow* row, void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  bool continues = false;
  if (self->resizing_) {
    // A resize pushes the old top rows in order; the row after each one tells whether it continues.
    const std::size_t next = ++self->resizePushed_;
    continues = next < self->resizeContinuations_.size() && self->resizeContinuations_[next];
  } else {
    // libvterm has already moved the line infos up: row 0 now tells whether it continues this line.
    // The scrollback keeps that join; libvterm's reflow cannot follow a line above its screen.
    VTermLineInfo* top = lineInfo(self->state_, 0);
    continues = top->continuation;
    top->continuation = false;
  }
  self->scrollback_.push(*row, continues);
  if (self->scrollOffset_ > 0) {
    // Keep the lines the user scrolled back to in place while output continues.
    self->scrollOffset_ = std::min(self->scrollOffset_ + 1, self->scrollback_.size());
    self->damageAll();
  }
  return 1;
}

// A line scrolling off is packed straight into the scrollback.
void* TerminalEngine::onPackedRoom(std::size_t bytes, void* user) {
  return static_cast<TerminalEngine*>(user)->scrollback_.packedRoom(bytes);
}

int TerminalEngine::onPopLine(int cols, VTermScreenCell* cells, void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  const int newest = self->scrollback_.size() - 1;
  // Only a line that fills the new width can be joined again with the row below it, or one a cell
  // short of it, where a wide character went on to that row.
  if (newest >= 0) {
    self->resizePopped_.push_back(self->scrollback_.continues(newest) &&
                                  self->scrollback_.width(newest) >= self->columns_ - 1);
  }
  const bool popped = self->scrollback_.pop(cols, cells);
  if (popped) self->scrollOffset_ = std::min(self->scrollOffset_, self->scrollback_.size());
  return popped ? 1 : 0;
}

int TerminalEngine::onClearScrollback(void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  self->scrollback_.clear();
  self->scrollOffset_ = 0;
  self->damageAll();
  return 1;
}

int TerminalEngine::onSelectionSet(VTermSelectionMask, VTermStringFragment frag, void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  if (frag.initial) {
    self->clipboardBuffer_.clear();
    self->clipboardOverflow_ = false;
  }
  if (self->clipboardBuffer_.size() + frag.len > maximumClipboardBytes) {
    self->clipboardOverflow_ = true;
    self->clipboardBuffer_.clear();
  } else if (!self->clipboardOverflow_) {
    self->clipboardBuffer_.insert(self->clipboardBuffer_.end(), frag.str, frag.str + frag.len);
  }
  if (frag.final) {
    Bytes content;
    content.swap(self->clipboardBuffer_);
    if (!self->clipboardOverflow_) {
      if (auto delegate = self->delegate()) delegate->clipboardCopy(content);
    }
  }
  return 1;
}

int TerminalEngine::onSelectionQuery(VTermSelectionMask mask, void* user) {
  // libvterm passes every selection OSC 52 can name, cut buffers 1 to 7 among them, beyond the
  // enumeration; the value is read as an integer and only the ones it names are answered.
  unsigned raw = 0;
  static_assert(sizeof raw == sizeof mask);
  std::memcpy(&raw, &mask, sizeof raw);
  const unsigned answered = raw & kAnsweredSelections;
  if (answered == 0) return 1;
  auto* self = static_cast<TerminalEngine*>(user);
  auto delegate = self->delegate();
  if (!delegate) return 1;
  auto content = delegate->clipboardRead();
  if (!content || content->size() > maximumClipboardBytes) return 1;
  VTermStringFragment frag{};
  frag.str = reinterpret_cast<const char*>(content->data());
  frag.len = content->size();
  frag.initial = true;
  frag.final = true;
  vterm_state_send_selection(self->state_, static_cast<VTermSelectionMask>(answered), frag);
  return 1;
}

void TerminalEngine::onOutput(const char* bytes, std::size_t length, void* user) {
  auto* self = static_cast<TerminalEngine*>(user);
  Bytes& to = self->typingDepth_ > 0 ? self->typed_ : self->emulator_;
  to.insert(to.end(), bytes, bytes + length);
}

// --- input and output ---

void TerminalEngine::feed(ByteView bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  vterm_screen_flush_damage(screen_);
  followCursor();
  if (cursorMoved_) {
    if (observer_) observer_->cursorMoved(drawnCursor_, cursor_);
    drawnCursor_ = cursor_;
    cursorMoved_ = false;
  }
  flushEmulatorOutput();
}

void TerminalEngine::flushEmulatorOutput() {
  if (emulator_.empty()) return;
  Bytes out;
  out.swap(emulator_);
  if (emulatorOutputHandler_) {
    emulatorOutputHandler_(std::move(out));
  } else if (auto delegate = this->delegate()) {
    delegate->send(out);
  }
}

void TerminalEngine::send(ByteView bytes) {
  if (bytes.empty()) return;
  if (auto delegate = this->delegate()) delegate->send(bytes);
}

void TerminalEngine::sendText(std::string_view text) {
  send(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TerminalEngine::sendTyped(const std::function<void()>& encode) {
  ++typingDepth_;
  encode();
  --typingDepth_;
  Bytes out;
  out.swap(typed_);
  send(out);
}

void TerminalEngine::setDelegate(std::weak_ptr<TerminalEngineDelegate> delegate) {
  delegate_ = std::move(delegate);
}

// With the controls left out the text holds no escape, so it can neither end a bracketed paste
// early nor start one again.
void TerminalEngine::pasteText(std::string text) {
  const std::string body = PasteText::sendable(text);
  vterm_keyboard_start_paste(vt_);
  emulator_.insert(emulator_.end(), body.begin(), body.end());
  vterm_keyboard_end_paste(vt_);
  flushEmulatorOutput();
  scrollTo(0);
}

// Everything up to the cursor or the last line with text, whichever is lower.
void TerminalEngine::selectAll() {
  const std::int64_t first = scrollback_.dropped() + (altScreen_ ? scrollback_.size() : 0);
  std::int64_t last = totalLines() - 1;
  while (last > cursorLine() && lineText(last, 0, columns_).trimmed().isEmpty()) --last;
  select({first, 0}, {last, columns_});
}

// Cells keep libvterm's default-colour flags and are resolved against the current colours when
// drawn; the values given to libvterm only fill the blank cells it creates.
void TerminalEngine::setDefaultColors(std::uint32_t foreground, std::uint32_t background) {
  const VTermColor fg = rgbColor(foreground);
  const VTermColor bg = rgbColor(background);
  vterm_state_set_default_colors(state_, &fg, &bg);
  VTermColor flaggedFg;
  VTermColor flaggedBg;
  vterm_state_get_default_colors(state_, &flaggedFg, &flaggedBg);
  scrollback_.setDefaultColors(flaggedFg, flaggedBg);
}

// --- grid, scrolling and damage ---

bool TerminalEngine::resize(int rows, int columns) {
  columns = std::max(minimumColumns, columns);
  rows = std::max(1, rows);
  if (columns == columns_ && rows == rows_) return false;
  const bool widthChanged = columns != columns_;
  if (widthChanged) clearSelection();
  // libvterm reads the rows it pushes from the screen shown, so the main screen is resized while it is
  // shown; the full-screen program draws the alternate screen again for its new size.
  const bool alternate = altScreen_;
  VTermValue shown{};
  if (alternate) vterm_state_set_termprop(state_, VTERM_PROP_ALTSCREEN, &shown);
  // A resize loses no line to the limit; the oldest make way again as new lines come.
  scrollback_.setKeepingAll(true);
  // The line at the top of a view scrolled back stays there.
  int viewTop = scrollOffset_ > 0 ? scrollback_.size() - scrollOffset_ : -1;
  if (widthChanged) {
    // A line going on from the scrollback onto the screen comes back whole first at the old width, so
    // that it rewraps as one with the screen.
    int pulled = 0;
    while (pulled < kLongestRejoinedLine && pulled < scrollback_.size() &&
           scrollback_.continues(scrollback_.size() - 1 - pulled)) {
      ++pulled;
    }
    if (pulled > 0) {
      resizeEmulator(rows_ + pulled, columns_, true);
      if (viewTop >= scrollback_.size()) viewTop = scrollback_.size() - 1;
    }
    // The scrollback rewraps first, so the lines libvterm pulls back come at the new width.
    viewTop = scrollback_.reflow(columns, viewTop);
  }
  // libvterm's reflow must never meet a wrapped line that does not fit: it drops the line's lower
  // rows, or aborts when the cursor is on the last of them. A screen this tall holds every line
  // rewrapped, each row at least one cell short of full where a wide character goes on to the next;
  // rows beyond the wanted ones then go to the scrollback one by one, without reflow.
  const int roomyRows = widthChanged ? rows_ * ((columns_ + columns - 2) / (columns - 1)) : rows_;
  const std::int64_t droppedBefore = scrollback_.dropped();
  if (rows >= roomyRows) {
    resizeEmulator(rows, columns, true);
  } else {
    if (widthChanged) resizeEmulator(roomyRows, columns, true);
    resizeEmulator(rows, columns, false);
  }
  scrollback_.setKeepingAll(false);
  if (alternate) {
    shown.boolean = 1;
    vterm_state_set_termprop(state_, VTERM_PROP_ALTSCREEN, &shown);
  }
  vterm_screen_flush_damage(screen_);
  followCursor();
  if (cursorMoved_ && observer_) observer_->cursorMoved(drawnCursor_, cursor_);
  drawnCursor_ = cursor_;
  cursorMoved_ = false;
  if (viewTop >= 0) viewTop -= static_cast<int>(scrollback_.dropped() - droppedBefore);
  scrollOffset_ = viewTop < 0 ? 0 : std::clamp(scrollback_.size() - viewTop, 0, scrollback_.size());
  damageAll();
  if (auto delegate = this->delegate()) delegate->sizeChanged(columns, rows);
  return true;
}

void TerminalEngine::resizeEmulator(int rows, int columns, bool reflow) {
  resizing_ = true;
  resizePushed_ = 0;
  resizePopped_.clear();
  resizeContinuations_.assign(static_cast<std::size_t>(rows_), false);
  for (int row = 1; row < rows_; ++row) {
    resizeContinuations_[row] = vterm_state_get_lineinfo(state_, row)->continuation;
  }
  // libvterm reads above its buffer when the top row continues a line; that join lives in the scrollback.
  setContinuation(state_, 0, false);
  columns_ = columns;
  rows_ = rows;
  vterm_screen_enable_reflow(screen_, reflow);
  vterm_set_size(vt_, rows, columns);
  vterm_screen_enable_reflow(screen_, true);
  resizing_ = false;
  const int pulled = static_cast<int>(resizePopped_.size());
  if (!reflow) {
    // Without reflow libvterm clears the flags but keeps the rows in order: the first kept row
    // follows the pushed ones and sits below the pulled-back ones.
    for (int row = std::max(1, pulled); row < rows_; ++row) {
      const std::size_t old = static_cast<std::size_t>(row - pulled) + resizePushed_;
      setContinuation(state_, row, old < resizeContinuations_.size() && resizeContinuations_[old]);
    }
  }
  // The pulled-back lines are the top rows now, the newest lowest.
  for (int i = 0; i < pulled; ++i) {
    const int row = pulled - 1 - i;
    if (resizePopped_[i] && row + 1 < rows_) setContinuation(state_, row + 1, true);
  }
}

void TerminalEngine::setScrollbackLimit(int lines) {
  scrollback_.setLimit(lines);
  scrollOffset_ = std::min(scrollOffset_, scrollback_.size());
  damageAll();
}

void TerminalEngine::scrollTo(int offset) {
  const int clamped = altScreen_ ? 0 : std::clamp(offset, 0, scrollback_.size());
  if (clamped == scrollOffset_) return;
  scrollOffset_ = clamped;
  damageAll();
}

std::pair<int, int> TerminalEngine::selectedColumns(std::int64_t line) const {
  if (!selectionActive_ || line < selectionStart_.line || line > selectionEnd_.line) return {0, 0};
  return {line == selectionStart_.line ? selectionStart_.column : 0,
          line == selectionEnd_.line ? selectionEnd_.column : columns_};
}

// --- buffer access ---

std::int64_t TerminalEngine::firstVisibleLine() const {
  return scrollback_.dropped() + scrollback_.size() - scrollOffset_;
}

std::int64_t TerminalEngine::totalLines() const { return scrollback_.dropped() + scrollback_.size() + rows_; }

std::int64_t TerminalEngine::cursorLine() const {
  return scrollback_.dropped() + scrollback_.size() + cursor_.row;
}

void TerminalEngine::lineRow(std::int64_t line, std::uint32_t* chars, VTermScreenRowRun* runs,
                             std::uint32_t* extra, VTermScreenRow& out) const {
  const std::int64_t index = line - scrollback_.dropped();
  if (index >= 0 && index < scrollback_.size()) {
    scrollback_.lineRow(static_cast<int>(index), columns_, chars, runs, extra, out);
    return;
  }
  const std::int64_t row = index - scrollback_.size();
  if (index >= 0 && row < rows_ &&
      vterm_screen_get_row(screen_, static_cast<int>(row), chars, runs, extra, &out))
    return;
  // Outside the buffer: blank cells.
  std::fill(chars, chars + columns_, 0u);
  std::memset(runs, 0, sizeof *runs);
  runs->width = 1;
  runs->fg.type = VTERM_COLOR_DEFAULT_FG;
  runs->bg.type = VTERM_COLOR_DEFAULT_BG;
  out = VTermScreenRow{columns_, chars, 1, runs, 0, extra};
}

VTermScreenCell TerminalEngine::screenCell(int row, int column) const {
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return cell;
}

// The line is read once in row form: a scrolled-off line is converted only here.
QString TerminalEngine::lineText(std::int64_t line, int from, int to, std::vector<int>* columns) const {
  const auto cells = static_cast<std::size_t>(columns_);
  std::vector<std::uint32_t> chars(cells);
  std::vector<VTermScreenRowRun> runs(cells);
  std::vector<std::uint32_t> extra(cells * (VTERM_MAX_CHARS_PER_CELL + 1));
  VTermScreenRow row{};
  lineRow(line, chars.data(), runs.data(), extra.data(), row);
  QString text;
  int at = 0;
  for (int column = std::max(0, from); column < std::min(to, columns_); ++column) {
    const char32_t first = row.chars[column];
    if (first == wideContinuation) continue;
    const qsizetype before = text.size();
    if (first == 0) {
      text += QLatin1Char(' ');
    } else {
      text += QString::fromUcs4(&first, 1);
      while (at < row.nextra && row.extra[at] < static_cast<std::uint32_t>(column))
        at += 2 + row.extra[at + 1];
      if (at < row.nextra && row.extra[at] == static_cast<std::uint32_t>(column)) {
        for (std::uint32_t i = 0; i < row.extra[at + 1]; ++i) {
          const char32_t mark = row.extra[at + 2 + i];
          text += QString::fromUcs4(&mark, 1);
        }
      }
    }
    if (columns) columns->insert(columns->end(), text.size() - before, column);
  }
  return text;
}

bool TerminalEngine::continuesOnNextLine(std::int64_t line) const {
  const std::int64_t index = line - scrollback_.dropped();
  if (index >= 0 && index < scrollback_.size()) return scrollback_.continues(static_cast<int>(index));
  const std::int64_t nextRow = index + 1 - scrollback_.size();
  if (nextRow < 1 || nextRow >= rows_) return false;
  const VTermLineInfo* info = vterm_state_get_lineinfo(state_, static_cast<int>(nextRow));
  return info && info->continuation;
}

std::string TerminalEngine::screenLine(int row) const {
  const std::int64_t line = scrollback_.dropped() + scrollback_.size() + row;
  QString text = lineText(line, 0, columns_);
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text.toStdString();
}

std::string TerminalEngine::bufferText() const {
  const std::int64_t first = scrollback_.dropped() + (altScreen_ ? scrollback_.size() : 0);
  std::vector<std::string> lines;
  for (std::int64_t line = first; line < totalLines(); ++line) {
    QString text = lineText(line, 0, columns_);
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    lines.push_back(text.toStdString());
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

// --- selection and search ---

void TerminalEngine::select(BufferPoint from, BufferPoint to) {
  if (to < from) std::swap(from, to);
  selectionStart_ = from;
  selectionEnd_ = to;
  selectionActive_ = from < to;
  damageAll();
  if (selectionActive_ && observer_) observer_->selectionMade();
}

void TerminalEngine::clearSelection() {
  if (!selectionActive_) return;
  selectionActive_ = false;
  damageAll();
}

void TerminalEngine::selectWordAt(BufferPoint point) {
  std::vector<int> columns;
  const QString text = lineText(point.line, 0, columns_, &columns);
  const QVector<uint> codes = text.toUcs4();
  // Map the column to a code-point index through the UTF-16 column table.
  std::vector<int> codeColumns;
  for (int i = 0; i < text.size(); ++i) {
    if (!text.at(i).isLowSurrogate()) codeColumns.push_back(columns[i]);
  }
  int at = -1;
  for (int i = 0; i < static_cast<int>(codeColumns.size()); ++i) {
    if (codeColumns[i] <= point.column) at = i;
  }
  if (at < 0 || !isWordCharacter(codes[at])) {
    select(point, {point.line, point.column + 1});
    return;
  }
  int begin = at;
  int end = at;
  while (begin > 0 && isWordCharacter(codes[begin - 1])) --begin;
  while (end + 1 < codes.size() && isWordCharacter(codes[end + 1])) ++end;
  const int endColumn = end + 1 < static_cast<int>(codeColumns.size()) ? codeColumns[end + 1] : columns_;
  select({point.line, codeColumns[begin]}, {point.line, endColumn});
}

void TerminalEngine::selectLineAt(BufferPoint point) { select({point.line, 0}, {point.line, columns_}); }

QString TerminalEngine::selectedText() const {
  if (!selectionActive_) return {};
  QString text;
  for (std::int64_t line = selectionStart_.line; line <= selectionEnd_.line; ++line) {
    const int from = line == selectionStart_.line ? selectionStart_.column : 0;
    const int to = line == selectionEnd_.line ? selectionEnd_.column : columns_;
    QString part = lineText(line, from, to);
    const bool joined = line < selectionEnd_.line && to >= columns_ && continuesOnNextLine(line);
    if (!joined) {
      while (part.endsWith(QLatin1Char(' '))) part.chop(1);
    }
    text += part;
    if (line < selectionEnd_.line && !joined) text += QLatin1Char('\n');
  }
  return text;
}

void TerminalEngine::scrollToLine(std::int64_t line) {
  const std::int64_t first = firstVisibleLine();
  if (line >= first && line < first + rows_) return;
  const std::int64_t live = scrollback_.dropped() + scrollback_.size();
  scrollTo(line >= live ? 0 : static_cast<int>(live - line));
}

bool TerminalEngine::find(const QString& needle, bool backwards, Qt::CaseSensitivity cs) {
  if (needle.isEmpty()) return false;
  const std::int64_t first = scrollback_.dropped() + (altScreen_ ? scrollback_.size() : 0);
  const std::int64_t last = totalLines() - 1;
  const std::int64_t count = last - first + 1;
  BufferPoint from = selectionActive_ ? selectionStart_ : BufferPoint{backwards ? last : first, 0};
  from.line = std::clamp<std::int64_t>(from.line, first, last + 1);
  // Visit every line once, starting with the current one, wrapping around the buffer.
  for (std::int64_t step = 0; step <= count; ++step) {
    const std::int64_t offset = backwards ? -step : step;
    const std::int64_t line = first + (((from.line - first + offset) % count) + count) % count;
    std::vector<int> columns;
    const QString text = lineText(line, 0, columns_, &columns);
    qsizetype at = -1;
    const bool startLine = step == 0 && line == from.line;
    if (backwards) {
      qsizetype limit = text.size();
      if (startLine && selectionActive_) {
        limit = std::find(columns.begin(), columns.end(), from.column) - columns.begin() - 1;
        if (limit < 0) continue;
      }
      at = text.lastIndexOf(needle, limit, cs);
    } else {
      qsizetype start = 0;
      if (startLine && selectionActive_) {
        start = std::upper_bound(columns.begin(), columns.end(), from.column) - columns.begin();
      }
      at = text.indexOf(needle, start, cs);
    }
    if (at < 0) continue;
    const qsizetype endIndex = at + needle.size();
    const int endColumn = endIndex < static_cast<qsizetype>(columns.size()) ? columns[endIndex] : columns_;
    select({line, columns[at]}, {line, endColumn});
    scrollToLine(line);
    return true;
  }
  return false;
}

void TerminalEngine::damageContent(int startRow, int endRow, int startColumn, int endColumn) {
  if (observer_) observer_->contentDamaged(startRow, endRow, startColumn, endColumn);
}

void TerminalEngine::damageAll() {
  if (observer_) observer_->allDamaged();
}

void TerminalEngine::damageCursor() {
  if (observer_) observer_->cursorDamaged(cursor_);
}

// --- keyboard and mouse ---

void TerminalEngine::typeKey(VTermKey key, VTermModifier modifiers) {
  sendTyped([&] { vterm_keyboard_key(vt_, key, modifiers); });
}

void TerminalEngine::typeCharacters(const std::vector<std::uint32_t>& codes, VTermModifier modifiers) {
  sendTyped([&] {
    for (std::uint32_t code : codes) {
      if (code < 0x20 || code == 0x7F) {
        const char raw = static_cast<char>(code);
        onOutput(&raw, 1, this);
      } else {
        vterm_keyboard_unichar(vt_, code, modifiers);
      }
    }
  });
}

void TerminalEngine::focusIn() {
  vterm_state_focus_in(state_);
  flushEmulatorOutput();
}

void TerminalEngine::focusOut() {
  vterm_state_focus_out(state_);
  flushEmulatorOutput();
}

void TerminalEngine::mouseMove(VTermPos cell, VTermModifier modifiers) {
  sendTyped([&] { vterm_mouse_move(vt_, cell.row, cell.col, modifiers); });
}

void TerminalEngine::mouseButton(VTermPos cell, int button, bool pressed, VTermModifier modifiers) {
  sendTyped([&] {
    vterm_mouse_move(vt_, cell.row, cell.col, modifiers);
    if (button != 0) vterm_mouse_button(vt_, button, pressed, modifiers);
  });
}

void TerminalEngine::mouseWheel(VTermPos cell, int steps, VTermModifier modifiers) {
  sendTyped([&] {
    vterm_mouse_move(vt_, cell.row, cell.col, modifiers);
    for (int i = 0; i < std::abs(steps); ++i) vterm_mouse_button(vt_, steps > 0 ? 4 : 5, true, modifiers);
  });
}

void TerminalEngine::scrollKeys(int steps) {
  sendTyped([&] {
    for (int i = 0; i < std::abs(steps); ++i) {
      vterm_keyboard_key(vt_, steps > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
    }
  });
}

}  // namespace cvl
