// Output a host can send that once broke the view or libvterm under it: each case ends with the
// view still drawing and answering as it should.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "CVLTerminal/View/TerminalEngineView.h"
#include "CVLTerminal/tests/ui/RecordingTerminalDelegate.h"

namespace {

using namespace cvl;

class TerminalEngineViewHostileOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate = std::make_shared<RecordingTerminalDelegate>();
    view.setDelegate(delegate);
    view.show();
    setGrid(80, 24);
  }

  // Sizes the widget for a grid; the grid may come out larger than asked where the view has a minimum.
  void setGrid(int columns, int rows) {
    const QSizeF cell = view.cellSize();
    view.resize(static_cast<int>(cell.width() * columns), static_cast<int>(cell.height() * rows));
    QApplication::sendPostedEvents();
  }

  // Each chunk is fed from a buffer of its exact size, so a read past its end is caught.
  void feed(std::string_view chunk) {
    const Bytes bytes(chunk.begin(), chunk.end());
    view.feed(bytes);
  }

  std::string reply(std::string_view chunk) {
    delegate->sent.clear();
    feed(chunk);
    return delegate->sent;
  }

  void expectStillWorking() {
    feed("\x1b[H\x1b[2J\x1b[31mok\x1b[m");
    EXPECT_EQ(view.screenLine(0), "ok");
    EXPECT_EQ(view.cellForeground(0, 0), view.ansiColor(1));
    EXPECT_EQ(reply("\x1b[6n"), "\x1b[1;3R");
    EXPECT_FALSE(view.renderImage().isNull());
  }

  cvl::TerminalEngineView view;
  std::shared_ptr<RecordingTerminalDelegate> delegate;
};

// A line wrapped past the top of the alternate screen, then a wider window: the alternate
// screen's top row must not claim to continue a line above it, whether that screen is shown or left.
TEST_F(TerminalEngineViewHostileOutput, WrappedLineOnTheAlternateScreenThenWider) {
  for (const std::string after : {"", "\x1b[?1049l"}) {
    SCOPED_TRACE(after);
    setGrid(80, 24);
    feed("\x1b[?1049h");
    std::string line;
    for (int i = 0; i < 2000; ++i) line += static_cast<char>('a' + i % 26);
    feed(line);
    feed(after);
    setGrid(100, 24);
    ASSERT_EQ(view.columns(), 100);
    EXPECT_EQ(view.isAlternateScreenActive(), after.empty());
    setGrid(120, 30);
    setGrid(60, 20);
    expectStillWorking();
    feed("\x1b[?1049l");
  }
}

TEST_F(TerminalEngineViewHostileOutput, GridKeepsTwoColumnsForAWideCharacter) {
  setGrid(2, 2);
  EXPECT_EQ(view.columns(), 2);
  EXPECT_GE(view.minimumWidth(), static_cast<int>(2 * view.cellSize().width()));
  view.resize(0, 0);
  QApplication::sendPostedEvents();
  EXPECT_EQ(view.columns(), 2);
  setGrid(1, 3);
  EXPECT_EQ(view.columns(), 2);
  EXPECT_EQ(view.rows(), 3);

  feed("\xe6\x96\x87\xe6\x96\x87");
  EXPECT_EQ(view.screenCell(0, 0).chars[0], 0x6587u);
  EXPECT_EQ(view.screenCell(0, 0).width, 2);
  EXPECT_EQ(view.screenCell(1, 0).chars[0], 0x6587u);
  EXPECT_FALSE(view.renderImage().isNull());
}

// OSC 52 queries name any of twelve selections; the reply names the one answered, or none is sent.
TEST_F(TerminalEngineViewHostileOutput, ClipboardQueryForEverySelection) {
  const std::string content = "h\xc3\xa9!";  // "hé!": bytes past 0x7F must encode unchanged
  delegate->clipboard = Bytes(content.begin(), content.end());
  const struct {
    const char* selections;
    const char* answer;
  } cases[] = {
      {"c", "\x1b]52;c;aMOpIQ==\x1b\\"},
      {"", "\x1b]52;s;aMOpIQ==\x1b\\"},
      {"p1", "\x1b]52;p;aMOpIQ==\x1b\\"},
      {"s0", "\x1b]52;s;aMOpIQ==\x1b\\"},
      {"1", ""},
      {"7", ""},
      {"0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selections);
    EXPECT_EQ(reply(std::string("\x1b]52;") + c.selections + ";?\x07"), c.answer);
  }
  expectStillWorking();
}

TEST_F(TerminalEngineViewHostileOutput, ExcessCsiArgumentsAreDropped) {
  const std::string cases[] = {
      "\x1b[" + std::string(16, ';') + "m",
      "\x1b[" + std::string(200, ';') + "1m",
      "\x1b[" + std::string(15, ';') + "38:5:196m",
      "\x1b[" + std::string(15, ';') + "38:2:1:2:3m",
  };
  for (const auto& sequence : cases) {
    feed(sequence + "text\r\n");
    feed(sequence);
    feed("more\r\n");
  }
  EXPECT_EQ(view.screenLine(0), "text");
  EXPECT_EQ(view.screenLine(1), "more");
  // The first sixteen are kept: bold here, the seventeenth (red) dropped.
  feed("\x1b[" + std::string(15, ';') + "1;31mB");
  EXPECT_TRUE(view.screenCell(8, 0).attrs.bold);
  EXPECT_EQ(view.cellForeground(8, 0), view.foregroundColor());
  feed("\x1b[m");
  expectStillWorking();
}

// REP with nothing printed before it, and of a wide character near the end of the row.
TEST_F(TerminalEngineViewHostileOutput, RepeatEndsAndStaysInTheRow) {
  feed("\x1b[b\x1b[99999b");
  EXPECT_EQ(reply("\x1b[6n"), "\x1b[1;1R");
  feed("\x1b[1;77Ha\xef\xbc\x90\x1b[10b");
  EXPECT_EQ(view.screenCell(0, 77).chars[0], 0xFF10u);
  EXPECT_EQ(view.screenCell(0, 79).chars[0], 0u) << "no room for another";
  EXPECT_EQ(reply("\x1b[6n"), "\x1b[1;80R");
  expectStillWorking();
}

TEST_F(TerminalEngineViewHostileOutput, ScrollRegionBelowAShrunkenScreen) {
  feed("\x1b[20;24r");
  setGrid(80, 10);
  ASSERT_EQ(view.rows(), 10);
  feed("\x1b[10;1H\n\x1bMok");
  EXPECT_EQ(view.screenLine(8), "ok");
  feed("\x1b[10;1H\r\nnext");
  EXPECT_EQ(view.screenLine(9), "next");
  expectStillWorking();
}

TEST_F(TerminalEngineViewHostileOutput, SavedCursorRestoredAfterAShrink) {
  feed("\x1b[11;45H\0337");
  setGrid(40, 5);
  ASSERT_EQ(view.rows(), 5);
  feed("\0338X");
  EXPECT_EQ(reply("\x1b[6n"), "\x1b[5;40R");
  EXPECT_EQ(view.screenCell(4, 39).chars[0], static_cast<std::uint32_t>('X'));
  expectStillWorking();
}

// ESC then a control byte ending a chunk inside a string: the split string gets the same
// handling as the whole one.
TEST_F(TerminalEngineViewHostileOutput, StringSplitAfterEscAndAControl) {
  const std::string requests[] = {"\x1bP$qm", "\x1bP$qr", "\x1bP$q q"};
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    const std::string whole = reply(request + "\x1b\\");
    ASSERT_FALSE(whole.empty());
    delegate->sent.clear();
    feed(request + "\x1b\x13");
    feed("\\");
    EXPECT_EQ(delegate->sent, whole);
  }

  delegate->clipboardWrites.clear();
  feed("\x1b]52;c;aGk=\x1b\x13");
  feed("\\");
  feed("\x1b]52;c;aGVsbG8=\x1b");
  feed("\x13\x1b\\");
  EXPECT_EQ(delegate->clipboardWrites, (std::vector<std::string>{"hi", "hello"}));
  expectStillWorking();
}

TEST_F(TerminalEngineViewHostileOutput, HugeNumbersSaturate) {
  // Counts past the argument range act as the largest count instead of wrapping to a small one.
  const std::string counts[] = {"2147483649", "4294967297", std::string(40, '9')};
  for (const auto& count : counts) {
    SCOPED_TRACE(count);
    feed("\x1b[11;5H\x1b[" + count + "A");
    EXPECT_EQ(reply("\x1b[6n"), "\x1b[1;5R");
    feed("\x1b[" + count + "C");
    EXPECT_EQ(reply("\x1b[6n"), "\x1b[1;80R");
  }
  // OSC numbers that would wrap to a title command name none.
  feed("\x1b]4294967298;wrapped\x07");
  feed("\x1b]" + std::string(40, '9') + ";long\x07");
  EXPECT_TRUE(delegate->titles.empty());
  // A status request with bytes past 0x7F is answered as invalid.
  EXPECT_EQ(reply("\x1bP$q\xff\xfem\x1b\\"), "\x1bP0$r\x1b\\");
  expectStillWorking();
}

}  // namespace
