/*
 * Drives a real, shown terminal view and checks its grid, cells, selection, scrolling, input and
 * painting. Escape sequences go in through feed, while key, mouse, wheel and focus events go
 * through Qt; what the view answers collects in the recording delegate's `sent`, which a test
 * clears before it looks at one reply. The painting tests compare the pixels in the window, built
 * up by partial repaints, with a fresh render of the whole view. A few tests run real programs on
 * a pty and feed their output to the view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <random>

#include "CVLTerminal/View/TerminalEngineView.h"
#include "CVLTerminal/tests/ui/PtyProgram.h"
#include "CVLTerminal/tests/ui/RecordingTerminalDelegate.h"

namespace {

using namespace cvl;

// The fixture has the same name as the view under test, so the view has to be written
// cvl::TerminalEngineView in here and in the tests. Each test gets a new view of 80 columns by 24
// rows with its own delegate.
class TerminalEngineView : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate = std::make_shared<RecordingTerminalDelegate>();
    view.setDelegate(delegate);
    view.show();
    resizeGrid(80, 24);
    QApplication::processEvents();
  }

  // Sizes the widget in pixels from the cell size, then delivers posted events before the grid is
  // checked. A failed ASSERT here leaves only this helper; the calling test goes on with the wrong
  // grid.
  void resizeGrid(int columns, int rows) {
    const QSizeF cell = view.cellSize();
    view.resize(static_cast<int>(cell.width() * columns), static_cast<int>(cell.height() * rows));
    QApplication::sendPostedEvents();
    ASSERT_EQ(view.columns(), columns);
    ASSERT_EQ(view.rows(), rows);
  }

  // The length is passed along with the bytes, so a NUL inside a std::string, as the random test
  // can produce, does not cut the input short.
  void feed(std::string_view text) {
    view.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // Sends one key press, without a release, and returns just what that press sent: `sent` is
  // cleared first and sendEvent returns after the view has handled the event. The key code and the
  // text are separate, so a test can make them disagree.
  std::string typed(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    delegate->sent.clear();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&view, &press);
    return delegate->sent;
  }

  // Takes the column first, while cellForeground, cellBackground and screenCell take the row
  // first. The half cell keeps the point away from cell edges, where rounding could pick a
  // neighbour: column 2, row 1 gives 2.5 cell widths and 1.5 cell heights.
  QPoint cellCenter(int column, int row) const {
    return QPoint(static_cast<int>((column + 0.5) * view.cellSize().width()),
                  static_cast<int>((row + 0.5) * view.cellSize().height()));
  }

  // Once every damaged part is painted, the window shows what one fresh paint of the whole view draws.
  void expectShownAsAFreshPaint() {
    // qWaitFor runs the event loop while it waits, which is what lets the outstanding paints
    // happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.pendingRepaintRegion().isEmpty(); }, 60000))
        << "the view never painted all it had damaged";
    QApplication::processEvents();
    // The window is grabbed before renderImage is called, so the picture holds what the partial
    // repaints left there. Both images are brought to one format so that the comparison is about
    // pixels.
    const QImage shown =
        view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = view.renderImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_TRUE(shown == fresh);
  }

  cvl::TerminalEngineView view;
  std::shared_ptr<RecordingTerminalDelegate> delegate;
};

// A view starts at the grid its size and font give, and keeps all that is fed to it at once.
TEST(TerminalEngineViewStart, ANewViewStartsAtItsGridAndKeepsWhatItIsFed) {
  cvl::TerminalEngineView fresh;
  const QSizeF cell = fresh.cellSize();
  EXPECT_EQ(fresh.columns(), std::max(2, static_cast<int>(fresh.width() / cell.width())));
  EXPECT_EQ(fresh.rows(), std::max(1, static_cast<int>(fresh.height() / cell.height())));
  EXPECT_EQ(fresh.scrollbackLineCount(), 0);
  std::string text;
  for (int line = 0; line < fresh.rows() + 5; ++line) text += "line " + std::to_string(line) + "\r\n";
  fresh.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(fresh.scrollbackLineCount(), 6);
  EXPECT_EQ(fresh.screenLine(0), "line 6");
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // these lines.
  EXPECT_EQ(fresh.bufferText().rfind("line 0\nline 1\n", 0), 0u);
}

TEST_F(TerminalEngineView, ColoursAndAttributes) {
  // The five letters land in columns 0 to 4 of the first row. Index 196 is 16 + 36 * 5, the pure
  // red corner of the 256-colour cube, hence 255, 0, 0 below.
  feed("\x1b[31mR\x1b[0m\x1b[38;5;196mX\x1b[48;2;10;20;30mY\x1b[0m\x1b[1;3;4mB\x1b[0m\x1b[7mV");
  EXPECT_EQ(view.cellForeground(0, 0), view.ansiColor(1));
  EXPECT_EQ(view.cellForeground(0, 1), QColor(255, 0, 0));
  EXPECT_EQ(view.cellBackground(0, 2), QColor(10, 20, 30));
  const VTermScreenCell bold = view.screenCell(0, 3);
  EXPECT_TRUE(bold.attrs.bold);
  EXPECT_TRUE(bold.attrs.italic);
  EXPECT_EQ(bold.attrs.underline, 1u);
  // Reverse video swaps the two default colours, so the cell's background is the view's
  // foreground.
  EXPECT_EQ(view.cellBackground(0, 4), view.foregroundColor());
  EXPECT_EQ(view.cellForeground(0, 4), view.backgroundColor());

  std::array<QColor, 16> ansi;
  for (int i = 0; i < 16; ++i) ansi[i] = QColor(i, i, i);
  view.installColors(ansi);
  view.setForegroundColor(QColor(1, 2, 3));
  // The red R was written before the palette changed and still takes the new entry 1, so a cell
  // must keep its palette index and not a fixed colour. Column 5 was never written and follows the
  // new default foreground.
  EXPECT_EQ(view.cellForeground(0, 0), QColor(1, 1, 1));
  EXPECT_EQ(view.cellForeground(0, 5), QColor(1, 2, 3));
}

TEST_F(TerminalEngineView, KeysThroughLibvterm) {
  EXPECT_EQ(typed(Qt::Key_Up), "\x1b[A");
  EXPECT_EQ(typed(Qt::Key_Up, Qt::ControlModifier), "\x1b[1;5A");
  EXPECT_EQ(typed(Qt::Key_F5), "\x1b[15~");
  EXPECT_EQ(typed(Qt::Key_F1), "\x1bOP");
  EXPECT_EQ(typed(Qt::Key_Return, Qt::NoModifier, "\r"), "\r");
  EXPECT_EQ(typed(Qt::Key_Backspace), "\x7f");
  EXPECT_EQ(typed(Qt::Key_Tab, Qt::NoModifier, "\t"), "\t");
  EXPECT_EQ(typed(Qt::Key_C, Qt::ControlModifier, "\x03"), "\x03");
  EXPECT_EQ(typed(Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"), "\x1b");
  // Ctrl+Space sends one NUL byte. It is built by count because the literal "\0" would convert to
  // an empty string.
  EXPECT_EQ(typed(Qt::Key_Space, Qt::ControlModifier, " "), std::string(1, '\0'));
  // The text decides over the key code: Key_A that carries another letter sends that letter in
  // UTF-8.
  EXPECT_EQ(typed(Qt::Key_A, Qt::NoModifier, "\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(typed(Qt::Key_Backspace, Qt::ControlModifier), "\x08");
  EXPECT_EQ(typed(Qt::Key_Backspace, Qt::AltModifier), "\x1b\x7f");
  EXPECT_EQ(typed(Qt::Key_Return, Qt::ShiftModifier, "\r"), "\r");
  EXPECT_EQ(typed(Qt::Key_Tab, Qt::ControlModifier), "\t");
  EXPECT_EQ(typed(Qt::Key_Escape, Qt::ControlModifier), "\x1b");
  EXPECT_EQ(typed(Qt::Key_Backtab, Qt::ShiftModifier), "\x1b[Z");
  // Application cursor mode changes the prefix of the cursor keys and Home from ESC [ to ESC O.
  feed("\x1b[?1h");
  EXPECT_EQ(typed(Qt::Key_Up), "\x1bOA");
  EXPECT_EQ(typed(Qt::Key_Home), "\x1bOH");
}

TEST_F(TerminalEngineView, OptionAsMetaSwitch) {
  view.setOptionAsMeta(true);
  EXPECT_EQ(typed(Qt::Key_X, Qt::AltModifier, "x"), "\x1bx");
  EXPECT_EQ(typed(Qt::Key_A, Qt::AltModifier | Qt::ControlModifier, "\x01"), "\x1b\x01");
  view.setOptionAsMeta(false);
  EXPECT_EQ(typed(Qt::Key_X, Qt::AltModifier, "x"), "x");
  // With the switch off, Alt leaves no trace even on a cursor key: the sequence is the plain one,
  // without a modifier parameter.
  EXPECT_EQ(typed(Qt::Key_Left, Qt::AltModifier), "\x1b[D");
}

TEST_F(TerminalEngineView, SuperKeysAreLeftToTheApplication) {
  EXPECT_EQ(typed(Qt::Key_W, Qt::MetaModifier, "w"), "");
}

TEST_F(TerminalEngineView, InputMethodWheelAndFocusReports) {
  QInputMethodEvent composing(QStringLiteral("u"), {});
  QApplication::sendEvent(&view, &composing);
  // Renders while text is being composed, so that drawing it is exercised before the check that
  // none of it was sent.
  view.renderImage();
  EXPECT_TRUE(delegate->sent.empty()) << "composing text is not sent";
  QInputMethodEvent compose;
  compose.setCommitString(QString::fromUtf8("\xc3\xbc"));
  QApplication::sendEvent(&view, &compose);
  EXPECT_EQ(delegate->sent, "\xc3\xbc");

  // Twelve lines and the empty line after them make 13 in a grid of 5 rows, so 8 lines of
  // scrollback are there to scroll into.
  resizeGrid(40, 5);
  for (int i = 0; i < 12; ++i) feed("line\r\n");
  auto wheel = [&](int delta) {
    delegate->sent.clear();
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
  };
  wheel(120);
  EXPECT_EQ(view.scrollOffset(), 3);
  EXPECT_TRUE(delegate->sent.empty());
  wheel(-120);
  EXPECT_EQ(view.scrollOffset(), 0);
  // One notch is 120 units and moves three lines. Three events of 40 make one notch, and so do the
  // two of -60 below, so the view has to carry the remainder from event to event.
  for (int i = 0; i < 3; ++i) wheel(40);
  EXPECT_EQ(view.scrollOffset(), 3) << "parts of a notch add up";
  wheel(-60);
  wheel(-60);
  EXPECT_EQ(view.scrollOffset(), 0);
  feed("\x1b[?1049h");
  wheel(120);
  EXPECT_EQ(delegate->sent, "\x1b[A\x1b[A\x1b[A") << "full-screen programs get cursor keys";
  // Once mouse reporting is on, it takes over from the cursor keys. Button 65 is wheel down in the
  // SGR encoding, and the point (5, 5) lies in the first cell, reported as 1;1.
  feed("\x1b[?1000h\x1b[?1006h");
  wheel(-120);
  EXPECT_EQ(delegate->sent, "\x1b[<65;1;1M");

  feed("\x1b[?1004h");
  delegate->sent.clear();
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&view, &out);
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(&view, &in);
  EXPECT_EQ(delegate->sent, "\x1b[O\x1b[I");
}

TEST_F(TerminalEngineView, MouseReporting) {
  feed("\x1b[?1000h\x1b[?1006h");
  EXPECT_EQ(view.mouseMode(), VTERM_PROP_MOUSE_CLICK);
  delegate->sent.clear();
  // Reports count cells from 1, so column 2, row 1 is sent as 3;2. The final M marks the press and
  // the final m the release.
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(2, 1));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(2, 1));
  EXPECT_EQ(delegate->sent, "\x1b[<0;3;2M\x1b[<0;3;2m");
  // Shift keeps the mouse for selection.
  delegate->sent.clear();
  QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, cellCenter(2, 1));
  EXPECT_TRUE(delegate->sent.empty());
  feed("\x1b[?1000l");
  EXPECT_EQ(view.mouseMode(), VTERM_PROP_MOUSE_NONE);
}

TEST_F(TerminalEngineView, ScrollingBackShowsOlderLines) {
  resizeGrid(40, 5);
  for (int i = 0; i < 12; ++i) feed("line " + std::to_string(i) + "\r\n");
  view.scrollTo(3);
  EXPECT_EQ(view.scrollOffset(), 3);
  QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 0));
  EXPECT_EQ(view.selectedText(), "line");
  // 13 lines less the 5 on screen leave 8 to scroll back, so a request for 100 stops at 8.
  view.scrollTo(100);
  EXPECT_EQ(view.scrollOffset(), 8);
  // Typing brings the view back to the newest output.
  typed(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(view.scrollOffset(), 0);
}

// The check is mainly that the run gets to its end. Whole and cut-off sequences are mixed with
// arbitrary bytes, and strings may stay open from one chunk to the next, while resizes and renders
// fall in between.
TEST_F(TerminalEngineView, RandomInputNeverBreaksTheView) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937 random(42);
  const std::string pieces[] = {
      "\x1b[",        "\x1b]",    "\x1b[?1049h", "\x1b[?1049l", "\x1b]52;c;", "\x07", ";", "38;5;",
      "\xe4\xb8\xad", "\xcc\x81", "\r\n",        "\x1b[2J",     "\x1b[3J",    "m",    "H", "\x1bP"};
  for (int round = 0; round < 200; ++round) {
    std::string chunk;
    const int parts = 1 + static_cast<int>(random() % 64);
    for (int i = 0; i < parts; ++i) {
      if (random() % 2) {
        chunk += pieces[random() % std::size(pieces)];
      } else {
        chunk += static_cast<char>(random() % 256);
      }
    }
    feed(chunk);
    if (round % 40 == 0)
      resizeGrid(10 + static_cast<int>(random() % 90), 3 + static_cast<int>(random() % 30));
    if (round % 25 == 0) view.renderImage();
  }
  view.selectAll();
  // The selection may be empty after such input; the string just must not be null.
  EXPECT_FALSE(view.selectedText().isNull());
  view.find("x");
  view.renderImage();
}

TEST_F(TerminalEngineView, SelectionAndCopy) {
  feed("hello wide world\r\nsecond line");
  // Selections use buffer lines, which count the scrollback too, so the line of the first screen
  // row is asked for instead of assumed.
  const std::int64_t top = view.bufferPointAt(QPoint(0, 0)).line;
  view.selectWordAt({top, 7});
  EXPECT_EQ(view.selectedText(), "wide");
  view.selectLineAt({top, 3});
  EXPECT_EQ(view.selectedText(), "hello wide world");
  // The end column is exclusive: columns 0 to 2 of the second line give "sec". The line break in
  // between becomes one newline.
  view.select({top, 11}, {top + 1, 3});
  EXPECT_EQ(view.selectedText(), "world\nsec");
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "world\nsec");

  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 1));
  // The cell under the pointer belongs to the selection: a drag from column 0 to the middle of
  // column 5 covers all six letters.
  QTest::mouseMove(&view, cellCenter(5, 1));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(5, 1));
  EXPECT_EQ(view.selectedText(), "second");

  view.selectAll();
  EXPECT_EQ(view.selectedText().split('\n').first(), "hello wide world");
}

TEST_F(TerminalEngineView, OneCellChangeRepaintsAFewCells) {
  view.renderImage();
  feed("\x1b[5;10H");
  // The cursor move is painted first, so that the region measured below comes from the letter
  // alone.
  view.renderImage();
  ASSERT_TRUE(view.pendingRepaintRegion().isEmpty());
  feed("x");
  const QRect region = view.pendingRepaintRegion().boundingRect();
  const QSizeF cell = view.cellSize();
  EXPECT_LE(region.height(), cell.height() + 1);
  // The change touches the written cell and the one the cursor moves to; the third cell and the
  // extra pixel leave room for rounding.
  EXPECT_LE(region.width(), 3 * cell.width() + 1);
  EXPECT_GE(region.top(), static_cast<int>(4 * cell.height()) - 1);
}

// Output arriving over many event-loop turns is painted to its last screen, keeps every line
// and answers the queries in it in order.
TEST_F(TerminalEngineView, FloodIsPaintedToItsLastScreenAndAnswersInOrder) {
  resizeGrid(40, 10);
  std::string expected;
  for (int chunk = 0; chunk < 40; ++chunk) {
    std::string text;
    for (int i = 0; i < 50; ++i) {
      const std::string number = std::to_string(chunk * 50 + i);
      text += "\x1b[3" + std::to_string(i % 8) + "mline " + number + "\x1b[0m\r\n";
      expected += "line " + number + "\n";
    }
    // The first query sits in the middle of the flood. `sent` is not cleared in this test, so the
    // comparison below also shows that its answer came once and before the cursor report.
    if (chunk == 20) text += "\x1b[c";
    feed(text);
    // Gives the view a chance to paint between chunks, so that output and repaints really
    // alternate.
    QApplication::processEvents();
  }
  feed("\x1b[6n");
  EXPECT_EQ(delegate->sent, "\x1b[?1;2c\x1b[10;1R");
  EXPECT_EQ(view.bufferText() + "\n", expected);

  // A blinking cursor could change between the two pictures; the flood is what is compared.
  feed("\x1b[?25l");
  expectShownAsAFreshPaint();
}

// Collects the region of every paint the view gets.
class PaintedRegion : public QObject {
 public:
  // Returning false passes the event on, so the view still paints as usual while the region is
  // recorded.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion region;
};

// Output that scrolls the screen but leaves rows showing what they showed (a stream of one repeated
// line) paints only the rows that came out different, and the window still shows a fresh paint,
// a selection moving up with its lines included.
TEST_F(TerminalEngineView, RowsShowingWhatTheyShowedAreNotPaintedAgain) {
  PaintedRegion painted;
  view.installEventFilter(&painted);
  // What the window was given to paint for `text`, before a render for the comparison paints it all.
  auto paintedFor = [&](std::string_view text) {
    painted.region = {};
    feed(text);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.pendingRepaintRegion().isEmpty(); }, 60000));
    QApplication::processEvents();
    const QRect bounds = painted.region.boundingRect();
    expectShownAsAFreshPaint();
    return bounds;
  };
  std::string same;
  // Thirty lines are more than the 24 rows, so the screen is full of the same line and the next
  // newline scrolls it.
  for (int i = 0; i < 30; ++i) same += "the same line\r\n";
  paintedFor("\x1b[?25l" + same);

  // Only the cells of the cursor, which moved, are painted again.
  const QSizeF cell = view.cellSize();
  // Each line is 15 bytes with its line ending, so this feeds five whole lines. The screen scrolls
  // five times and ends up looking as before.
  const QRect repeated = paintedFor(same.substr(0, 5 * 15));
  EXPECT_LE(repeated.height(), cell.height() + 1);
  EXPECT_LE(repeated.width(), 2 * cell.width() + 1);
  const QRect different = paintedFor("a different line\r\n");
  EXPECT_LE(different.height(), 2 * cell.height() + 1);
  // The new line is written in row 23, and its newline scrolls it up to row 22 (counted from 0).
  // The rows above still show the same text, so the paint must not reach higher than row 22.
  EXPECT_GE(different.top(), static_cast<int>(22 * cell.height()) - 1);

  const std::int64_t line = view.scrollbackLineCount();
  view.select({line + 5, 0}, {line + 7, 4});
  // Paints the new selection first, so that the next measurement is about its move alone: three
  // more lines take it from rows 5 to 7 up to rows 2 to 4.
  paintedFor("");
  // The selected lines move up: the rows they leave and reach are painted again.
  EXPECT_FALSE(paintedFor(same.substr(0, 3 * 15)).isEmpty());
  view.removeEventFilter(&painted);
}

// Repaints of the damaged parts only, after random styled output, edits in the middle of rows, wide
// and combining characters and a selection, leave the window as one fresh paint of the view draws it.
TEST_F(TerminalEngineView, PartialRepaintsMatchAFreshPaint) {
  std::mt19937 random(7);
  const std::string pieces[] = {
      "\x1b[31m", "\x1b[1;44m",     "\x1b[m",  "\x1b[7m",   "\x1b[4m",           "\xe4\xb8\xad", "e\xcc\x81",
      "word ",    "\r\n",           "\x1b[K",  "\x1b[2;5H", "\x1b[10;70H",       "\x1b[3C",      "\x1b[1P",
      "\x1b[2@",  "\x1b[38;5;120m", "\x1b[3m", "\x1b[9m",   "\x1b[48;2;9;99;9m", "\x1b[22;1H"};
  feed("\x1b[?25l");
  for (int turn = 0; turn < 80; ++turn) {
    std::string chunk;
    const int parts = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) chunk += pieces[random() % std::size(pieces)];
    feed(chunk);
    // Selecting halfway through means the later turns edit and scroll rows with a selection among
    // them.
    if (turn == 40) view.select({3, 10}, {5, 20});
    // Painting after each chunk makes many small repaints. Without it the damage would pile up,
    // and one large paint could hide an error in a partial one.
    QApplication::processEvents();
  }
  expectShownAsAFreshPaint();
}

// Rows are painted from libvterm's screen and from the scrollback alike: a screen of styled, wide,
// combining and selected text looks the same once it has scrolled off and is scrolled back to.
TEST_F(TerminalEngineView, ScrolledOffRowsPaintAsTheyDidOnTheScreen) {
  const std::string screens[] = {
      "plain text\r\n\x1b[1mbold\x1b[3m both\x1b[22m italic\x1b[m \x1b[4munder\x1b[24m \x1b[9mstrike\x1b[m",
      "\x1b[31;44mred on blue\x1b[m \x1b[38;5;208m256\x1b[m \x1b[38;2;90;200;250mrgb\x1b[m "
      "\x1b[7mreverse\x1b[m"
      "\r\n\x1b[41m\x1b[Kfilled row\x1b[m\r\n\x1b[8mconcealed\x1b[m \x1b[4:3mcurly\x1b[m "
      "\x1b[21mdouble\x1b[m",
      "\xe4\xb8\xad\xe6\x96\x87 wide, e\xcc\x81 and a\xcc\x82\xcc\x83 "
      "combined\r\n\x1b[1;32m\xe4\xb8\x80\x1b[m"
      "\xf0\x9f\x98\x80 x \x1b[4;9m\xe6\x96\x87\x1b[m\r\n" +
          std::string(100, 'w'),
  };
  for (const std::string& text : screens) {
    SCOPED_TRACE(text);
    cvl::TerminalEngineView fresh;
    fresh.show();
    fresh.resize(view.size());
    QApplication::sendPostedEvents();
    auto put = [&](std::string_view bytes) {
      fresh.feed(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    put("\x1b[?25l" + text);
    fresh.select({1, 3}, {2, 12});
    const QImage onScreen = fresh.renderImage();
    // Every row of the screen goes to the scrollback; the selection keeps its lines.
    put("\x1b[" + std::to_string(fresh.rows()) + ";1H" + std::string(fresh.rows(), '\n'));
    fresh.scrollTo(fresh.rows());
    ASSERT_EQ(fresh.scrollOffset(), fresh.rows());
    const QImage scrolledBack = fresh.renderImage();
    EXPECT_TRUE(onScreen == scrolledBack);
  }
}

TEST_F(TerminalEngineView, CursorShapeAndCaretFrame) {
  feed("\x1b[3;5H");
  const QSizeF cell = view.cellSize();
  // Sequences count from 1 with the row first: 3;5 is column 4, row 2 here.
  EXPECT_EQ(view.caretFrame().topLeft(),
            QPoint(static_cast<int>(4 * cell.width()), static_cast<int>(2 * cell.height())));
  feed("\x1b[6 q");
  EXPECT_EQ(view.cursorShape(), cvl::TerminalEngineView::CursorShape::bar);
  feed("\x1b[4 q");
  EXPECT_EQ(view.cursorShape(), cvl::TerminalEngineView::CursorShape::underline);
  feed("\x1b[?25l");
  EXPECT_FALSE(view.isCursorVisible());
  EXPECT_TRUE(view.caretFrame().isEmpty());
}

// The cursor is drawn where output left it at the end of each chunk, also when it went away and came
// back within one, and after a resize moved it; the window never keeps a cursor drawn where it was.
TEST_F(TerminalEngineView, CursorIsPaintedWhereEachChunkLeftIt) {
  feed("\x1b[2 q");  // a steady block, so that no blink changes the picture
  const QSizeF cell = view.cellSize();
  const struct {
    const char* chunk;
    int column, row;
  } moves[] = {{"\x1b[5;10H", 9, 4}, {"abc", 12, 4},          {"\x1b[2;2Hx\x1b[5;13H", 12, 4},
               {"\r\n\r\n", 0, 6},   {"\x1b[24;80H", 79, 23}, {"\n\n\x1b[1;1Hq", 1, 0}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.chunk);
    feed(move.chunk);
    EXPECT_EQ(view.caretFrame().topLeft(), QPoint(static_cast<int>(move.column * cell.width()),
                                                  static_cast<int>(move.row * cell.height())));
    expectShownAsAFreshPaint();
  }
  feed("\x1b[20;30H");
  // The cursor is in the 20th row and the grid shrinks to 10, so the resize has to move it.
  resizeGrid(60, 10);
  expectShownAsAFreshPaint();
  feed("z");
  expectShownAsAFreshPaint();
}

TEST_F(TerminalEngineView, PaintsColoursWhereTheyBelong) {
  view.setBackgroundColor(QColor(0, 0, 0));
  // The cells are spaces, so the pixel in their middle is pure background, and the cursor is
  // hidden so that it cannot cover one. Columns 0 and 1 are red, 2 and 3 blue.
  feed("\x1b[?25l\x1b[48;5;196m  \x1b[0m\x1b[48;2;0;0;255m  \x1b[0m");
  const QImage image = view.renderImage();
  EXPECT_EQ(image.pixelColor(cellCenter(0, 0)), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(cellCenter(3, 0)), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(cellCenter(10, 5)), QColor(0, 0, 0));
}

TEST_F(TerminalEngineView, ScreenshotOfRealOutput) {
  PtyProgram ls("ls --color=always -la /usr /etc | head -40", 80, 24);
  ASSERT_TRUE(ls.started());
  const std::string output = ls.readUntil("");
  ASSERT_FALSE(output.empty());
  feed(output);
  std::string chart = "\r\n";
  for (int i = 0; i < 256; ++i) {
    chart += "\x1b[48;5;" + std::to_string(i) + "m  ";
    // 32 colours of two spaces each fill 64 columns, so a row of the chart never wraps in 80, and
    // 256 colours make 8 rows.
    if (i % 32 == 31) chart += "\x1b[0m\r\n";
  }
  chart +=
      "\x1b[0m\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munder\x1b[0m \x1b[9mstrike\x1b[0m "
      "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81";
  feed(chart);
  resizeGrid(80, 40);
  const QImage image = view.renderImage();
  // The picture goes to the directory named in the environment, or to the current one when the
  // variable is not set.
  const QString directory = qEnvironmentVariable("CVL_ARTIFACT_DIR", QDir::currentPath());
  const QString path = directory + "/terminal-view-ls-and-256-colours.png";
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  // The chart's last row starts with colour 224 at the beginning of a line.
  const std::string text = view.bufferText();
  EXPECT_NE(text.find("bold italic under strike"), std::string::npos);
}

TEST_F(TerminalEngineView, RealQueryAnswerAndLessAlternateScreen) {
  // The doubled backslash leaves the escape for the shell's printf to produce. Nothing has been
  // printed yet, so the reported position is 1;1.
  PtyProgram query("printf '\\033[6n'", 80, 24);
  feed(query.readUntil(""));
  EXPECT_EQ(delegate->sent, "\x1b[1;1R");

  PtyProgram less("less /etc/passwd", 80, 24);
  // Waits for the first entry of the file, so that less has switched screens and drawn before its
  // output is fed. The pty has the same 80 by 24 size as the view, so the rows agree.
  const std::string opening = less.readUntil("root");
  feed(opening);
  EXPECT_TRUE(view.isAlternateScreenActive());
  EXPECT_EQ(view.screenLine(0).substr(0, 4), "root");
  // Quitting makes less send the sequence that leaves the alternate screen, which the last feed
  // passes on.
  less.write("q");
  feed(less.readUntil(""));
  EXPECT_FALSE(view.isAlternateScreenActive());
}

}  // namespace
