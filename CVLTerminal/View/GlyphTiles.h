#pragma once

#include <QColor>
#include <QImage>
#include <QRawFont>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cvl {

// Cells of printable ASCII, space among them, drawn once over their background for a paint to copy
// into a raster image rather than draw glyph by glyph. A glyph whose ink reaches outside its cell
// has no tile, and neither has one the font lacks.
class GlyphTiles {
 public:
  static constexpr char16_t first = 0x20;
  static constexpr char16_t last = 0x7e;

  // Tiles of `cell` pixels in `format`, the baseline `ascent` below their top; a change forgets the
  // tiles made before.
  void setCell(QSize cell, qreal ascent, QImage::Format format);

  // The pixels of `c` in `fonts[font]` drawn in `fg` over an opaque `bg`, row after row, or null
  // where it has no tile. They stay where they are until `trim` or `clear`.
  const std::uint32_t* tile(const std::array<QRawFont, 4>& fonts, int font, char16_t c, QRgb fg, QRgb bg);

  // Forgets every tile, as when the fonts change.
  void clear();
  // The bytes of the blocks the tiles are kept in.
  std::size_t bytes() const;
  // Forgets every tile once they take more than a bound, as a flood of new colours would make them.
  void trim();

 private:
  static constexpr int kCodes = last - first + 1;
  // Whether each code's glyph stays inside its cell: -1 not yet known, 0 no, 1 yes.
  struct Fits {
    std::array<std::int8_t, kCodes> fits;
    std::array<quint32, kCodes> glyph;
  };
  bool fits(const QRawFont& font, int fontIndex, char16_t c, quint32& glyph);
  std::size_t tilePixels() const { return static_cast<std::size_t>(cell_.width()) * cell_.height(); }

  QSize cell_;
  qreal ascent_ = 0;
  QImage::Format format_ = QImage::Format_Invalid;
  std::array<std::unique_ptr<Fits>, 4> fits_;
  // By font and colours: each code's tile as its index, -2 not made yet, -1 none.
  std::unordered_map<std::uint64_t, std::array<std::int32_t, kCodes>> styles_;
  std::uint64_t lastKey_ = ~std::uint64_t{0};
  std::array<std::int32_t, kCodes>* lastStyle_ = nullptr;
  // The tiles, in blocks that never move.
  std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
  std::size_t tilesPerBlock_ = 1;
  std::size_t tiles_ = 0;
};

}  // namespace cvl
