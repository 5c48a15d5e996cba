#pragma once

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
#include "CVLTerminal/Engine/TerminalEngine.h"
#include "CVLTerminal/View/GlyphTiles.h"

namespace cvl {

// The terminal engine's widget: its screen drawn by Qt with damage-driven repaint, and the Qt key,
// mouse, focus and clipboard events turned into engine calls.
class TerminalEngineView : public QWidget, private TerminalEngineObserver {
  Q_OBJECT

 public:
  using CursorShape = TerminalEngine::CursorShape;
  using BufferPoint = TerminalEngine::BufferPoint;

  static constexpr int defaultScrollbackLimit = TerminalEngine::defaultScrollbackLimit;
  static constexpr std::size_t maximumTitleBytes = TerminalEngine::maximumTitleBytes;
  static constexpr std::size_t maximumClipboardBytes = TerminalEngine::maximumClipboardBytes;

  // A view of an engine of its own.
  explicit TerminalEngineView(QWidget* parent = nullptr);
  // A view of a given engine; the engine is fitted to the view's grid.
  explicit TerminalEngineView(std::shared_ptr<TerminalEngine> engine, QWidget* parent = nullptr);
  ~TerminalEngineView() override;

  TerminalEngine& engine() const { return *engine_; }
  const std::shared_ptr<TerminalEngine>& sharedEngine() const { return engine_; }

  // Output of the host, drawn on the next repaint.
  void feed(ByteView bytes) { engine_->feed(bytes); }

  // Bytes toward the host as if typed by the user.
  void send(ByteView bytes) { engine_->send(bytes); }
  void sendText(std::string_view text) { engine_->sendText(text); }

  // The delegate is held weakly.
  void setDelegate(std::weak_ptr<TerminalEngineDelegate> delegate) {
    engine_->setDelegate(std::move(delegate));
  }
  std::shared_ptr<TerminalEngineDelegate> delegate() const { return engine_->delegate(); }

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
  int columns() const { return engine_->columns(); }
  int rows() const { return engine_->rows(); }
  // Fits the grid once the layout has placed the view: a hidden view keeps its grid until it
  // shows, and sizes a layout passes through on its way are never given to the engine.
  void scheduleGridFit();
  bool isGridFitPending() const { return gridFitPending_; }

  QSizeF cellSize() const { return {cellWidth_, cellHeight_}; }
  bool isAlternateScreenActive() const { return engine_->isAlternateScreenActive(); }
  const std::string& title() const { return engine_->title(); }
  int mouseMode() const { return engine_->mouseMode(); }
  CursorShape cursorShape() const { return engine_->cursorShape(); }
  bool isCursorVisible() const { return engine_->isCursorVisible(); }
  bool isCursorBlinking() const { return engine_->isCursorBlinking(); }
  // The caret cell in widget coordinates; empty at the origin while it is hidden.
  QRect caretFrame() const;
  std::string bufferText() const { return engine_->bufferText(); }
  std::string screenLine(int row) const { return engine_->screenLine(row); }
  VTermScreenCell screenCell(int row, int column) const { return engine_->screenCell(row, column); }
  // Resolved colours of a screen cell (after reverse video).
  QColor cellForeground(int row, int column) const;
  QColor cellBackground(int row, int column) const;

  int scrollbackLimit() const { return engine_->scrollbackLimit(); }
  void setScrollbackLimit(int lines) { engine_->setScrollbackLimit(lines); }
  int scrollbackLineCount() const { return engine_->scrollbackLineCount(); }
  int scrollOffset() const { return engine_->scrollOffset(); }
  void scrollTo(int offset) { engine_->scrollTo(offset); }

  // Selection and search.
  bool hasSelection() const { return engine_->hasSelection(); }
  QString selectedText() const { return engine_->selectedText(); }
  void select(BufferPoint from, BufferPoint to) { engine_->select(from, to); }
  void selectWordAt(BufferPoint point) { engine_->selectWordAt(point); }
  void selectLineAt(BufferPoint point) { engine_->selectLineAt(point); }
  void clearSelection() { engine_->clearSelection(); }
  BufferPoint bufferPointAt(QPoint position) const;
  bool find(const QString& text, bool backwards = false, Qt::CaseSensitivity cs = Qt::CaseInsensitive) {
    return engine_->find(text, backwards, cs);
  }

  // The region waiting for the next paint, in widget coordinates: rows whose output changed are
  // in it until they are found to show what they showed when last painted.
  QRegion pendingRepaintRegion() const;
  // Paints the whole view into an image of its size.
  QImage renderImage();
  // The bytes kept between paints to paint faster: the rows fetched, the glyph tiles and what each
  // row showed. A hidden view keeps none; its next paint, when it shows again, makes them anew.
  std::size_t paintBufferBytes() const;

 signals:
  // Output, the cursor or the scroll position changed what the view shows.
  void screenChanged();
  // Printable characters the user typed went to the host.
  void charactersTyped(const QString& text);

 public slots:
  void copy();
  void paste() { pasteFrom(QClipboard::Clipboard); }
  void selectAll();

 public:
  // Pastes the clipboard, or the primary selection (the middle button's paste).
  virtual void pasteFrom(QClipboard::Mode mode);
  // The engine's paste.
  void pasteText(const QString& text) { engine_->pasteText(text.toStdString()); }

 protected:
  // Bytes the emulator produces by itself (replies to queries, pastes); handed to the
  // delegate at once unless a subclass defers them.
  virtual void emulatorOutput(Bytes bytes);
  // Fits the grid to the widget's size now, as a new view does with its engine.
  void updateGrid();

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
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

  // What the engine reports.
  void contentDamaged(int startRow, int endRow, int startColumn, int endColumn) override;
  void cursorDamaged(VTermPos position) override { damageCursorAt(position); }
  void cursorMoved(VTermPos from, VTermPos to) override;
  void allDamaged() override { damageAll(); }
  void cursorBlinkChanged() override { restartBlink(); }
  void mouseModeChanged(int mode) override;
  void selectionMade() override;

  // The font faces and cell metrics for a font; the grid is left as it is.
  void installFonts(const QFont& font);
  void updateCellMetrics();
  void settleGrid();
  void applyDefaultColors();
  void damageScreenRows(int startRow, int endRow, int startColumn, int endColumn);
  QRect rowsRect(int top, int bottom, int startColumn, int endColumn) const;
  // Moves the changed rows that show something else than at their last paint into `dirty_`.
  void settleContentDamage();
  // What a visible row shows, as words compared between paints: its cells and their styles and
  // how much of it is selected.
  void rowKey(int row, const VTermScreenRow& cells, std::vector<std::uint32_t>& out) const;
  void damageAll();
  void releasePaintBuffers();
  void damageCursor();
  void damageCursorAt(VTermPos position);
  void scheduleRepaint();
  void askForUpdate();
  bool takeUnfocusedPaintSlot(qint64& wait);
  void restartBlink();

  CellStyle styleOf(const VTermScreenCell& cell, bool selected) const;
  CellStyle styleOf(const VTermScreenCellAttrs& attrs, const VTermColor& fg, const VTermColor& bg,
                    bool selected) const;

  bool sendKey(QKeyEvent* event);
  static std::optional<Bytes> legacyKeyBytes(int key, VTermModifier mod, bool keypad);
  VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers) const;
  // The grid cell under a widget position, clamped to the grid.
  VTermPos screenCellAt(QPoint position) const;
  bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
  void reportMouse(QMouseEvent* event, bool pressed);

  std::shared_ptr<TerminalEngine> engine_;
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

  bool blinkOn_ = true;
  QString preedit_;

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
  bool gridFitPending_ = false;
  QElapsedTimer lastClick_;
  int clickCount_ = 0;
};

}  // namespace cvl
