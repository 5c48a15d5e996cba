#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <string>
#include <string_view>

#include "CVLTerminal/View/TerminalEngineView.h"

namespace {

using namespace cvl;

void feed(TerminalEngineView& view, std::string_view text) {
  view.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Colours, attributes, wide and combined characters, blank cells with and without a background,
// a line running into the next and the cursor mid-screen.
void feedVariedScreen(TerminalEngineView& view) {
  std::string text = "plain ASCII: The quick brown fox {jumps} over [the] lazy dog | 0123456789 ~\r\n";
  for (int colour = 0; colour < 16; ++colour)
    text += "\x1b[38;5;" + std::to_string(colour) + "mC" + std::to_string(colour) + " ";
  text +=
      "\x1b[0m\r\n\x1b[1mbold\x1b[0m \x1b[3mitalic fjqy\x1b[0m \x1b[1;3mboth\x1b[0m "
      "\x1b[4munder_line\x1b[0m ";
  text += "\x1b[9mstrike\x1b[0m \x1b[7mreverse\x1b[0m \x1b[21mdouble\x1b[0m\r\n";
  text += "\x1b[48;2;30;60;90;38;2;250;200;10m truecolour on blue \x1b[0m \x1b[41m    \x1b[0m red blanks\r\n";
  text +=
      "wide \xe4\xb8\xad\xe6\x96\x87 and e\xcc\x81 combined, caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80 box\r\n";
  text += "\x1b[44m\x1b[K\x1b[0m a row erased blue, then text\r\n";
  text += std::string(100, 'w') + "\r\n";
  text += "\x1b[12;30Hthe cursor stops here";
  feed(view, text);
}

QImage rendered(TerminalEngineView& view, QImage::Format format, const QRegion& region = {}) {
  QImage image(view.size(), format);
  image.fill(QColor(255, 0, 255));
  view.render(&image, QPoint(), region);
  return image.convertToFormat(QImage::Format_RGB32);
}

class TerminalEngineViewTiles : public ::testing::Test {
 protected:
  void SetUp() override {
    view.show();
    const QSizeF cell = view.cellSize();
    view.resize(static_cast<int>(cell.width() * 80), static_cast<int>(cell.height() * 24));
    QApplication::sendPostedEvents();
    feedVariedScreen(view);
  }

  TerminalEngineView view;
};

// Plain cells are copied in as tiles where the image allows it, drawn glyph by glyph into an image
// that does not: the two look the same, the whole view or parts that cut through rows and cells.
TEST_F(TerminalEngineViewTiles, CopiedCellsLookAsDrawnOnes) {
  const QSizeF cell = view.cellSize();
  view.select({0, 4}, {2, 10});
  const auto at = [&](qreal column, qreal row) {
    return QPoint(static_cast<int>(column * cell.width()), static_cast<int>(row * cell.height()));
  };
  const QRegion cuts = QRegion(QRect(at(3, 2) + QPoint(2, 5), at(23, 5))) + QRect(at(0, 4), at(80, 6)) +
                       QRect(at(70, 20) + QPoint(0, 3), at(80, 24));
  for (const QRegion& region : {QRegion(), cuts}) {
    const QImage drawn = rendered(view, QImage::Format_ARGB32, region);
    for (QImage::Format copied : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
      EXPECT_TRUE(rendered(view, copied, region) == drawn) << copied << " " << region.rectCount();
  }
}

// In a window, a view that is not at the window's corner puts its cells where it lies, and leaves
// alone what covers it and what lies around it.
TEST(TerminalEngineViewTilesInAWindow, CellsLandWhereTheViewLiesAndNotOnWhatCoversIt) {
  QWidget window;
  window.setAutoFillBackground(true);
  QPalette around;
  around.setColor(QPalette::Window, QColor(255, 0, 255));
  window.setPalette(around);
  auto* view = new TerminalEngineView(&window);
  const QSizeF cell = view->cellSize();
  const QRect viewRect(13, 7, static_cast<int>(cell.width() * 50), static_cast<int>(cell.height() * 12));
  view->setGeometry(viewRect);
  auto* cover = new QWidget(&window);
  cover->setAutoFillBackground(true);
  QPalette green;
  green.setColor(QPalette::Window, QColor(0, 255, 0));
  cover->setPalette(green);
  const QRect coverRect(viewRect.x() + static_cast<int>(cell.width() * 5) + 3,
                        viewRect.y() + static_cast<int>(cell.height() * 2) + 1,
                        static_cast<int>(cell.width() * 9), static_cast<int>(cell.height() * 3));
  cover->setGeometry(coverRect);
  cover->raise();
  window.resize(viewRect.right() + 20, viewRect.bottom() + 15);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  feedVariedScreen(*view);
  // What the cover hides is never painted.
  const QRect hidden = coverRect.translated(-viewRect.topLeft());
  ASSERT_TRUE(QTest::qWaitFor([&] { return (view->pendingRepaintRegion() - hidden).isEmpty(); }, 60000));
  QApplication::processEvents();

  const QImage shown =
      window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage drawn = rendered(*view, QImage::Format_ARGB32);
  int wrong = 0;
  for (int y = 0; y < window.height(); ++y) {
    for (int x = 0; x < window.width(); ++x) {
      const QPoint point(x, y);
      const QRgb expected = coverRect.contains(point)  ? qRgb(0, 255, 0)
                            : viewRect.contains(point) ? drawn.pixel(point - viewRect.topLeft())
                                                       : qRgb(255, 0, 255);
      if (shown.pixel(point) != expected && wrong++ < 5) ADD_FAILURE() << "at " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A view hidden with its tab keeps nothing for painting; shown again it is painted whole, output
// that came while it was hidden among it.
TEST(TerminalEngineViewTilesInAWindow, AHiddenViewKeepsNoPaintBuffers) {
  QWidget window;
  auto* tab = new QWidget(&window);
  auto* view = new TerminalEngineView(tab);
  const QSizeF cell = view->cellSize();
  const QRect viewRect(0, 0, static_cast<int>(cell.width() * 60), static_cast<int>(cell.height() * 20));
  tab->setGeometry(viewRect);
  view->setGeometry(viewRect);
  window.resize(viewRect.size());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  feedVariedScreen(*view);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->pendingRepaintRegion().isEmpty(); }, 60000));
  EXPECT_GT(view->paintBufferBytes(), 0u);

  tab->hide();
  EXPECT_EQ(view->paintBufferBytes(), 0u);
  feed(*view, "\x1b[Hmore output while hidden\r\n");
  QApplication::processEvents();
  // At most one row's worth while its changes are sorted out.
  EXPECT_LE(view->paintBufferBytes(), 64u * 1024);

  tab->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->pendingRepaintRegion().isEmpty(); }, 60000));
  QApplication::processEvents();
  const QImage shown =
      window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(shown.copy(viewRect) == rendered(*view, QImage::Format_ARGB32));
  EXPECT_GT(view->paintBufferBytes(), 0u);
}

}  // namespace
