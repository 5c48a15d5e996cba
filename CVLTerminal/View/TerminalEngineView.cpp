/*
 * Shows a TerminalEngine's grid in a widget and passes keys, mouse, focus and composed text on to
 * the engine. Changes come back as damage: known areas gather in dirty_ and content changes in
 * contentDamage_, while scheduleRepaint and askForUpdate decide when to ask Qt for a paint.
 * paintEvent draws the region and stores a key for each row it painted whole in the window, which
 * settleContentDamage compares later to drop changes that left a row looking the same. Pixels and
 * cells convert through the cell size, so fonts are installed before a grid is worked out.
 */
#include "CVLTerminal/View/TerminalEngineView.h"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "CVLTerminal/View/TerminalInput.h"
#include "CVLTerminal/View/TerminalViewAccessible.h"

namespace cvl {

namespace {

// The shortest frame of a view with the focus, about sixty a second.
constexpr int kFrameMilliseconds = 16;
// While output keeps coming, painting takes at most about a sixty-fourth of the time (a full
// repaint costs most of a millisecond, every frame of a flood is one, and it leaves the caches cold
// for the emulator), and the screen still changes twenty times a second or more.
constexpr qint64 kPaintShare = 64;
constexpr qint64 kSlowestFrameMilliseconds = 50;
constexpr qint64 kUnfocusedFrameMilliseconds = 33;
// Time is cut into slots of this length, and the two limits below hold for the views that
// takeUnfocusedPaintSlot lets through in one slot.
constexpr qint64 kUnfocusedPaintWindowMilliseconds = 8;
constexpr int kUnfocusedPaintsPerWindow = 4;
constexpr qint64 kUnfocusedPaintMicrosecondsPerWindow = 3000;
// A terminal without the focus that asked for a paint this long ago holds no share, painted or not.
constexpr qint64 kUnfocusedPaintWaitLimitMilliseconds = 1000;
constexpr int kBlinkMilliseconds = 530;
constexpr int kWheelLines = 3;
// Builds the 256 colours as 16 basic ones, a cube of 6 by 6 by 6 and 24 greys. Index 196 is cube
// entry 180, which splits into levels 5, 0 and 0 and gives (255, 0, 0). The greys run from 8 to
// 238 in steps of 10.
std::array<QRgb, 256> standardPalette() {
  static constexpr std::array<QRgb, 16> ansi = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                                0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::array<QRgb, 256> palette{};
  // The table holds no alpha, so full opacity is added here; qRgb does the same for the other
  // entries.
  for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000 | ansi[i];
  static constexpr std::array<int, 6> levels = {0, 95, 135, 175, 215, 255};
  for (int i = 0; i < 216; ++i) palette[16 + i] = qRgb(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
  for (int i = 0; i < 24; ++i) palette[232 + i] = qRgb(8 + 10 * i, 8 + 10 * i, 8 + 10 * i);
  return palette;
}

VTermKey vtermKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers & Qt::KeypadModifier;
  // Keypad keys are looked up first because they have codes of their own. Those not listed, such
  // as a keypad arrow, fall through to the ordinary switch.
  if (keypad) {
    switch (key) {
      case Qt::Key_0:
      case Qt::Key_1:
      case Qt::Key_2:
      case Qt::Key_3:
      case Qt::Key_4:
      case Qt::Key_5:
      case Qt::Key_6:
      case Qt::Key_7:
      case Qt::Key_8:
      case Qt::Key_9:
        // The digits are consecutive in both enumerations, so Key_7 becomes VTERM_KEY_KP_0 + 7.
        return static_cast<VTermKey>(VTERM_KEY_KP_0 + (key - Qt::Key_0));
      case Qt::Key_Asterisk:
        return VTERM_KEY_KP_MULT;
      case Qt::Key_Plus:
        return VTERM_KEY_KP_PLUS;
      case Qt::Key_Comma:
        return VTERM_KEY_KP_COMMA;
      case Qt::Key_Minus:
        return VTERM_KEY_KP_MINUS;
      case Qt::Key_Period:
        return VTERM_KEY_KP_PERIOD;
      case Qt::Key_Slash:
        return VTERM_KEY_KP_DIVIDE;
      case Qt::Key_Enter:
        return VTERM_KEY_KP_ENTER;
      case Qt::Key_Equal:
        return VTERM_KEY_KP_EQUAL;
      default:
        break;
    }
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
      return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
      return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
      return VTERM_KEY_UP;
    case Qt::Key_Down:
      return VTERM_KEY_DOWN;
    case Qt::Key_Left:
      return VTERM_KEY_LEFT;
    case Qt::Key_Right:
      return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
      return VTERM_KEY_INS;
    case Qt::Key_Delete:
      return VTERM_KEY_DEL;
    case Qt::Key_Home:
      return VTERM_KEY_HOME;
    case Qt::Key_End:
      return VTERM_KEY_END;
    case Qt::Key_PageUp:
      return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
      // No special key: sendKey then goes on to control combinations and text.
      return VTERM_KEY_NONE;
  }
}

}  // namespace

// The look of a cell after default colours, palette, reverse, selection and conceal are resolved.
// Equal styles let paintEvent draw neighbouring characters in one run.
struct TerminalEngineView::CellStyle {
  QRgb fg;
  QRgb bg;
  // Set where the view's own background shows. Such cells are painted with the background opacity,
  // the others with an opaque colour.
  bool defaultBg;
  bool bold;
  bool italic;
  int underline;
  bool strike;
  bool operator==(const CellStyle&) const = default;
};

TerminalEngineView::TerminalEngineView(QWidget* parent) : TerminalEngineView(nullptr, parent) {}

TerminalEngineView::TerminalEngineView(std::shared_ptr<TerminalEngine> engine, QWidget* parent)
    : QWidget(parent), palette_(standardPalette()) {
  TerminalViewAccessible::install();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Qt then does not clear the widget before a paint, so paintEvent has to fill each pixel of its
  // region. setBackgroundOpacity takes this back below full opacity.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::IBeamCursor);

  // The fonts come first, so that a new engine starts at the grid the widget's size gives instead of
  // being resized at once.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(12);
  installFonts(font);
  const int columns = static_cast<int>(width() / cellWidth_);
  const int rows = static_cast<int>(height() / cellHeight_);
  engine_ = engine ? std::move(engine) : std::make_shared<TerminalEngine>(rows, columns);
  // The engine now refers to this view twice, as its observer and in the output handler, and the
  // destructor has to undo both.
  engine_->setObserver(this);
  engine_->setEmulatorOutputHandler([this](Bytes bytes) { emulatorOutput(std::move(bytes)); });
  // An engine handed over may already have a mouse mode, so it is read here and not just in
  // mouseModeChanged.
  setMouseTracking(engine_->mouseMode() == VTERM_PROP_MOUSE_MOVE);
  applyDefaultColors();
  updateGrid();
  damageAll();

  // One shot at a time: scheduleRepaint takes a running timer as a sign that a repaint is already
  // on its way.
  repaintTimer_.setSingleShot(true);
  connect(&repaintTimer_, &QTimer::timeout, this, [this] { askForUpdate(); });
  blinkTimer_.setInterval(kBlinkMilliseconds);
  connect(&blinkTimer_, &QTimer::timeout, this, [this] {
    blinkOn_ = !blinkOn_;
    // A blink repaints the cursor's cells and not the whole view.
    damageCursor();
  });
}

// The engine may outlive its view.
TerminalEngineView::~TerminalEngineView() {
  // Another view may have taken the engine over in the meantime. Its observer and handler then
  // have to stay.
  if (engine_->observer() == this) {
    engine_->setObserver(nullptr);
    engine_->setEmulatorOutputHandler(nullptr);
  }
}

void TerminalEngineView::emulatorOutput(Bytes bytes) {
  // Without a delegate the bytes are dropped.
  if (auto delegate = this->delegate()) delegate->send(bytes);
}

void TerminalEngineView::selectAll() { engine_->selectAll(); }

void TerminalEngineView::pasteFrom(QClipboard::Mode mode) {
  const QString text = QApplication::clipboard()->text(mode);
  if (!text.isEmpty()) pasteText(text);
}

void TerminalEngineView::copy() {
  // With nothing selected the clipboard keeps what it holds.
  if (!engine_->hasSelection()) return;
  QApplication::clipboard()->setText(selectedText());
}

// Everything up to the cursor or the last line with text, whichever is lower.
// --- appearance ---

void TerminalEngineView::setTerminalFont(const QFont& font) {
  // Setting the same font again would throw away the glyph tiles and repaint for nothing. It goes
  // through just when the first raw font has no family name, so is not loaded.
  if (font == font_ && !rawFonts_[0].familyName().isEmpty()) return;
  installFonts(font);
  if (isVisible()) {
    updateGrid();
  } else {
    // The fit queued here does nothing while the view is hidden; showEvent queues another one.
    scheduleGridFit();
  }
  damageAll();
}

void TerminalEngineView::installFonts(const QFont& font) {
  font_ = font;
  regularFont_ = font;
  // Kerning would shift characters away from their columns.
  regularFont_.setKerning(false);
  regularFont_.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
  boldFont_ = regularFont_;
  boldFont_.setBold(true);
  italicFont_ = regularFont_;
  italicFont_.setItalic(true);
  boldItalicFont_ = boldFont_;
  boldItalicFont_.setItalic(true);
  // The order is the index paintEvent computes, 1 for bold plus 2 for italic, so bold italic is
  // entry 3.
  rawFonts_ = {QRawFont::fromFont(regularFont_), QRawFont::fromFont(boldFont_),
               QRawFont::fromFont(italicFont_), QRawFont::fromFont(boldItalicFont_)};
  // The tiles hold pixels of the earlier fonts.
  glyphTiles_.clear();
  updateCellMetrics();
}

void TerminalEngineView::updateCellMetrics() {
  const QFontMetricsF metrics(regularFont_);
  // Whole pixels keep the columns on pixel edges, which copying tiles by integer cell size relies
  // on. An advance of 7.8 becomes 8. The minimum of 1 keeps later divisions by the cell size away
  // from zero.
  cellWidth_ = std::max<qreal>(1, std::round(metrics.horizontalAdvance(QLatin1Char('M'))));
  cellHeight_ = std::max<qreal>(1, std::ceil(metrics.height()));
  ascent_ = std::round(metrics.ascent());
  setMinimumSize(static_cast<int>(std::ceil(cellWidth_ * TerminalEngine::minimumColumns)),
                 static_cast<int>(cellHeight_));
}

void TerminalEngineView::installColors(const std::array<QColor, 16>& ansi) {
  // Just the first 16 entries change; the cube and the greys stay standard.
  for (int i = 0; i < 16; ++i) palette_[i] = ansi[i].rgb();
  damageAll();
}

void TerminalEngineView::setForegroundColor(const QColor& color) {
  foreground_ = color.rgb();
  applyDefaultColors();
  damageAll();
}

void TerminalEngineView::setBackgroundColor(const QColor& color) {
  background_ = color.rgb();
  applyDefaultColors();
  damageAll();
}

void TerminalEngineView::setCaretColor(const QColor& color) {
  caret_ = color.rgb();
  damageCursor();
}

void TerminalEngineView::setSelectedTextBackgroundColor(const QColor& color) {
  selection_ = color.rgb();
  if (engine_->hasSelection()) damageAll();
}

void TerminalEngineView::setBackgroundOpacity(double opacity) {
  // An infinite or not-a-number opacity counts as fully opaque, since clamp cannot bring a
  // not-a-number into range.
  backgroundOpacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
  setAttribute(Qt::WA_OpaquePaintEvent, backgroundOpacity_ >= 1.0);
  damageAll();
}

// Cells keep libvterm's default-colour flags and are resolved against the current colours when
// drawn; the values given to libvterm only fill the blank cells it creates.
void TerminalEngineView::applyDefaultColors() { engine_->setDefaultColors(foreground_, background_); }

// --- grid, scrolling and damage ---

// A side narrower than the engine's smallest grid is a view squeezed or collapsed by its layout,
// not a size to show text at: that side of the grid stays as it is.
void TerminalEngineView::updateGrid() {
  // A width of 805 with cells of 8 gives 100 columns; the 5 pixels left over are painted as
  // background.
  const int columns = static_cast<int>(width() / cellWidth_);
  const int rows = static_cast<int>(height() / cellHeight_);
  engine_->resize(rows >= 1 ? rows : engine_->rows(),
                  columns >= TerminalEngine::minimumColumns ? columns : engine_->columns());
}

void TerminalEngineView::scheduleGridFit() {
  // However many resizes arrive before the event loop runs again, they lead to one fit.
  if (gridFitPending_) return;
  gridFitPending_ = true;
  QMetaObject::invokeMethod(this, &TerminalEngineView::settleGrid, Qt::QueuedConnection);
}

// The engine reflows its lines at every new width, and the host redraws for it: only the size the
// layout settles on counts. Layout passes still waiting place the view first.
void TerminalEngineView::settleGrid() {
  // Cleared first, so that a resize caused by the layout passes below can queue another fit.
  gridFitPending_ = false;
  if (!isVisible()) return;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Delivering the layout requests may have hidden the view, so its visibility is checked a second
  // time.
  if (!isVisible()) return;
  const int columns = engine_->columns();
  const int rows = engine_->rows();
  updateGrid();
  if (columns != engine_->columns() || rows != engine_->rows()) damageAll();
}

void TerminalEngineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scheduleGridFit();
  // The damage covers the new size at once, while the grid follows later in settleGrid.
  damageAll();
}

void TerminalEngineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  scheduleGridFit();
}

void TerminalEngineView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  releasePaintBuffers();
}

// Shown again, the view is painted whole, so nothing is known of what its rows showed.
void TerminalEngineView::releasePaintBuffers() {
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity.
  const auto release = [](auto& buffer) { std::remove_reference_t<decltype(buffer)>().swap(buffer); };
  release(paintChars_);
  release(paintRuns_);
  release(paintExtra_);
  glyphTiles_.clear();
  release(paintedRows_);
  paintedDevice_ = nullptr;
  release(rowKeyScratch_);
}

std::size_t TerminalEngineView::paintBufferBytes() const {
  std::size_t rows = 0;
  // Capacities are counted and not sizes, since they are what the vectors hold in memory.
  for (const auto& row : paintedRows_) rows += row.capacity() * sizeof(std::uint32_t);
  return paintChars_.capacity() * sizeof(std::uint32_t) + paintRuns_.capacity() * sizeof(VTermScreenRowRun) +
         paintExtra_.capacity() * sizeof(std::uint32_t) + glyphTiles_.bytes() + rows +
         paintedRows_.capacity() * sizeof(paintedRows_[0]) + rowKeyScratch_.capacity() * sizeof(std::uint32_t);
}

// Turns a range of cells with exclusive ends into pixels, rounding outwards. With cells of 8 by
// 16, row 2 and columns 1 to 4 give x 8, y 32, width 24 and height 16. A range that reaches the
// last column or row goes on to the widget's edge, so the strip beyond the grid is repainted with
// it.
QRect TerminalEngineView::rowsRect(int top, int bottom, int startColumn, int endColumn) const {
  const int x0 = static_cast<int>(std::floor(startColumn * cellWidth_));
  const int x1 =
      endColumn >= engine_->columns() ? width() : static_cast<int>(std::ceil(endColumn * cellWidth_));
  const int y0 = static_cast<int>(std::floor(top * cellHeight_));
  const int y1 = bottom >= engine_->rows() ? height() : static_cast<int>(std::ceil(bottom * cellHeight_));
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

void TerminalEngineView::damageScreenRows(int startRow, int endRow, int startColumn, int endColumn) {
  // Scrolling back moves the screen down in the view: with an offset of 5, screen row 0 shows at
  // view row 5. Rows pushed past the bottom are cut off.
  const int top = std::max(0, startRow + engine_->scrollOffset());
  const int bottom = std::min(engine_->rows(), endRow + engine_->scrollOffset());
  if (top >= bottom || startColumn >= endColumn) return;
  dirty_ += rowsRect(top, bottom, startColumn, endColumn);
  scheduleRepaint();
}

// Notes which columns of a row changed but adds nothing to dirty_ yet, because the row may look
// the same again by the time of the paint. settleContentDamage makes that decision.
void TerminalEngineView::contentDamaged(int startRow, int endRow, int startColumn, int endColumn) {
  const int top = std::max(0, startRow + engine_->scrollOffset());
  const int bottom = std::min(engine_->rows(), endRow + engine_->scrollOffset());
  if (top >= bottom || startColumn >= endColumn) return;
  // Spans are kept by view row, so a new number of rows starts them afresh.
  if (static_cast<int>(contentDamage_.size()) != engine_->rows()) contentDamage_.assign(engine_->rows(), {});
  for (int row = top; row < bottom; ++row) {
    ChangedColumns& changed = contentDamage_[row];
    // An empty span marks an unchanged row. Later changes widen the span: columns 2 to 5 and then
    // 10 to 12 become 2 to 12.
    if (changed.begin >= changed.end) {
      changed = {startColumn, endColumn};
    } else {
      changed = {std::min(changed.begin, startColumn), std::max(changed.end, endColumn)};
    }
  }
  contentDamaged_ = true;
  scheduleRepaint();
}

// Writes what decides a row's look into one list of numbers, so that two states compare with ==.
// Colours are stored resolved, which makes a changed default show as well. Cursor and composed
// text are left out; their changes go straight into dirty_.
void TerminalEngineView::rowKey(int row, const VTermScreenRow& cells, std::vector<std::uint32_t>& out) const {
  out.assign(cells.chars, cells.chars + cells.cols);
  for (int r = 0; r < cells.nruns; ++r) {
    const VTermScreenRowRun& run = cells.runs[r];
    const CellStyle style = styleOf(run.attrs, run.fg, run.bg, false);
    // The flags share one number, with the underline style from bit 4 up: bold with underline
    // style 1 over a set background gives 2 + 16 = 18.
    out.insert(out.end(), {static_cast<std::uint32_t>(run.start_col), static_cast<std::uint32_t>(run.width),
                           style.fg, style.bg,
                           static_cast<std::uint32_t>(style.defaultBg | style.bold << 1 | style.italic << 2 |
                                                      style.strike << 3 | style.underline << 4)});
  }
  out.insert(out.end(), cells.extra, cells.extra + cells.nextra);
  const auto [selectedFrom, selectedTo] = engine_->selectedColumns(engine_->firstVisibleLine() + row);
  // The lengths of the variable parts go in too, so rows whose numbers are divided differently
  // between runs and combining marks do not compare equal.
  out.insert(out.end(), {static_cast<std::uint32_t>(cells.nruns), static_cast<std::uint32_t>(cells.nextra),
                         static_cast<std::uint32_t>(selectedFrom), static_cast<std::uint32_t>(selectedTo)});
}

void TerminalEngineView::settleContentDamage() {
  if (!contentDamaged_) return;
  contentDamaged_ = false;
  const std::int64_t first = engine_->firstVisibleLine();
  const std::size_t columns = static_cast<std::size_t>(engine_->columns());
  // These are paintEvent's buffers, borrowed for one row at a time and grown but never shrunk
  // here. A later paint fetches its rows anew, so overwriting them does no harm.
  paintChars_.resize(std::max(paintChars_.size(), columns));
  paintRuns_.resize(std::max(paintRuns_.size(), columns));
  paintExtra_.resize(std::max(paintExtra_.size(), columns * (VTERM_MAX_CHARS_PER_CELL + 1)));
  for (int row = 0; row < static_cast<int>(contentDamage_.size()) && row < engine_->rows(); ++row) {
    ChangedColumns& changed = contentDamage_[row];
    if (changed.begin >= changed.end) continue;
    bool same = false;
    // A row without a stored key was not painted whole or has since changed in part, so it is
    // repainted without a comparison.
    if (row < static_cast<int>(paintedRows_.size()) && !paintedRows_[row].empty()) {
      VTermScreenRow cells;
      engine_->lineRow(first + row, paintChars_.data(), paintRuns_.data(), paintExtra_.data(), cells);
      rowKey(row, cells, rowKeyScratch_);
      same = rowKeyScratch_ == paintedRows_[row];
    }
    if (!same) dirty_ += rowsRect(row, row + 1, changed.begin, changed.end);
    changed = {};
  }
}

// Counts each noted change without comparing rows, so the result may be larger than what
// askForUpdate ends up painting.
QRegion TerminalEngineView::pendingRepaintRegion() const {
  QRegion pending = dirty_;
  for (int row = 0; contentDamaged_ && row < static_cast<int>(contentDamage_.size()) && row < engine_->rows();
       ++row) {
    const ChangedColumns& changed = contentDamage_[row];
    if (changed.begin < changed.end) pending += rowsRect(row, row + 1, changed.begin, changed.end);
  }
  return pending;
}

void TerminalEngineView::damageAll() {
  dirty_ = QRegion(rect());
  // The whole view is dirty now, which covers the noted changes. Without their keys, rows cannot
  // be taken for unchanged later on.
  contentDamage_.clear();
  contentDamaged_ = false;
  paintedRows_.clear();
  scheduleRepaint();
}

void TerminalEngineView::damageCursor() { damageCursorAt(engine_->cursor()); }

void TerminalEngineView::damageCursorAt(VTermPos position) {
  // A wide character under the cursor spans two cells.
  damageScreenRows(position.row, position.row + 1, position.col,
                   std::min(engine_->columns(), position.col + 2));
}

void TerminalEngineView::scheduleRepaint() {
  // Emitted for damage at once, even when the paint itself has to wait.
  emit screenChanged();
  if (repaintTimer_.isActive()) return;
  // Damage before the paint already asked for joins it.
  if (updateAsked_) {
    settleContentDamage();
    if (!dirty_.isEmpty()) update(dirty_);
    return;
  }
  // A terminal without the keyboard focus paints at a lower rate while its output floods.
  const qint64 fastest = hasFocus() ? kFrameMilliseconds : kUnfocusedFrameMilliseconds;
  // A last paint of 500 microseconds gives 500 * 64 / 1000 = 32 ms. One of 200 gives 12, raised to
  // 16 with the focus, and one of 2000 gives 128, cut to 50.
  const qint64 frame =
      std::clamp<qint64>(lastPaintMicroseconds_ * kPaintShare / 1000, fastest, kSlowestFrameMilliseconds);
  // Counted from the last update asked for, not from its paint: damage between the two waits
  // for the next frame instead of asking for a second paint right after the first.
  const qint64 since = sinceLastUpdate_.isValid() ? sinceLastUpdate_.elapsed() : frame;
  // Before the first update the elapsed time is taken as a full frame, so the first damage is
  // asked for without a wait.
  if (since >= frame) {
    askForUpdate();
    return;
  }
  // Just the rest of the frame is waited for. Damage arriving until then gathers and goes out with
  // the same update.
  repaintTimer_.start(static_cast<int>(frame - since));
}

namespace {

// A short run of pixels, copied inline rather than by a call for each.
inline void copyPixels(std::uint32_t* out, const std::uint32_t* in, int count) {
  // A width of 10 goes as two blocks of four and then two single pixels.
  for (; count >= 4; count -= 4, out += 4, in += 4) std::memcpy(out, in, 4 * sizeof(std::uint32_t));
  for (; count > 0; --count) *out++ = *in++;
}

// What the terminals of the process without the focus have been given of painting (main thread only).
struct UnfocusedPaintShare {
  struct Asked {
    // QPointer becomes null when the view is destroyed, so an entry may outlive its view.
    QPointer<TerminalEngineView> view;
    qint64 at;
    qint64 cost;
  };
  struct WindowPaint {
    QPointer<QWidget> window;
    qint64 at;
  };

  qint64 now() {
    // One clock serves all views, which makes their times comparable.
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
  }
  // Only a paint after a view asked tells anything, so nothing is kept while none waits.
  void windowPainted(QWidget* window) {
    if (unpainted.empty()) return;
    const qint64 at = now();
    std::erase_if(windowPaints, [](const WindowPaint& paint) { return !paint.window; });
    for (WindowPaint& paint : windowPaints) {
      if (paint.window == window) {
        paint.at = at;
        return;
      }
    }
    // A window gets a single entry whose time is renewed by later paints, and entries of destroyed
    // windows are dropped above, so the list stays short.
    windowPaints.push_back({window, at});
  }
  bool windowPaintedAfter(const QWidget* window, qint64 at) const {
    // The paint has to be strictly later: one in the same millisecond as the request may have come
    // before it.
    return std::any_of(windowPaints.begin(), windowPaints.end(),
                       [&](const WindowPaint& paint) { return paint.window == window && paint.at > at; });
  }

  QElapsedTimer clock;
  // The number of the current slot. The -1 matches no real slot, so the first request starts a new
  // one.
  qint64 slot = -1;
  qint64 givenInSlot = 0;
  int askedInSlot = 0;
  std::vector<Asked> unpainted;
  std::vector<WindowPaint> windowPaints;
};

UnfocusedPaintShare& unfocusedPaintShare() {
  static UnfocusedPaintShare share;
  return share;
}

}  // namespace

// Terminals without the focus share their paints out by what their last paint cost: in one short
// slot of time a few of them are given a few milliseconds of painting, and the ones still waiting for
// their paint are as many and hold as much at most, so that many flooding panes never paint in the same
// repaint of their window, however late it comes. The first to ask in a slot is not held to the slot's
// share, nor the first to wait to the waiting ones'. A view that asked and has not painted by the time
// its window repainted (hidden or not shown since) no longer counts, nor one that asked long ago.
bool TerminalEngineView::takeUnfocusedPaintSlot(qint64& wait) {
  UnfocusedPaintShare& share = unfocusedPaintShare();
  const qint64 now = share.now();
  // At 1003 ms the slot is 1003 / 8 = 125. Entering a new slot resets what was given, while the
  // list of waiting views carries over.
  if (now / kUnfocusedPaintWindowMilliseconds != share.slot) {
    share.slot = now / kUnfocusedPaintWindowMilliseconds;
    share.givenInSlot = 0;
    share.askedInSlot = 0;
  }
  std::erase_if(share.unpainted, [&](const UnfocusedPaintShare::Asked& asked) {
    // The null test has to stand first, as the later tests use the view. Dropping this view's own
    // old entry keeps it from being counted twice.
    if (!asked.view || !asked.view->updateAsked_ || asked.view == this || !asked.view->isVisible())
      return true;
    const QWidget* window = asked.view->window();
    const QWindow* handle = window->windowHandle();
    return (handle && !handle->isExposed()) || share.windowPaintedAfter(window, asked.at) ||
           now - asked.at >= kUnfocusedPaintWaitLimitMilliseconds;
  });
  qint64 waiting = 0;
  for (const auto& asked : share.unpainted) waiting += asked.cost;
  // At least 1, so that a view that has not painted yet still counts for something.
  const qint64 cost = std::max<qint64>(lastPaintMicroseconds_, 1);
  // With costs of 1000, 1500 and 800 microseconds the first two views add up to 2500 and pass. The
  // third would make it 3300 and has to wait, although fewer than four have asked.
  const bool fits =
      share.askedInSlot < kUnfocusedPaintsPerWindow &&
      (share.askedInSlot == 0 || share.givenInSlot + cost <= kUnfocusedPaintMicrosecondsPerWindow) &&
      static_cast<int>(share.unpainted.size()) < kUnfocusedPaintsPerWindow &&
      (share.unpainted.empty() || waiting + cost <= kUnfocusedPaintMicrosecondsPerWindow);
  if (fits) {
    ++share.askedInSlot;
    share.givenInSlot += cost;
    share.unpainted.push_back({this, now, cost});
    return true;
  }
  // The time to the start of the next slot, from 1 to 8 ms and never 0: at 1003 ms it is 126 * 8 -
  // 1003 = 5.
  wait = (share.slot + 1) * kUnfocusedPaintWindowMilliseconds - now;
  return false;
}

// Compares the changed rows first, so output that leaves the screen looking the same ends here
// without a paint.
void TerminalEngineView::askForUpdate() {
  settleContentDamage();
  if (dirty_.isEmpty()) return;
  qint64 wait = 0;
  // A view with the focus takes no slot, and neither does a hidden one. When refused, the timer
  // calls this again and the damage stays in dirty_ until then.
  if (!hasFocus() && isVisible() && !takeUnfocusedPaintSlot(wait)) {
    repaintTimer_.start(static_cast<int>(wait));
    return;
  }
  sinceLastUpdate_.start();
  // From here until paintEvent clears this flag, new damage joins the same update instead of
  // starting a timer.
  updateAsked_ = true;
  update(dirty_);
}

void TerminalEngineView::restartBlink() {
  // Beginning with the cursor shown keeps it visible when the focus changes or blinking stops in
  // its dark half.
  blinkOn_ = true;
  if (engine_->isCursorBlinking() && hasFocus()) {
    blinkTimer_.start();
  } else {
    blinkTimer_.stop();
  }
  damageCursor();
}

void TerminalEngineView::cursorMoved(VTermPos from, VTermPos to) {
  // A moving cursor is shown at its new place even in the dark half of the blink. The cell it left
  // is repainted too, or the old cursor would stay there.
  blinkOn_ = true;
  damageCursorAt(from);
  damageCursorAt(to);
}

// Without tracking, Qt reports moves just while a button is held. The mode for all motion needs
// the others too.
void TerminalEngineView::mouseModeChanged(int mode) { setMouseTracking(mode == VTERM_PROP_MOUSE_MOVE); }

void TerminalEngineView::selectionMade() {
  // Platforms with a separate selection clipboard get the text as soon as it is selected;
  // elsewhere copy() is needed.
  if (QApplication::clipboard()->supportsSelection()) {
    QApplication::clipboard()->setText(engine_->selectedText(), QClipboard::Selection);
  }
}

// Empty when the cursor is hidden or scrolled out below: in 24 rows, a cursor on row 20 with an
// offset of 5 would be on row 25.
QRect TerminalEngineView::caretFrame() const {
  const int row = engine_->cursor().row + engine_->scrollOffset();
  if (!engine_->isCursorVisible() || row >= engine_->rows()) return QRect();
  return QRect(static_cast<int>(engine_->cursor().col * cellWidth_), static_cast<int>(row * cellHeight_),
               static_cast<int>(cellWidth_), static_cast<int>(cellHeight_));
}

// --- colours ---

TerminalEngineView::CellStyle TerminalEngineView::styleOf(const VTermScreenCell& cell, bool selected) const {
  return styleOf(cell.attrs, cell.fg, cell.bg, selected);
}

TerminalEngineView::CellStyle TerminalEngineView::styleOf(const VTermScreenCellAttrs& attrs,
                                                          const VTermColor& fg, const VTermColor& bg,
                                                          bool selected) const {
  // Reversing the screen exchanges the two defaults and leaves cells with colours of their own as
  // they are.
  const QRgb defaultFg = engine_->isReverseScreen() ? background_ : foreground_;
  const QRgb defaultBg = engine_->isReverseScreen() ? foreground_ : background_;
  auto resolve = [&](const VTermColor& color, QRgb fallback, bool isDefault) {
    if (isDefault) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&color)) return palette_[color.indexed.idx];
    return qRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
  };
  CellStyle style{resolve(fg, defaultFg, VTERM_COLOR_IS_DEFAULT_FG(&fg)),
                  resolve(bg, defaultBg, VTERM_COLOR_IS_DEFAULT_BG(&bg)),
                  VTERM_COLOR_IS_DEFAULT_BG(&bg) && !engine_->isReverseScreen(),
                  static_cast<bool>(attrs.bold),
                  static_cast<bool>(attrs.italic),
                  static_cast<int>(attrs.underline),
                  static_cast<bool>(attrs.strike)};
  // The background is now the former text colour, so it can no longer count as the view's
  // translucent default.
  if (attrs.reverse) {
    std::swap(style.fg, style.bg);
    style.defaultBg = false;
  }
  // Comes after reverse, so that selected cells share one background whatever their attributes.
  if (selected) {
    style.bg = selection_;
    style.defaultBg = false;
  }
  // Has to be last: the text takes the final background, so concealed text stays hidden when
  // selected.
  if (attrs.conceal) style.fg = style.bg;
  return style;
}

QColor TerminalEngineView::cellForeground(int row, int column) const {
  return QColor::fromRgb(styleOf(screenCell(row, column), false).fg);
}

QColor TerminalEngineView::cellBackground(int row, int column) const {
  return QColor::fromRgb(styleOf(screenCell(row, column), false).bg);
}

// --- painting ---

void TerminalEngineView::paintEvent(QPaintEvent* event) {
  QElapsedTimer cost;
  cost.start();
  // Cleared before drawing, so that damage arriving from now on asks for another update.
  updateAsked_ = false;
  // Just the region painted now is settled. Damage outside it stays for a later update.
  dirty_ -= event->region();
  QPainter painter(this);
  const TerminalEngine& engine = *engine_;
  // Exchanged on a reversed screen in the same way as in styleOf. The opacity applies to this
  // default background alone.
  QColor defaultBackground = QColor::fromRgb(engine.isReverseScreen() ? foreground_ : background_);
  defaultBackground.setAlphaF(static_cast<float>(backgroundOpacity_));

  const int columns = engine.columns();
  const int rows = engine.rows();
  const int scrollOffset = engine.scrollOffset();
  const VTermPos cursor = engine.cursor();
  const std::int64_t first = engine.firstVisibleLine();
  const bool drawCursor = engine.isCursorVisible() && cursor.row + scrollOffset < rows;
  const int cursorRow = cursor.row + scrollOffset;
  const bool focused = hasFocus();
  // Each visible row is fetched once in run form, whatever number of areas cross it.
  const std::size_t gridCells = static_cast<std::size_t>(rows) * columns;
  // Sized for the whole grid before a row is fetched. The rows hold pointers into these buffers,
  // so resizing them during the paint would leave those pointers dangling.
  paintChars_.resize(gridCells);
  paintRuns_.resize(gridCells);
  paintExtra_.resize(gridCells * (VTERM_MAX_CHARS_PER_CELL + 1));
  std::vector<VTermScreenRow> fetchedRows(rows);
  std::vector<bool> fetched(rows, false);
  auto rowAt = [&](int row) -> const VTermScreenRow& {
    if (!fetched[row]) {
      // Each row has a part of its own in the buffers: row 2 of 80 columns begins at 160.
      const std::size_t at = static_cast<std::size_t>(row) * columns;
      engine.lineRow(first + row, paintChars_.data() + at, paintRuns_.data() + at,
                     paintExtra_.data() + at * (VTERM_MAX_CHARS_PER_CELL + 1), fetchedRows[row]);
      fetched[row] = true;
    }
    return fetchedRows[row];
  };
  std::vector<CellStyle> styles(columns + 1);
  std::vector<std::uint8_t> widths(columns + 1);
  // The tile copied in for each column of a row, or null where it is drawn.
  std::vector<const std::uint32_t*> rowTiles(columns + 1);
  const int cellW = static_cast<int>(cellWidth_);
  const int cellH = static_cast<int>(cellHeight_);
  const QRgb defaultTileBackground = defaultBackground.rgba();
  // Plain cells are copied in as tiles where the painter draws one to one into an image.
  QImage* target = nullptr;
  QPoint offset;
  QRegion systemClip;
  // Tiles are copied straight into the image's memory, so the paint has to go to an image and the
  // default background has to be opaque.
  if (QPaintEngine* engine = painter.paintEngine(); engine && engine->paintDevice() &&
                                                    engine->paintDevice()->devType() == QInternal::Image &&
                                                    defaultBackground.alpha() == 255) {
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QTransform transform = painter.deviceTransform();
    // A raw copy can follow a shift by whole pixels but no scaling, rotation or fraction, and it
    // needs 32-bit pixels in one of these two layouts.
    if (transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx()) &&
        transform.dy() == std::floor(transform.dy()) && image->devicePixelRatio() == 1 &&
        (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)) {
      target = image;
      offset = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
      // The painter keeps to this clip by itself, but copied pixels do not, which is why each area
      // is checked against it below.
      systemClip = engine->systemClip();
      glyphTiles_.setCell(QSize(cellW, cellH), ascent_, image->format());
      // Trimming frees the memory behind the tile pointers, so it happens before the first one is
      // taken and not again during the paint.
      glyphTiles_.trim();
    }
  }

  for (const QRect& area : event->region()) {
    painter.save();
    painter.setClipRect(area);
    // Replaces pixels instead of blending, so a translucent background does not build up over what
    // was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const int rowBegin = std::max(0, static_cast<int>(area.top() / cellHeight_));
    // The bottom of a QRect is inclusive. A bottom of 31 with cells of 16 gives 1 + 1 = 2, so rows
    // 0 and 1 are drawn.
    const int rowEnd = std::min(rows, static_cast<int>(area.bottom() / cellHeight_) + 1);
    int columnBegin = std::max(0, static_cast<int>(area.left() / cellWidth_));
    const int columnEnd = std::min(columns, static_cast<int>(area.right() / cellWidth_) + 1);
    const QRect deviceArea = area.translated(offset);
    const bool tiles = target && target->rect().contains(deviceArea) &&
                       (systemClip.isEmpty() || (QRegion(deviceArea) - systemClip).isEmpty());
    // Rows wholly inside the area take their background with their tiles, every pixel written once.
    const int wholeBegin = tiles ? std::max(rowBegin, (area.top() + cellH - 1) / cellH) : 0;
    // Both ends round inwards. An area from y 10 to 50 with cells of 16 starts at 25 / 16 = 1 and
    // ends at 51 / 16 = 3, so rows 1 and 2 are whole.
    const int wholeEnd = tiles ? std::min(rowEnd, (area.bottom() + 1) / cellH) : 0;
    if (wholeBegin < wholeEnd) {
      const QRect whole(area.left(), wholeBegin * cellH, area.width(), (wholeEnd - wholeBegin) * cellH);
      // What lies around the whole rows is filled here; their own background is left to the row
      // loop.
      for (const QRect& rest : QRegion(area) - whole) painter.fillRect(rest, defaultBackground);
    } else {
      painter.fillRect(area, defaultBackground);
    }
    for (int row = rowBegin; row < rowEnd; ++row) {
      const std::int64_t line = first + row;
      const qreal y = row * cellHeight_;
      int begin = columnBegin;
      const VTermScreenRow& cells = rowAt(row);
      const std::uint32_t* chars = cells.chars;
      // Redraw the whole of a wide character whose right half is in the area.
      if (begin > 0 && begin < columns && chars[begin] == TerminalEngine::wideContinuation) --begin;
      // Styles run by run, the selected columns of a run apart.
      const auto [selectedFrom, selectedTo] = engine.selectedColumns(line);
      for (int r = 0; r < cells.nruns; ++r) {
        const VTermScreenRowRun& run = cells.runs[r];
        const int from = std::max(begin, run.start_col);
        // A run lasts until the next one starts, and the last one to the end of the row. Both ends
        // are cut to the columns being drawn.
        const int to = std::min(columnEnd, r + 1 < cells.nruns ? cells.runs[r + 1].start_col : columns);
        if (from >= to) continue;
        std::fill(widths.begin() + from, widths.begin() + to, static_cast<std::uint8_t>(run.width));
        const CellStyle plain = styleOf(run.attrs, run.fg, run.bg, false);
        std::fill(styles.begin() + from, styles.begin() + to, plain);
        const int selectedBegin = std::max(from, selectedFrom);
        const int selectedEnd = std::min(to, selectedTo);
        if (selectedBegin < selectedEnd) {
          std::fill(styles.begin() + selectedBegin, styles.begin() + selectedEnd,
                    styleOf(run.attrs, run.fg, run.bg, true));
        }
      }
      if (drawCursor && row == cursorRow && cursor.col >= begin && cursor.col < columnEnd && focused &&
          blinkOn_ && engine.cursorShape() == CursorShape::block) {
        // The focused block cursor is made by recolouring its cell. This has to come before tiles
        // and backgrounds are chosen, so that both take the new colours.
        styles[cursor.col].fg = background_;
        styles[cursor.col].bg = caret_;
        styles[cursor.col].defaultBg = false;
      }
      // The combining code points of a cell, after its first one.
      auto combining = [&](int column) -> std::pair<const std::uint32_t*, std::uint32_t> {
        // The list holds a column, a count and then that many code points, so an entry with two
        // marks is passed over in a step of 4.
        for (int at = 0; at < cells.nextra; at += 2 + static_cast<int>(cells.extra[at + 1])) {
          if (cells.extra[at] == static_cast<std::uint32_t>(column))
            return {cells.extra + at + 2, cells.extra[at + 1]};
        }
        return {nullptr, 0};
      };
      // Plain characters wholly inside the area are copied in drawn over their background.
      std::fill(rowTiles.begin(), rowTiles.end(), nullptr);
      const bool wholeRow = row >= wholeBegin && row < wholeEnd;
      if (wholeRow) {
        for (int column = begin; column < columnEnd; ++column) {
          // An empty cell is treated as a space, so it can take its background from a tile as
          // well.
          const std::uint32_t c = chars[column] == 0 ? ' ' : chars[column];
          if (c < GlyphTiles::first || c > GlyphTiles::last || widths[column] != 1) continue;
          const int left = column * cellW;
          // Cells cut by the area's edge are left to the painter, because the copy does not obey
          // its clip.
          if (left < area.left() || left + cellW - 1 > area.right()) continue;
          if (cells.nextra > 0 && combining(column).second > 0) continue;
          const CellStyle& style = styles[column];
          const QRgb bg = style.defaultBg ? defaultTileBackground : (0xff000000u | style.bg);
          const int fontIndex = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
          // May still be null, for example where the font lacks the character. The cell then goes
          // the painter's way below.
          rowTiles[column] = glyphTiles_.tile(rawFonts_, fontIndex, static_cast<char16_t>(c), style.fg, bg);
        }
        // Line by line of pixels, so that the image is written in order.
        const qsizetype stride = target->bytesPerLine();
        // bits() would first detach an image that shares its pixels, so the address is taken from
        // constBits() instead.
        uchar* pixels = const_cast<uchar*>(target->constBits()) + (row * cellH + offset.y()) * stride +
                        offset.x() * static_cast<qsizetype>(sizeof(std::uint32_t));
        for (int pixelRow = 0; pixelRow < cellH; ++pixelRow, pixels += stride) {
          auto* out = reinterpret_cast<std::uint32_t*>(pixels);
          const std::size_t from = static_cast<std::size_t>(pixelRow) * cellW;
          for (int column = begin; column < columnEnd; ++column) {
            if (!rowTiles[column]) continue;
            copyPixels(out + column * cellW, rowTiles[column] + from, cellW);
          }
        }
        const int top = row * cellH;
        // Past the last column.
        if (columnEnd == columns && columns * cellW <= area.right()) {
          painter.fillRect(QRect(columns * cellW, top, area.right() + 1 - columns * cellW, cellH),
                           defaultBackground);
        }
      }
      // Backgrounds in runs of one colour; a whole row's default one too, around its tiles.
      for (int column = begin; column < columnEnd;) {
        int end = column + 1;
        // Columns with and without a tile do not share a run, since just the latter need a fill.
        while (end < columnEnd && !rowTiles[end] == !rowTiles[column] &&
               styles[end].bg == styles[column].bg && styles[end].defaultBg == styles[column].defaultBg) {
          ++end;
        }
        // In rows that are not whole, the default background was already filled with the area. In
        // whole rows nothing has filled it yet, so it is drawn here.
        if (!rowTiles[column] && (!styles[column].defaultBg || wholeRow)) {
          painter.fillRect(QRectF(column * cellWidth_, y, (end - column) * cellWidth_, cellHeight_),
                           styles[column].defaultBg ? defaultBackground : QColor::fromRgb(styles[column].bg));
        }
        column = end;
      }
      // The soft edges of glyphs have to blend with the background just painted.
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      // Text: runs of one style drawn as positioned glyphs; characters the font lacks, wide and
      // combined characters are drawn one by one so that Qt's font fallback places them.
      QVector<quint32> glyphs;
      QVector<QPointF> positions;
      QString runText;
      std::vector<int> runColumns;
      auto flush = [&](const CellStyle& style) {
        if (runText.isEmpty()) return;
        const int fontIndex = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
        const QRawFont& raw = rawFonts_[fontIndex];
        glyphs.resize(runText.size());
        int count = static_cast<int>(runText.size());
        // The run holds single UTF-16 units that are no pairs, so glyph i belongs to character i
        // and to runColumns[i].
        raw.glyphIndexesForChars(runText.constData(), count, glyphs.data(), &count);
        positions.clear();
        QVector<quint32> found;
        painter.setPen(QColor::fromRgb(style.fg));
        for (int i = 0; i < count; ++i) {
          // Each glyph is placed by its column and not by the width of those before it, so
          // rounding cannot add up along a row.
          const QPointF at(runColumns[i] * cellWidth_, y + ascent_);
          // Glyph 0 stands for a character the font lacks. drawText finds another font for it,
          // while the rest of the run is still drawn together.
          if (glyphs[i] != 0) {
            found.push_back(glyphs[i]);
            positions.push_back(at);
          } else {
            painter.setFont(fontIndex == 0   ? regularFont_
                            : fontIndex == 1 ? boldFont_
                            : fontIndex == 2 ? italicFont_
                                             : boldItalicFont_);
            painter.drawText(at, runText.mid(i, 1));
          }
        }
        if (!found.isEmpty()) {
          QGlyphRun run;
          run.setRawFont(raw);
          run.setGlyphIndexes(found);
          run.setPositions(positions);
          painter.drawGlyphRun(QPointF(0, 0), run);
        }
        runText.clear();
        runColumns.clear();
      };
      for (int column = begin; column < columnEnd; ++column) {
        const std::uint32_t c = chars[column];
        // Blanks have just a background, the second half of a wide character is drawn with the
        // first, and tiles already hold their text.
        if (c == 0 || c == ' ' || c == TerminalEngine::wideContinuation || rowTiles[column]) continue;
        const auto [marks, markCount] =
            cells.nextra > 0 ? combining(column) : std::pair<const std::uint32_t*, std::uint32_t>{};
        const bool simple = c < 0x10000 && widths[column] == 1 && markCount == 0;
        // Text collected so far is drawn before a change of style or a character that needs
        // drawing by itself. Skipped blanks do not end a run, as the positions come from the
        // columns.
        if (!runText.isEmpty() && (!simple || !(styles[column] == styles[runColumns.front()]))) {
          flush(styles[runColumns.front()]);
        }
        if (simple) {
          runText += QChar(static_cast<char16_t>(c));
          runColumns.push_back(column);
          continue;
        }
        const CellStyle& style = styles[column];
        painter.setPen(QColor::fromRgb(style.fg));
        painter.setFont(style.bold ? (style.italic ? boldItalicFont_ : boldFont_)
                                   : (style.italic ? italicFont_ : regularFont_));
        QString text;
        const char32_t first = c;
        text += QString::fromUcs4(&first, 1);
        for (std::uint32_t i = 0; i < markCount; ++i) {
          const char32_t code = marks[i];
          text += QString::fromUcs4(&code, 1);
        }
        painter.drawText(QPointF(column * cellWidth_, y + ascent_), text);
      }
      // The last run of a row has no following character to flush it.
      if (!runText.isEmpty()) flush(styles[runColumns.front()]);
      // Underline and strike-through.
      for (int column = begin; column < columnEnd; ++column) {
        const CellStyle& style = styles[column];
        if (style.underline == 0 && !style.strike) continue;
        const qreal x0 = column * cellWidth_;
        const qreal x1 = x0 + cellWidth_ * std::max(1, static_cast<int>(widths[column]));
        painter.setPen(QPen(QColor::fromRgb(style.fg), 1));
        const qreal base = y + ascent_ + 1.5;
        if (style.underline == VTERM_UNDERLINE_CURLY) {
          QPainterPath wave(QPointF(x0, base));
          // The direction follows from the absolute x, so the wave keeps its rhythm from cell to
          // cell: x = 8 goes down by one and x = 10 goes up.
          for (qreal x = x0; x < x1; x += 2)
            wave.lineTo(x + 1, base + ((static_cast<int>(x) / 2) % 2 ? -1 : 1));
          painter.drawPath(wave);
        } else if (style.underline != 0) {
          painter.drawLine(QPointF(x0, base), QPointF(x1, base));
          if (style.underline == VTERM_UNDERLINE_DOUBLE)
            painter.drawLine(QPointF(x0, base + 2), QPointF(x1, base + 2));
        }
        if (style.strike) {
          const qreal middle = y + ascent_ * 0.65;
          painter.drawLine(QPointF(x0, middle), QPointF(x1, middle));
        }
      }
      // The other cursor shapes, and the hollow block of an unfocused view.
      if (drawCursor && row == cursorRow && cursor.col >= begin && cursor.col < columnEnd) {
        const qreal x = cursor.col * cellWidth_;
        const qreal wide = cellWidth_ * std::max(1, static_cast<int>(widths[cursor.col]));
        const QColor color = QColor::fromRgb(caret_);
        // Without the focus the cursor is an outline whatever its shape, and it does not blink.
        if (!focused) {
          painter.setPen(QPen(color, 1));
          painter.setBrush(Qt::NoBrush);
          painter.drawRect(QRectF(x + 0.5, y + 0.5, wide - 1, cellHeight_ - 1));
        } else if (blinkOn_ && engine.cursorShape() == CursorShape::underline) {
          painter.fillRect(QRectF(x, y + cellHeight_ - 2, wide, 2), color);
        } else if (blinkOn_ && engine.cursorShape() == CursorShape::bar) {
          painter.fillRect(QRectF(x, y, 2, cellHeight_), color);
        }
      }
      // Text the input method is still composing, underlined at the cursor.
      if (!preedit_.isEmpty() && row == cursorRow) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QPointF at(cursor.col * cellWidth_, y);
        const qreal advance = QFontMetricsF(regularFont_).horizontalAdvance(preedit_);
        // The composed text covers the cells after the cursor, so their content is painted over
        // first.
        painter.fillRect(QRectF(at.x(), y, advance, cellHeight_), QColor::fromRgb(background_));
        painter.setPen(QColor::fromRgb(foreground_));
        painter.setFont(regularFont_);
        painter.drawText(QPointF(at.x(), y + ascent_), preedit_);
        painter.drawLine(QPointF(at.x(), y + ascent_ + 1.5), QPointF(at.x() + advance, y + ascent_ + 1.5));
      }
      // The painter's state is restored once for each area and not for each row, so the next row's
      // backgrounds need the mode set back here.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    painter.restore();
  }
  // Rows drawn whole into the window's backing store are known to show what they show now; one
  // drawn in part keeps what it was known to show only if that has not changed. A render into an
  // image of its own tells nothing of the window.
  QBackingStore* store = window()->backingStore();
  const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  if (store && device == store->paintDevice()) {
    // A new backing image or another number of rows makes the stored keys worthless, as they
    // describe pixels that are gone.
    if (device != paintedDevice_ || static_cast<int>(paintedRows_.size()) != rows) {
      paintedRows_.assign(rows, {});
      paintedDevice_ = device;
    }
    const QRegion& painted = event->region();
    const bool oneRect = painted.rectCount() == 1;
    for (int row = 0; row < rows; ++row) {
      // Rows not fetched were not painted, so what is known of them still holds.
      if (!fetched[row]) continue;
      rowKey(row, fetchedRows[row], rowKeyScratch_);
      const QRect band = rowsRect(row, row + 1, 0, columns);
      // One rectangle is the common case and is tested without region arithmetic.
      if (oneRect ? painted.boundingRect().contains(band) : (QRegion(band) - painted).isEmpty()) {
        // Swapping hands the key over without a copy, and the row's old memory becomes the next
        // scratch buffer.
        paintedRows_[row].swap(rowKeyScratch_);
      } else if (paintedRows_[row] != rowKeyScratch_) {
        // Part of the row shows the new content and part the old. An empty key marks it as
        // unknown, so the next change to it is painted.
        paintedRows_[row].clear();
      }
    }
  }
  // This cost sets the length of the next frames in scheduleRepaint and what the view counts for
  // in takeUnfocusedPaintSlot.
  lastPaintMicroseconds_ = cost.nsecsElapsed() / 1000;
  // Reported with or without the focus, since a paint of the window shows which of the waiting
  // views were passed over.
  unfocusedPaintShare().windowPainted(window());
}

QImage TerminalEngineView::renderImage() {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels.
  image.fill(Qt::transparent);
  render(&image);
  return image;
}

VTermPos TerminalEngineView::screenCellAt(QPoint position) const {
  // Positions outside the grid go to the nearest edge cell. With cells of 8 by 16 the point (20,
  // 40) is row 2, column 2.
  return {std::clamp(static_cast<int>(position.y() / cellHeight_), 0, engine_->rows() - 1),
          std::clamp(static_cast<int>(position.x() / cellWidth_), 0, engine_->columns() - 1)};
}

TerminalEngineView::BufferPoint TerminalEngineView::bufferPointAt(QPoint position) const {
  const VTermPos cell = screenCellAt(position);
  // The line counts within the buffer and not the view, so an anchor keeps to its text while the
  // view scrolls.
  return {engine_->firstVisibleLine() + cell.row, cell.col};
}

// --- keyboard ---

VTermModifier TerminalEngineView::modifiersOf(Qt::KeyboardModifiers modifiers) const {
  int mod = VTERM_MOD_NONE;
  if (modifiers & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
  if (modifiers & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
  // When Alt does not serve as Meta it is left out here, and the key goes on with the text the
  // layout gives it.
  if (optionAsMeta_ && (modifiers & Qt::AltModifier)) mod |= VTERM_MOD_ALT;
  return static_cast<VTermModifier>(mod);
}

bool TerminalEngineView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // Every key belongs to the programs in the terminal, except Super (the desktop's) and
    // Ctrl+Shift, where the application's menu keys live: unclaimed, those still arrive here.
    auto* key = static_cast<QKeyEvent*>(event);
    const auto modifiers = key->modifiers();
    const bool controlShift = (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
    if (!(modifiers & Qt::MetaModifier) && !controlShift) {
      // Accepting the override makes Qt deliver the key as an ordinary press instead of triggering
      // a shortcut.
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::ContextMenu) {
    auto* menu = static_cast<QContextMenuEvent*>(event);
    // A program that receives the mouse gets the right click for itself. A menu asked for by
    // keyboard still opens.
    if (menu->reason() == QContextMenuEvent::Mouse && reportsMouse(menu->modifiers())) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

// Refusing to move the focus lets Tab and Shift+Tab arrive as key presses.
bool TerminalEngineView::focusNextPrevChild(bool) { return false; }

void TerminalEngineView::keyPressEvent(QKeyEvent* event) {
  const auto modifiers = event->modifiers();
  const int key = event->key();
  const bool super = modifiers & Qt::MetaModifier;
  const bool controlShift = (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
  if (controlShift && key == Qt::Key_C) {
    copy();
    return;
  }
  if ((controlShift && key == Qt::Key_V) || (modifiers == Qt::ShiftModifier && key == Qt::Key_Insert)) {
    paste();
    return;
  }
  // The alternate screen belongs to its program, so there Shift with a page key is sent on like
  // other keys.
  if (modifiers == Qt::ShiftModifier && !engine_->isAlternateScreenActive()) {
    // One row less than the view, so that a line of the last page stays in sight: 24 rows scroll
    // by 23.
    const int page = std::max(1, engine_->rows() - 1);
    switch (key) {
      case Qt::Key_PageUp:
        scrollTo(engine_->scrollOffset() + page);
        return;
      case Qt::Key_PageDown:
        scrollTo(engine_->scrollOffset() - page);
        return;
      default:
        break;
    }
  }
  if (super) {
    // An ignored event goes on to the parent widget.
    event->ignore();
    return;
  }
  if (!sendKey(event)) {
    event->ignore();
    return;
  }
  // A key that was sent brings the view back from the scrollback to the live screen.
  scrollTo(0);
}

// Escape, Tab, Return and Backspace with Control or Shift keep their classic bytes, which every
// shell understands, instead of libvterm's CSI u forms.
std::optional<Bytes> TerminalEngineView::legacyKeyBytes(int key, VTermModifier mod, bool keypad) {
  const bool control = mod & VTERM_MOD_CTRL;
  const bool alt = mod & VTERM_MOD_ALT;
  // Keys without Control or Shift are left to libvterm, including those with Alt alone.
  if (!(mod & (VTERM_MOD_CTRL | VTERM_MOD_SHIFT))) return std::nullopt;
  Bytes out;
  switch (key) {
    case Qt::Key_Escape:
      return TerminalInput::specialKeyBytes(TerminalSpecialKey::escape, false, control, alt);
    case Qt::Key_Tab:
      if (!control) return std::nullopt;
      return TerminalInput::specialKeyBytes(TerminalSpecialKey::tab, false, control, alt);
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Keypad Enter has its own code in vtermKey and is handled there.
      if (keypad) return std::nullopt;
      out.push_back('\r');
      break;
    case Qt::Key_Backspace:
      // Control+Backspace sends 0x08 and Shift+Backspace the plain 0x7F.
      out.push_back(control ? 0x08 : 0x7F);
      break;
    default:
      return std::nullopt;
  }
  // Alt puts an Escape in front, so Control+Alt+Return sends 0x1B 0x0D.
  if (alt) out.insert(out.begin(), 0x1B);
  return out;
}

bool TerminalEngineView::sendKey(QKeyEvent* event) {
  const auto modifiers = event->modifiers();
  const VTermModifier mod = modifiersOf(modifiers);
  const int key = event->key();
  // Qt reports Shift+Tab as a key of its own, so Shift is added again for the program to tell it
  // from Tab.
  if (key == Qt::Key_Backtab) {
    engine_->typeKey(VTERM_KEY_TAB, static_cast<VTermModifier>(mod | VTERM_MOD_SHIFT));
    return true;
  }
  // Has to come before vtermKey, which knows the same keys and would send them in the newer form.
  if (auto legacy = legacyKeyBytes(key, mod, modifiers & Qt::KeypadModifier)) {
    send(*legacy);
    return true;
  }
  if (const VTermKey special = vtermKey(key, modifiers); special != VTERM_KEY_NONE) {
    engine_->typeKey(special, mod);
    return true;
  }
  // Control combinations by key code, so that the layout's shifted characters do not matter.
  if ((modifiers & Qt::ControlModifier) && key >= 0x20 && key <= 0x7E) {
    // Qt's letter codes are the capitals, so Key_C is turned into 'c' before its control byte is
    // looked up.
    const char c = key >= Qt::Key_A && key <= Qt::Key_Z ? static_cast<char>('a' + (key - Qt::Key_A))
                                                        : static_cast<char>(key);
    if (auto byte = TerminalInput::controlByte(std::string_view(&c, 1))) {
      Bytes out;
      if (mod & VTERM_MOD_ALT) out.push_back(0x1B);
      out.push_back(*byte);
      send(out);
      return true;
    }
  }
  const QString text = event->text();
  // Pressing a modifier alone gives no text. The false makes keyPressEvent ignore the event and
  // leave the scroll position as it is.
  if (text.isEmpty()) return false;
  // Shift is already part of the characters, so just Alt is passed on with them.
  const auto alt = static_cast<VTermModifier>(mod & VTERM_MOD_ALT);
  const QList<uint> codes = text.toUcs4();
  engine_->typeCharacters(std::vector<std::uint32_t>(codes.begin(), codes.end()), alt);
  // Text with Alt and control characters are commands to the program and not typed text, so no
  // signal goes out for them.
  if (!alt && std::all_of(codes.begin(), codes.end(), [](uint c) { return QChar::isPrint(c); }))
    emit charactersTyped(text);
  return true;
}

void TerminalEngineView::inputMethodEvent(QInputMethodEvent* event) {
  if (event->preeditString() != preedit_) {
    preedit_ = event->preeditString();
    // The whole cursor row is repainted, because the composed text may have been longer before and
    // its old end has to go.
    damageScreenRows(engine_->cursor().row, engine_->cursor().row + 1, 0, engine_->columns());
  }
  // One event can end the composition and commit its result, so this is tested apart from the
  // change above.
  if (!event->commitString().isEmpty()) {
    sendText(event->commitString().toStdString());
    emit charactersTyped(event->commitString());
    scrollTo(0);
  }
  event->accept();
}

QVariant TerminalEngineView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImCursorRectangle:
      // Lets the input method put its candidate window at the cursor.
      return caretFrame();
    case Qt::ImFont:
      return font_;
    case Qt::ImEnabled:
      return true;
    default:
      return QWidget::inputMethodQuery(query);
  }
}

void TerminalEngineView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  engine_->focusIn();
  // Restarting the blink also repaints the cursor, which changes from an outline to its full
  // shape.
  restartBlink();
}

void TerminalEngineView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  engine_->focusOut();
  restartBlink();
}

// --- mouse ---

bool TerminalEngineView::reportsMouse(Qt::KeyboardModifiers modifiers) const {
  // Shift keeps the mouse for selecting while a program listens to it. A view scrolled back shows
  // other lines than the program's screen, so positions there would mislead it.
  return engine_->mouseMode() != VTERM_PROP_MOUSE_NONE && !(modifiers & Qt::ShiftModifier) &&
         engine_->scrollOffset() == 0;
}

void TerminalEngineView::reportMouse(QMouseEvent* event, bool pressed) {
  const VTermPos cell = screenCellAt(event->position().toPoint());
  const VTermModifier mod = modifiersOf(event->modifiers());
  int button = 0;
  switch (event->button()) {
    case Qt::LeftButton:
      button = 1;
      break;
    case Qt::MiddleButton:
      button = 2;
      break;
    case Qt::RightButton:
      button = 3;
      break;
    default:
      break;
  }
  engine_->mouseButton(cell, button, pressed, mod);
}

void TerminalEngineView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (reportsMouse(event->modifiers())) {
    reportMouse(event, true);
    return;
  }
  // Middle-click pastes the current selection where the platform keeps one; elsewhere the press
  // goes on to the base class.
  if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    pasteFrom(QClipboard::Selection);
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const BufferPoint point = bufferPointAt(event->position().toPoint());
  const bool quick = lastClick_.isValid() && lastClick_.elapsed() < QApplication::doubleClickInterval();
  // Qt has no event for a triple click. A press soon after a double click counts as the third, and
  // any other press starts again at 1.
  clickCount_ = quick && clickCount_ == 2 ? 3 : 1;
  lastClick_.start();
  dragAnchor_ = point;
  dragging_ = true;
  if (clickCount_ == 3) {
    selectionUnit_ = SelectionUnit::line;
    selectLineAt(point);
  } else {
    selectionUnit_ = SelectionUnit::character;
    // A plain click drops the old selection, and a new one begins with the first move of the drag.
    clearSelection();
  }
}

void TerminalEngineView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (reportsMouse(event->modifiers())) {
    // Qt sends this event in place of the second press, so the program gets it as a press.
    reportMouse(event, true);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  clickCount_ = 2;
  lastClick_.start();
  dragging_ = true;
  selectionUnit_ = SelectionUnit::word;
  dragAnchor_ = bufferPointAt(event->position().toPoint());
  selectWordAt(dragAnchor_);
}

void TerminalEngineView::mouseMoveEvent(QMouseEvent* event) {
  if (reportsMouse(event->modifiers())) {
    const VTermPos cell = screenCellAt(event->position().toPoint());
    const VTermModifier mod = modifiersOf(event->modifiers());
    engine_->mouseMove(cell, mod);
    return;
  }
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint position = event->position().toPoint();
  // Moving beyond the top or bottom edge scrolls one line for each move event.
  if (position.y() < 0) scrollTo(engine_->scrollOffset() + 1);
  if (position.y() >= height()) scrollTo(engine_->scrollOffset() - 1);
  // Worked out after the scrolling, so that the point lies on a line now in view.
  const BufferPoint point = bufferPointAt(position);
  switch (selectionUnit_) {
    case SelectionUnit::line:
      select({std::min(point.line, dragAnchor_.line), 0},
             {std::max(point.line, dragAnchor_.line), engine_->columns()});
      break;
    // After a double click the drag also goes on character by character, from the cell that was
    // clicked.
    case SelectionUnit::word:
    case SelectionUnit::character:
      // End columns are exclusive, hence the + 1: an anchor at column 5 and a pointer at column 2
      // select 2 to 6, both cells included.
      if (point < dragAnchor_) {
        select(point, {dragAnchor_.line, dragAnchor_.column + 1});
      } else {
        select(dragAnchor_, {point.line, point.column + 1});
      }
      break;
  }
}

void TerminalEngineView::mouseReleaseEvent(QMouseEvent* event) {
  if (reportsMouse(event->modifiers())) {
    reportMouse(event, false);
    return;
  }
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void TerminalEngineView::wheelEvent(QWheelEvent* event) {
  // Touchpads and smooth wheels send parts of a notch; they add up to whole ones.
  wheelRemainder_ += event->angleDelta().y();
  // A notch is 120. Two events of 80 give no step and then one, with 40 kept for the next.
  // Division and remainder both go towards zero, so the two directions behave alike.
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ %= 120;
  if (steps == 0) {
    // Accepted even without a whole step, so that the parent does not scroll on the parts of a
    // notch.
    event->accept();
    return;
  }
  if (reportsMouse(event->modifiers())) {
    const VTermPos cell = screenCellAt(event->position().toPoint());
    const VTermModifier mod = modifiersOf(event->modifiers());
    engine_->mouseWheel(cell, steps, mod);
  } else if (engine_->isAlternateScreenActive()) {
    // Full-screen programs without mouse reporting scroll with the cursor keys.
    engine_->scrollKeys(steps * kWheelLines);
  } else {
    // Turning the wheel away from the user raises the offset, three lines back for each notch.
    scrollTo(engine_->scrollOffset() + steps * kWheelLines);
  }
  event->accept();
}

}  // namespace cvl
