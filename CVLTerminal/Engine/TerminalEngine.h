#pragma once

#include <vterm.h>

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Engine/TerminalEngineDelegate.h"
#include "CVLTerminal/Engine/TerminalScrollback.h"

namespace cvl {

// What a view of the engine must repaint. Screen rows and columns are libvterm's; the view adds the
// scroll offset.
class TerminalEngineObserver {
 public:
  virtual ~TerminalEngineObserver() = default;

  // Cells whose content libvterm changed, [startRow, endRow) × [startColumn, endColumn).
  virtual void contentDamaged(int startRow, int endRow, int startColumn, int endColumn) = 0;
  // The cell of the cursor at a position (and the one right of it, for a wide character).
  virtual void cursorDamaged(VTermPos position) = 0;
  // The cursor moved since the last fed chunk.
  virtual void cursorMoved(VTermPos from, VTermPos to) = 0;
  // Everything shown: scrolling, selection, screen switches, resizes.
  virtual void allDamaged() = 0;
  virtual void cursorBlinkChanged() {}
  virtual void mouseModeChanged(int /*mode*/) {}
  // A selection was made.
  virtual void selectionMade() {}
};

// A terminal emulator without a window: libvterm's screen with a scrollback of its own, resizes that
// reflow, selection and search over the whole buffer, and keyboard and mouse input through libvterm's
// encoders. Main thread only.
class TerminalEngine {
 public:
  enum class CursorShape { block, underline, bar };

  // A point in the whole buffer: `line` counts from the first line ever kept in the scrollback.
  struct BufferPoint {
    std::int64_t line = 0;
    int column = 0;
    auto operator<=>(const BufferPoint&) const = default;
  };

  static constexpr int defaultScrollbackLimit = 10000;
  // Largest window title and clipboard write kept from the host; longer ones are dropped.
  static constexpr std::size_t maximumTitleBytes = 4096;
  static constexpr std::size_t maximumClipboardBytes = 1 << 20;
  // libvterm writes both halves of a wide character, so the grid never gets narrower than two.
  static constexpr int minimumColumns = 2;
  // The first code point of the right half of a wide character, in row form.
  static constexpr std::uint32_t wideContinuation = static_cast<std::uint32_t>(-1);

  TerminalEngine(int rows = 24, int columns = 80);
  ~TerminalEngine();
  TerminalEngine(const TerminalEngine&) = delete;
  TerminalEngine& operator=(const TerminalEngine&) = delete;

  // Output of the host.
  void feed(ByteView bytes);

  // Bytes toward the host as if typed by the user.
  void send(ByteView bytes);
  void sendText(std::string_view text);

  // The delegate is held weakly.
  void setDelegate(std::weak_ptr<TerminalEngineDelegate> delegate);
  std::shared_ptr<TerminalEngineDelegate> delegate() const { return delegate_.lock(); }
  // The one view that paints the engine; null for none.
  void setObserver(TerminalEngineObserver* observer) { observer_ = observer; }
  TerminalEngineObserver* observer() const { return observer_; }
  // Bytes the emulator produces by itself (replies to queries, pastes); without a handler they go to
  // the delegate at once.
  void setEmulatorOutputHandler(std::function<void(Bytes)> handler) {
    emulatorOutputHandler_ = std::move(handler);
  }

  // The colours libvterm fills the blank cells it creates with.
  void setDefaultColors(std::uint32_t foreground, std::uint32_t background);

  // Grid and buffer.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Fits the grid; returns false when it already has that size.
  bool resize(int rows, int columns);
  bool isAlternateScreenActive() const { return altScreen_; }
  bool isReverseScreen() const { return reverseScreen_; }
  const std::string& title() const { return title_; }
  int mouseMode() const { return mouseMode_; }
  CursorShape cursorShape() const { return cursorShape_; }
  bool isCursorVisible() const { return cursorVisible_; }
  bool isCursorBlinking() const { return cursorBlink_; }
  VTermPos cursor() const { return cursor_; }
  // Every line of the active buffer (the scrollback and the screen, or the alternate
  // screen), trailing blanks trimmed, joined with line feeds.
  std::string bufferText() const;
  // The text of one screen row.
  std::string screenLine(int row) const;
  // Whether a buffer line's text goes on in the next line, where the terminal wrapped it.
  bool wrapsIntoNextLine(std::int64_t line) const { return continuesOnNextLine(line); }
  // The cell at a screen row and column, as libvterm reports it.
  VTermScreenCell screenCell(int row, int column) const;

  int scrollbackLimit() const { return scrollback_.limit(); }
  void setScrollbackLimit(int lines);
  int scrollbackLineCount() const { return scrollback_.size(); }
  // Lines scrolled back from the bottom (0 shows the live screen).
  int scrollOffset() const { return scrollOffset_; }
  void scrollTo(int offset);

  // Buffer access by absolute line.
  std::int64_t firstVisibleLine() const;
  std::int64_t totalLines() const;
  // The line in libvterm's compact row form; `out` points into the arrays given, `columns()`
  // code points and runs and `columns() * (VTERM_MAX_CHARS_PER_CELL + 1)` combining values.
  void lineRow(std::int64_t line, std::uint32_t* chars, VTermScreenRowRun* runs, std::uint32_t* extra,
               VTermScreenRow& out) const;
  // The text of cells [from, to) of a line; `columns` gets the column of every UTF-16 unit.
  QString lineText(std::int64_t line, int from, int to, std::vector<int>* columns = nullptr) const;

  // Selection and search.
  bool hasSelection() const { return selectionActive_; }
  BufferPoint selectionStart() const { return selectionStart_; }
  BufferPoint selectionEnd() const { return selectionEnd_; }
  // The selected columns [from, to) of a line; none when from == to.
  std::pair<int, int> selectedColumns(std::int64_t line) const;
  QString selectedText() const;
  void select(BufferPoint from, BufferPoint to);
  void selectWordAt(BufferPoint point);
  void selectLineAt(BufferPoint point);
  // Everything up to the cursor or the last line with text, whichever is lower.
  void selectAll();
  void clearSelection();
  // The point of a visible screen cell.
  BufferPoint bufferPointAt(int row, int column) const { return {firstVisibleLine() + row, column}; }
  // Selects the next match of `text` after (or before) the selection, scrolling it into view.
  bool find(const QString& text, bool backwards = false, Qt::CaseSensitivity cs = Qt::CaseInsensitive);

  // The engine's paste: the text as `PasteText::sendable` gives it goes through the emulator, framed
  // for bracketed paste when the host asked for it, and leaves on the emulator-output path.
  void pasteText(std::string text);

  // Typed input, encoded by libvterm and sent to the host at once.
  void typeKey(VTermKey key, VTermModifier modifiers);
  // Typed characters; control characters go as they are.
  void typeCharacters(const std::vector<std::uint32_t>& codes, VTermModifier modifiers);
  void focusIn();
  void focusOut();
  // Mouse reports at a screen cell; button 0 only moves, 4 and 5 are the wheel.
  void mouseMove(VTermPos cell, VTermModifier modifiers);
  void mouseButton(VTermPos cell, int button, bool pressed, VTermModifier modifiers);
  void mouseWheel(VTermPos cell, int steps, VTermModifier modifiers);
  // Cursor keys for a full-screen program without mouse reporting, up for positive steps.
  void scrollKeys(int steps);

 private:
  static int onDamage(VTermRect rect, void* user);
  static int onMoveRect(VTermRect dest, VTermRect src, void* user);
  static int onSetTermProp(VTermProp prop, VTermValue* val, void* user);
  static int onBell(void* user);
  static int onPushPacked(const VTermScreenPackedRow* row, void* user);
  static void* onPackedRoom(std::size_t bytes, void* user);
  static int onPopLine(int cols, VTermScreenCell* cells, void* user);
  static int onClearScrollback(void* user);
  static int onSelectionSet(VTermSelectionMask mask, VTermStringFragment frag, void* user);
  static int onSelectionQuery(VTermSelectionMask mask, void* user);
  static void onOutput(const char* bytes, std::size_t length, void* user);

  void flushEmulatorOutput();
  void followCursor();
  void sendTyped(const std::function<void()>& encode);
  // One resize of libvterm's screen, keeping the wrap flags it cannot keep by itself.
  void resizeEmulator(int rows, int columns, bool reflow);
  void damageContent(int startRow, int endRow, int startColumn, int endColumn);
  void damageAll();
  void damageCursor();

  std::int64_t cursorLine() const;
  bool continuesOnNextLine(std::int64_t line) const;
  void scrollToLine(std::int64_t line);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::weak_ptr<TerminalEngineDelegate> delegate_;
  TerminalEngineObserver* observer_ = nullptr;
  std::function<void(Bytes)> emulatorOutputHandler_;
  TerminalScrollback scrollback_{defaultScrollbackLimit};

  int columns_ = 80;
  int rows_ = 24;
  int scrollOffset_ = 0;

  VTermPos cursor_{0, 0};
  VTermPos drawnCursor_{0, 0};
  bool cursorMoved_ = false;
  bool cursorVisible_ = true;
  bool cursorBlink_ = false;
  CursorShape cursorShape_ = CursorShape::block;
  bool altScreen_ = false;
  bool reverseScreen_ = false;
  int mouseMode_ = VTERM_PROP_MOUSE_NONE;
  std::string title_;
  std::string titleBuffer_;
  bool titleOverflow_ = false;
  Bytes clipboardBuffer_;
  bool clipboardOverflow_ = false;
  std::array<char, 4096> selectionScratch_{};

  // Output of libvterm while it encodes a typed key goes to `typed_`, all other output
  // (replies while parsing, pastes) to `emulator_`.
  int typingDepth_ = 0;
  Bytes typed_;
  Bytes emulator_;

  // While the grid is resized: the old rows' wrap flags, the rows pushed so far, and for each
  // line pulled back from the scrollback (newest first) whether it joins the row below.
  bool resizing_ = false;
  std::vector<bool> resizeContinuations_;
  std::size_t resizePushed_ = 0;
  std::vector<bool> resizePopped_;

  bool selectionActive_ = false;
  BufferPoint selectionStart_;
  BufferPoint selectionEnd_;  // exclusive
};

}  // namespace cvl
