#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CVLTerminal/View/GlyphTiles.h"

namespace {

using namespace cvl;

struct Cell {
  Cell() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fonts = {QRawFont::fromFont(font), QRawFont::fromFont(font), QRawFont::fromFont(font),
             QRawFont::fromFont(font)};
    const QFontMetricsF metrics(font);
    size = QSize(static_cast<int>(std::round(metrics.horizontalAdvance(QLatin1Char('M')))),
                 static_cast<int>(std::ceil(metrics.height())));
    ascent = std::round(metrics.ascent());
  }

  // What a paint draws for one cell: its background, then its glyph over it.
  std::vector<std::uint32_t> drawn(char16_t c, QRgb fg, QRgb bg) const {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), QColor::fromRgb(bg));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QColor::fromRgb(fg));
    const QChar ch(c);
    quint32 glyph = 0;
    int count = 1;
    fonts[0].glyphIndexesForChars(&ch, 1, &glyph, &count);
    QGlyphRun run;
    run.setRawFont(fonts[0]);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, ascent)});
    painter.drawGlyphRun(QPointF(0, 0), run);
    painter.end();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < size.height(); ++y) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      pixels.insert(pixels.end(), line, line + size.width());
    }
    return pixels;
  }

  std::vector<std::uint32_t> pixelsOf(const std::uint32_t* tile) const {
    return {tile, tile + static_cast<std::size_t>(size.width()) * size.height()};
  }

  std::array<QRawFont, 4> fonts;
  QSize size;
  qreal ascent = 0;
};

// A tile holds what drawing the cell gives, for each code and colour pair, and stays in place while
// many more are made.
TEST(GlyphTiles, TilesHoldWhatDrawingTheCellGivesAndStayInPlace) {
  const Cell cell;
  GlyphTiles tiles;
  tiles.setCell(cell.size, cell.ascent, QImage::Format_RGB32);
  const std::uint32_t* firstTile = tiles.tile(cell.fonts, 0, u'g', 0xffffff, 0x000000);
  ASSERT_NE(firstTile, nullptr);
  const std::vector<std::uint32_t> firstPixels = cell.pixelsOf(firstTile);
  struct Case {
    char16_t c;
    QRgb fg;
    QRgb bg;
  };
  for (const Case& one : {Case{u'A', 0xffffff, 0x000000}, Case{u'g', 0x10e020, 0x202080},
                          Case{u'~', 0x000000, 0xffffff}, Case{u' ', 0xff0000, 0x00ff00}}) {
    const std::uint32_t* tile = tiles.tile(cell.fonts, 0, one.c, one.fg, one.bg);
    ASSERT_NE(tile, nullptr) << char(one.c);
    EXPECT_EQ(cell.pixelsOf(tile), cell.drawn(one.c, one.fg, one.bg)) << char(one.c);
  }
  // Several blocks of tiles later the first is where it was, unchanged.
  int made = 0;
  std::string outside;
  for (QRgb fg = 0; fg < 60; ++fg) {
    for (char16_t c = GlyphTiles::first; c <= GlyphTiles::last; ++c) {
      const bool has = tiles.tile(cell.fonts, 0, c, fg, 0x000000) != nullptr;
      made += has;
      if (!has && fg == 0) outside += static_cast<char>(c);
    }
  }
  // A font may draw a few of them past their cell, not most.
  EXPECT_LT(outside.size(), 10u) << outside;
  EXPECT_GT(made, 5000);
  EXPECT_EQ(tiles.tile(cell.fonts, 0, u'g', 0xffffff, 0x000000), firstTile);
  EXPECT_EQ(cell.pixelsOf(firstTile), firstPixels);
  EXPECT_EQ(cell.pixelsOf(firstTile), cell.drawn(u'g', 0xffffff, 0x000000));
}

// Codes outside printable ASCII have no tile, nor has a glyph wider than its cell.
TEST(GlyphTiles, GlyphsOutsideTheirCellAndOtherCodesHaveNoTile) {
  const Cell cell;
  GlyphTiles tiles;
  tiles.setCell(cell.size, cell.ascent, QImage::Format_RGB32);
  for (char16_t c : {char16_t{0x1f}, char16_t{0x7f}, char16_t{0xe9}, char16_t{0x2500}})
    EXPECT_EQ(tiles.tile(cell.fonts, 0, c, 0xffffff, 0), nullptr) << int(c);
  GlyphTiles narrow;
  narrow.setCell(QSize(2, cell.size.height()), cell.ascent, QImage::Format_RGB32);
  EXPECT_EQ(narrow.tile(cell.fonts, 0, u'W', 0xffffff, 0), nullptr);
  EXPECT_NE(narrow.tile(cell.fonts, 0, u' ', 0xffffff, 0), nullptr);
}

// A view showing a prompt makes a handful of tiles; they keep a small block, not room for hundreds.
TEST(GlyphTiles, AFewTilesKeepASmallBlock) {
  const Cell cell;
  GlyphTiles tiles;
  tiles.setCell(cell.size, cell.ascent, QImage::Format_RGB32);
  EXPECT_EQ(tiles.bytes(), 0u);
  for (char16_t c : std::u16string_view(u"user@host:~$ "))
    ASSERT_NE(tiles.tile(cell.fonts, 0, c, 0xffffff, 0x000000), nullptr) << char(c);
  EXPECT_GT(tiles.bytes(), 0u);
  EXPECT_LE(tiles.bytes(), 16u * 1024);
  tiles.clear();
  EXPECT_EQ(tiles.bytes(), 0u);
}

}  // namespace
