/*
 * Keeps ready-painted character cells so that a repeated character in the same font and colours
 * needs no new drawing. tile looks up a table per font and colour pair, paints on the first
 * request and stores the pixels in fixed-size blocks. Returned pointers stay valid until clear,
 * which setCell and trim may call. Characters that are missing from the font or draw outside their
 * cell yield nullptr.
 */
#include "CVLTerminal/View/GlyphTiles.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace cvl {

namespace {

// Small blocks, left unwritten until tiles fill them: a terminal showing a prompt keeps a few pages.
constexpr std::size_t kBlockPixels = std::size_t{1} << 12;
// Pixels of tiles kept past a paint at most.
constexpr std::size_t kMostPixels = std::size_t{2} << 20;

void drawGlyph(QImage& image, const QRawFont& font, quint32 glyph, QPointF at, QColor color) {
  QPainter painter(&image);
  painter.setPen(color);
  QGlyphRun run;
  run.setRawFont(font);
  run.setGlyphIndexes({glyph});
  run.setPositions({at});
  painter.drawGlyphRun(QPointF(0, 0), run);
}

}  // namespace

void GlyphTiles::setCell(QSize cell, qreal ascent, QImage::Format format) {
  if (cell == cell_ && ascent == ascent_ && format == format_) return;
  cell_ = cell;
  ascent_ = ascent;
  format_ = format;
  clear();
}

void GlyphTiles::clear() {
  // The fit results go by font index, not by font, so a different font under the same index needs
  // a clear.
  fits_ = {};
  styles_.clear();
  // Real keys use 50 bits, so all ones matches none of them and lastStyle_ is not read while null.
  lastKey_ = ~std::uint64_t{0};
  lastStyle_ = nullptr;
  blocks_.clear();
  tiles_ = 0;
  // With 128 pixels a tile, a block holds 4096 / 128 = 32 tiles; a tile of over 4096 pixels gets a
  // block to itself.
  tilesPerBlock_ = cell_.isEmpty() ? 1 : std::max<std::size_t>(1, kBlockPixels / tilePixels());
}

std::size_t GlyphTiles::bytes() const {
  return blocks_.size() * tilesPerBlock_ * tilePixels() * sizeof(std::uint32_t);
}

void GlyphTiles::trim() {
  // All tiles go at once, so this belongs between paints, when no tile pointer is in use.
  if (tiles_ * tilePixels() > kMostPixels) clear();
}

bool GlyphTiles::fits(const QRawFont& font, int fontIndex, char16_t c, quint32& glyph) {
  std::unique_ptr<Fits>& known = fits_[fontIndex];
  if (!known) {
    known = std::make_unique<Fits>();
    known->fits.fill(-1);
  }
  const int code = c - first;
  if (known->fits[code] < 0) {
    // Set before the checks so that a failed lookup is remembered too; -1 means not yet tested.
    known->fits[code] = 0;
    const QChar ch(c);
    quint32 index = 0;
    int count = 1;
    // Index 0 is the font's glyph for missing characters.
    if (font.glyphIndexesForChars(&ch, 1, &index, &count) && count == 1 && index != 0) {
      // Drawn alone with a margin around its cell, the glyph must leave the margin bare.
      const int margin = std::max(cell_.width(), cell_.height());
      QImage probe(cell_.width() + 2 * margin, cell_.height() + 2 * margin,
                   QImage::Format_ARGB32_Premultiplied);
      probe.fill(Qt::transparent);
      drawGlyph(probe, font, index, QPointF(margin, margin + ascent_), Qt::white);
      const QRect inside(margin, margin, cell_.width(), cell_.height());
      bool stays = true;
      for (int y = 0; y < probe.height() && stays; ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
        for (int x = 0; x < probe.width() && stays; ++x)
          stays = qAlpha(pixels[x]) == 0 || inside.contains(x, y);
      }
      known->fits[code] = stays ? 1 : 0;
      known->glyph[code] = index;
    }
  }
  glyph = known->glyph[code];
  return known->fits[code] == 1;
}

const std::uint32_t* GlyphTiles::tile(const std::array<QRawFont, 4>& fonts, int font, char16_t c, QRgb fg,
                                      QRgb bg) {
  if (c < first || c > last || cell_.isEmpty() || font < 0 || font > 3) return nullptr;
  const std::uint64_t key = (std::uint64_t{fg & 0xffffffu} << 26 | std::uint64_t{bg & 0xffffffu} << 2) |
                            static_cast<unsigned>(font);
  if (key != lastKey_) {
    auto [at, added] = styles_.try_emplace(key);
    if (added) at->second.fill(-2);
    lastKey_ = key;
    lastStyle_ = &at->second;
  }
  // -2 is untried, -1 refused, and anything from 0 up is a tile number.
  std::int32_t& index = (*lastStyle_)[c - first];
  const std::size_t size = tilePixels();
  if (index >= 0) {
    const auto at = static_cast<std::size_t>(index);
    // With 32 tiles a block, tile 70 is in block 2, slot 6.
    return blocks_[at / tilesPerBlock_].get() + (at % tilesPerBlock_) * size;
  }
  quint32 glyph = 0;
  if (index == -1 || !fits(fonts[font], font, c, glyph)) {
    index = -1;
    return nullptr;
  }
  QImage image(cell_, format_);
  {
    // The scope ends this painter before drawGlyph opens its own, as an image takes one painter at
    // a time. Source mode overwrites the new image's uninitialised pixels instead of blending with
    // them.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), QColor::fromRgb(bg));
  }
  drawGlyph(image, fonts[font], glyph, QPointF(0, ascent_), QColor::fromRgb(fg));
  // True for the very first tile as well, where both sides are 0.
  if (tiles_ == blocks_.size() * tilesPerBlock_)
    blocks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(size * tilesPerBlock_));
  std::uint32_t* pixels = blocks_.back().get() + (tiles_ % tilesPerBlock_) * size;
  for (int y = 0; y < cell_.height(); ++y) {
    // Copies four bytes a pixel, so format_ has to be a 32-bit format.
    std::memcpy(pixels + static_cast<std::size_t>(y) * cell_.width(), image.constScanLine(y),
                sizeof(std::uint32_t) * cell_.width());
  }
  index = static_cast<std::int32_t>(tiles_++);
  return pixels;
}

}  // namespace cvl
