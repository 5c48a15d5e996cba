#pragma once

#include <vterm.h>

#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QRawFont>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/View/GlyphTiles.h"
#include "CVLTerminal/View/TerminalEngineDelegate.h"
#include "CVLTerminal/View/TerminalScrollback.h"

namespace cvl {

// A terminal emulator widget: libvterm's screen drawn by Qt, with a scrollback of its own,
// selection, search, keyboard and mouse input through libvterm's encoders, and
// damage-driven repaint.
class TerminalEngineView : public QWidget {
  Q_OBJECT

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

  explicit TerminalEngineView(QWidget* parent = nullptr);
  ~TerminalEngineView() override;

  // Output of the host, drawn on the next repaint.
  void feed(ByteView bytes);

  // Bytes toward the host as if typed by the user.
  void send(ByteView bytes);
  void sendText(std::string_view text);

  // The delegate is held weakly.
  void setDelegate(std::weak_ptr<TerminalEngineDelegate> delegate);
  std::shared_ptr<TerminalEngineDelegate> delegate() const { return delegate_.lock(); }

  // Appearance.
  QFont terminalFont() const { return font_; }
  // Setting an equal font does nothing.
  void setTerminalFont(const QFont& font);
  void installColors(const std::array<QColor, 16>& ansi);
  QColor ansiColor(int index) const { return QColor::fromRgb(palette_[index]); }
  QColor foregroundColor() const { return QColor::fromRgb(foreground_); }
  void setForegroundColor(const QColor& color);
  QColor backgroundColor() const { return QColor::fromRgb(background_); }
  void setBackgroundColor(const QColor& color);
  QColor caretColor() const { return QColor::fromRgb(caret_); }
  void setCaretColor(const QColor& color);
  QColor selectedTextBackgroundColor() const { return QColor::fromRgb(selection_); }
  void setSelectedTextBackgroundColor(const QColor& color);
  double backgroundOpacity() const { return backgroundOpacity_; }
  void setBackgroundOpacity(double opacity);

  // Whether Alt acts as Meta (ESC prefix) or types the keyboard layout's characters.
  bool optionAsMeta() const { return optionAsMeta_; }
  void setOptionAsMeta(bool on) { optionAsMeta_ = on; }

  // Grid and buffer.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  QSizeF cellSize() const { return {cellWidth_, cellHeight_}; }
  bool isAlternateScreenActive() const { return altScreen_; }
  const std::string& title() const { return title_; }
  int mouseMode() const { return mouseMode_; }
  CursorShape cursorShape() const { return cursorShape_; }
  bool isCursorVisible() const { return cursorVisible_; }
  bool isCursorBlinking() const { return cursorBlink_; }
  // The caret cell in widget coordinates; empty at the origin while it is hidden.
  QRect caretFrame() const;
  // Every line of the active buffer (the scrollback and the screen, or the alternate
  // screen), trailing blanks trimmed, joined with line feeds.
  std::string bufferText() const;
  // The text of one screen row.
  std::string screenLine(int row) const;
  // The cell at a screen row and column, as libvterm reports it.
  VTermScreenCell screenCell(int row, int column) const;
  // Resolved colours of a screen cell (after reverse video).
  QColor cellForeground(int row, int column) const;
  QColor cellBackground(int row, int column) const;

  int scrollbackLimit() const { return scrollback_.limit(); }
  void setScrollbackLimit(int lines);
  int scrollbackLineCount() const { return scrollback_.size(); }
  // Lines scrolled back from the bottom (0 shows the live screen).
  int scrollOffset() const { return scrollOffset_; }
  void scrollTo(int offset);

  // Selection and search.
  bool hasSelection() const { return selectionActive_; }
  QString selectedText() const;
  void select(BufferPoint from, BufferPoint to);
  void selectWordAt(BufferPoint point);
  void selectLineAt(BufferPoint point);
  void clearSelection();
  BufferPoint bufferPointAt(QPoint position) const;
  // Selects the next match of `text` after (or before) the selection, scrolling it into view.
  bool find(const QString& text, bool backwards = false, Qt::CaseSensitivity cs = Qt::CaseInsensitive);

  // The region waiting for the next paint, in widget coordinates: rows whose output changed are
  // in it until they are found to show what they showed when last painted.
  QRegion pendingRepaintRegion() const;
  // Paints the whole view into an image of its size.
  QImage renderImage();

 public slots:
  void copy();
  void paste() { pasteFrom(QClipboard::Clipboard); }
  void selectAll();

 public:
  // Pastes the clipboard, or the primary selection (the middle button's paste).
  virtual void pasteFrom(QClipboard::Mode mode);
  // The engine's paste: the text goes through the emulator, framed for bracketed paste
  // when the host asked for it, and leaves on the emulator-output path.
  void pasteText(const QString& text);

 protected:
  // Bytes the emulator produces by itself (replies to queries, pastes); handed to the
  // delegate at once unless a subclass defers them.
  virtual void emulatorOutput(Bytes bytes);
  // Fits the grid to the widget's size (also while hidden, when Qt sends no resize event).
  void updateGrid();

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct CellStyle;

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
  // One resize of libvterm's screen, keeping the wrap flags it cannot keep by itself.
  void resizeEmulator(int rows, int columns, bool reflow);
  // The font faces and cell metrics for a font; the grid is left as it is.
  void installFonts(const QFont& font);
  void updateCellMetrics();
  void applyDefaultColors();
  void damageScreenRows(int startRow, int endRow, int startColumn, int endColumn);
  // Cells libvterm changed: their rows are painted again only if they no longer show what their
  // last paint drew there.
  void damageScreenContent(int startRow, int endRow, int startColumn, int endColumn);
  QRect rowsRect(int top, int bottom, int startColumn, int endColumn) const;
  // The selected columns [from, to) of a line; none when from == to.
  std::pair<int, int> selectedColumns(std::int64_t line) const;
  // Moves the changed rows that show something else than at their last paint into `dirty_`.
  void settleContentDamage();
  // What a visible row shows, as words compared between paints: its cells and their styles and
  // how much of it is selected.
  void rowKey(int row, const VTermScreenRow& cells, std::vector<std::uint32_t>& out) const;
  void damageAll();
  void damageCursor();
  void damageCursorAt(VTermPos position);
  void scheduleRepaint();
  void askForUpdate();
  bool takeUnfocusedPaintSlot(qint64& wait);
  void restartBlink();

  // Buffer access by visible row, absolute line and cell.
  std::int64_t firstVisibleLine() const;
  std::int64_t totalLines() const;
  void cellAtLine(std::int64_t line, int column, VTermScreenCell& out) const;
  // Every cell of a line, `columns_` of them.
  void lineCells(std::int64_t line, VTermScreenCell* out) const;
  // The same line in libvterm's compact row form; `out` points into the arrays given, `columns_`
  // code points and runs and `columns_ * (VTERM_MAX_CHARS_PER_CELL + 1)` combining values.
  void lineRow(std::int64_t line, std::uint32_t* chars, VTermScreenRowRun* runs, std::uint32_t* extra,
               VTermScreenRow& out) const;
  // The text of cells [from, to) of a line; `columns` gets the column of every UTF-16 unit.
  QString lineText(std::int64_t line, int from, int to, std::vector<int>* columns = nullptr) const;
  bool continuesOnNextLine(std::int64_t line) const;
  std::int64_t cursorLine() const;
  CellStyle styleOf(const VTermScreenCell& cell, bool selected) const;
  CellStyle styleOf(const VTermScreenCellAttrs& attrs, const VTermColor& fg, const VTermColor& bg,
                    bool selected) const;
  void scrollToLine(std::int64_t line);

  bool sendKey(QKeyEvent* event);
  static std::optional<Bytes> legacyKeyBytes(int key, VTermModifier mod, bool keypad);
  void sendTyped(const std::function<void()>& encode);
  VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers) const;
  // The grid cell under a widget position, clamped to the grid.
  VTermPos screenCellAt(QPoint position) const;
  bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
  void reportMouse(QMouseEvent* event, bool pressed);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::weak_ptr<TerminalEngineDelegate> delegate_;
  TerminalScrollback scrollback_{defaultScrollbackLimit};

  int columns_ = 80;
  int rows_ = 24;
  int scrollOffset_ = 0;
  QFont font_;  // as given
  QFont regularFont_;
  QFont boldFont_;
  QFont italicFont_;
  QFont boldItalicFont_;
  std::array<QRawFont, 4> rawFonts_;
  qreal cellWidth_ = 8;
  qreal cellHeight_ = 16;
  qreal ascent_ = 12;

  std::array<QRgb, 256> palette_{};
  QRgb foreground_ = qRgb(0xE5, 0xE5, 0xE5);
  QRgb background_ = qRgb(0, 0, 0);
  QRgb caret_ = qRgb(0xE5, 0xE5, 0xE5);
  QRgb selection_ = qRgb(0x44, 0x55, 0x77);
  double backgroundOpacity_ = 1.0;
  bool optionAsMeta_ = true;

  VTermPos cursor_{0, 0};
  VTermPos drawnCursor_{0, 0};
  bool cursorMoved_ = false;
  bool cursorVisible_ = true;
  bool cursorBlink_ = false;
  bool blinkOn_ = true;
  CursorShape cursorShape_ = CursorShape::block;
  bool altScreen_ = false;
  bool reverseScreen_ = false;
  int mouseMode_ = VTERM_PROP_MOUSE_NONE;
  std::string title_;
  QString preedit_;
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
  BufferPoint dragAnchor_;
  enum class SelectionUnit { character, word, line } selectionUnit_ = SelectionUnit::character;
  bool dragging_ = false;

  // The visible rows as painting fetches them, kept between paints for their storage.
  std::vector<std::uint32_t> paintChars_;
  std::vector<VTermScreenRowRun> paintRuns_;
  std::vector<std::uint32_t> paintExtra_;
  // Plain cells as paints copy them in.
  GlyphTiles glyphTiles_;

  QRegion dirty_;
  // Rows of output changed since they were last given to Qt, by visible row: the columns changed,
  // empty where none.
  struct ChangedColumns {
    int begin = 0;
    int end = 0;
  };
  std::vector<ChangedColumns> contentDamage_;
  bool contentDamaged_ = false;
  // What each visible row showed when a paint last drew the whole of it into its window's backing
  // store, and that backing store's device; an empty key is not known.
  std::vector<std::vector<std::uint32_t>> paintedRows_;
  const QPaintDevice* paintedDevice_ = nullptr;
  std::vector<std::uint32_t> rowKeyScratch_;
  QTimer repaintTimer_;
  QElapsedTimer sinceLastUpdate_;
  bool updateAsked_ = false;  // an update was asked for and its paint has not run yet
  qint64 lastPaintMicroseconds_ = 0;
  QTimer blinkTimer_;
  int wheelRemainder_ = 0;  // wheel movement short of a notch
  QElapsedTimer lastClick_;
  int clickCount_ = 0;
};

}  // namespace cvl
