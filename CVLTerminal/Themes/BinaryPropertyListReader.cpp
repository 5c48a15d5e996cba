/*
 * Parses a binary property list held in memory into a tree of values. The trailer gives the sizes
 * and position of the offset table, the table gives each object's offset, and objects are then
 * expanded recursively from the top one. Failed checks throw one private type, which the public
 * entry point turns into an empty result. The counts of objects produced and content bytes run
 * over the whole expansion, so a reader serves a single read.
 */
#include "CVLTerminal/Themes/BinaryPropertyListReader.h"

#include <unicode/unistr.h>

#include <bit>
#include <limits>
#include <vector>

namespace cvl {

namespace {

// Only this type is caught in read; other exceptions, such as std::bad_alloc, pass through to the
// caller.
struct Malformed {};

class Reader {
 public:
  explicit Reader(ByteView data) : data_(data) {}

  PropertyListValue readTop() {
    constexpr std::size_t headerSize = 8;
    constexpr std::size_t trailerSize = 32;
    // At least 41 bytes: header, trailer and one more. This also keeps the subtraction below from
    // wrapping.
    if (data_.size() < headerSize + trailerSize + 1) throw Malformed{};
    const std::size_t trailer = data_.size() - trailerSize;
    offsetSize_ = data_[trailer + 6];
    referenceSize_ = data_[trailer + 7];
    const std::uint64_t objectCount = unsignedAt(trailer + 8, 8);
    const std::uint64_t top = unsignedAt(trailer + 16, 8);
    const std::uint64_t tableOffset = unsignedAt(trailer + 24, 8);
    // Must precede the division by offsetSize_ below. A width above 8 would not fit the 64-bit
    // value that unsignedAt builds.
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) throw Malformed{};
    if (objectCount < 1 || objectCount > PropertyList::maxObjects || top >= objectCount) throw Malformed{};
    if (tableOffset < headerSize || tableOffset > trailer) throw Malformed{};
    // Dividing avoids the overflow that objectCount * offsetSize_ could have. With 2-byte offsets,
    // 9 bytes of table hold 4 entries.
    if ((trailer - tableOffset) / offsetSize_ < objectCount) throw Malformed{};
    objectsEnd_ = static_cast<std::size_t>(tableOffset);
    offsets_.resize(static_cast<std::size_t>(objectCount));
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
      offsets_[i] = unsignedAt(objectsEnd_ + i * offsetSize_, offsetSize_);
      // Each accepted offset points at a byte inside the object area, so object can read the
      // marker there without a bounds check of its own.
      if (offsets_[i] < headerSize || offsets_[i] >= objectsEnd_) throw Malformed{};
    }
    onPath_.assign(offsets_.size(), false);
    return object(top, 0);
  }

 private:
  // Reads big-endian: the bytes 0x01 0x02 give 258.
  std::uint64_t unsignedAt(std::size_t at, std::size_t width) const {
    if (at > data_.size() || data_.size() - at < width) throw Malformed{};
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data_[at + i];
    return value;
  }

  // Bytes [at, at + count) must lie within the object area.
  void require(std::size_t at, std::uint64_t count) const {
    // Compared by subtraction, since at + count could wrap for a huge count read from the data.
    if (at > objectsEnd_ || count > objectsEnd_ - at) throw Malformed{};
  }

  // The length that follows a marker: its low nibble, or an integer object after it when that is 0xF.
  std::uint64_t length(std::uint8_t marker, std::size_t& at) const {
    const std::uint8_t low = marker & 0x0F;
    if (low != 0x0F) return low;
    // For 0x5F 0x10 0x14 the nibble is 0xF, 0x10 announces a one-byte integer, and the length is
    // 20.
    require(at, 1);
    const std::uint8_t intMarker = data_[at++];
    if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) throw Malformed{};
    const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
    require(at, width);
    const std::uint64_t value = unsignedAt(at, width);
    at += width;
    return value;
  }

  PropertyListValue object(std::uint64_t index, std::size_t depth) {
    if (index >= offsets_.size() || depth > PropertyList::maxDepth) throw Malformed{};
    // Counts each visit, not each distinct object, so a few nested arrays that share children
    // cannot expand without bound.
    if (++produced_ > PropertyList::maxObjects) throw Malformed{};
    // The flag is set only while a container's children are being read. Meeting it here means a
    // cycle, whereas an object already finished may be referenced again.
    if (onPath_[index]) throw Malformed{};
    std::size_t at = static_cast<std::size_t>(offsets_[index]);
    const std::uint8_t marker = data_[at++];
    const std::uint8_t low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return {false};
        if (marker == 0x09) return {true};
        throw Malformed{};
      case 0x1:
        return {integer(at, low)};
      case 0x2:
        return {real(at, low)};
      case 0x3:
        if (marker != 0x33) throw Malformed{};
        return {PropertyListValue::Date{real(at, 3)}};
      case 0x4: {
        const auto count = length(marker, at);
        require(at, count);
        // Charged before the copy, so a total over the limit fails without allocating for it.
        spend(count);
        return {Bytes(data_.begin() + at, data_.begin() + at + count)};
      }
      case 0x5: {
        const auto count = length(marker, at);
        require(at, count);
        spend(count);
        std::string text(reinterpret_cast<const char*>(data_.data() + at), static_cast<std::size_t>(count));
        for (unsigned char c : text) {
          if (c > 0x7F) throw Malformed{};
        }
        return {std::move(text)};
      }
      case 0x6:
        return {utf16(at, length(marker, at))};
      case 0x8: {
        // The nibble is the width minus one, unlike the exponent used for integers: 0x80 has 1
        // byte, 0x83 has 4.
        const std::size_t width = std::size_t{low} + 1;
        if (width > 8) throw Malformed{};
        require(at, width);
        return {PropertyListValue::UID{unsignedAt(at, width)}};
      }
      case 0xA:
        return {array(at, length(marker, at), index, depth)};
      case 0xD:
        return {dictionary(at, length(marker, at), index, depth)};
      default:
        throw Malformed{};
    }
  }

  std::int64_t integer(std::size_t at, std::uint8_t sizeExponent) const {
    if (sizeExponent > 4) throw Malformed{};
    const std::size_t width = std::size_t{1} << sizeExponent;
    require(at, width);
    if (width == 16) {
      // 128-bit integers are kept when they fit in 64 bits.
      const std::uint64_t high = unsignedAt(at, 8);
      const std::uint64_t lowPart = unsignedAt(at + 8, 8);
      // The upper half must be the sign extension of the lower: all zeros with the top bit of
      // lowPart clear, or all ones with it set. All ones above 0xFFFFFFFFFFFFFFFB gives -5.
      const bool fits = (high == 0 && lowPart <= std::numeric_limits<std::int64_t>::max()) ||
                        (high == ~std::uint64_t{0} && lowPart > std::numeric_limits<std::int64_t>::max());
      if (!fits) throw Malformed{};
      return static_cast<std::int64_t>(lowPart);
    }
    // Widths of 1, 2 and 4 bytes are zero-extended, so 0xFF is 255. Of the widths handled here
    // only 8 bytes can give a negative number: eight bytes of 0xFF are -1.
    const std::uint64_t value = unsignedAt(at, width);
    return static_cast<std::int64_t>(value);
  }

  double real(std::size_t at, std::uint8_t sizeExponent) const {
    if (sizeExponent == 2) {
      require(at, 4);
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(at, 4))));
    }
    if (sizeExponent != 3) throw Malformed{};
    require(at, 8);
    return std::bit_cast<double>(unsignedAt(at, 8));
  }

  std::string utf16(std::size_t at, std::uint64_t units) {
    // Keeps units * 2 from overflowing before require sees it.
    if (units > objectsEnd_ / 2) throw Malformed{};
    require(at, units * 2);
    spend(units * 2);
    icu::UnicodeString text;
    for (std::uint64_t i = 0; i < units; ++i) {
      // Surrogate halves meet in the string before conversion; toUTF8String writes U+FFFD for an
      // unpaired one.
      text.append(static_cast<char16_t>(unsignedAt(at + 2 * i, 2)));
    }
    std::string out;
    text.toUTF8String(out);
    return out;
  }

  void spend(std::uint64_t bytes) {
    // content_ never exceeds the limit, so the subtraction cannot wrap.
    if (bytes > PropertyList::maxContentBytes - content_) throw Malformed{};
    content_ += static_cast<std::size_t>(bytes);
  }

  std::uint64_t reference(std::size_t at) const { return unsignedAt(at, referenceSize_); }

  void requireReferences(std::size_t at, std::uint64_t count) const {
    // Bounds the product below, as a reference is at most 8 bytes wide.
    if (count > PropertyList::maxObjects) throw Malformed{};
    require(at, count * referenceSize_);
  }

  PropertyListValue::Array array(std::size_t at, std::uint64_t count, std::uint64_t self, std::size_t depth) {
    requireReferences(at, count);
    // Stays set when a child throws, which does not matter because the exception ends the whole
    // read.
    onPath_[self] = true;
    PropertyListValue::Array items;
    for (std::uint64_t i = 0; i < count; ++i)
      items.push_back(object(reference(at + i * referenceSize_), depth + 1));
    onPath_[self] = false;
    return items;
  }

  PropertyListValue::Dictionary dictionary(std::size_t at, std::uint64_t count, std::uint64_t self,
                                           std::size_t depth) {
    // Tested before doubling, which could otherwise wrap to a small count.
    if (count > PropertyList::maxObjects) throw Malformed{};
    requireReferences(at, count * 2);
    onPath_[self] = true;
    PropertyListValue::Dictionary entries;
    for (std::uint64_t i = 0; i < count; ++i) {
      // All key references come first, then all value references: with 2 entries and 1-byte
      // references, keys sit at bytes 0 and 1, values at 2 and 3.
      auto key = object(reference(at + i * referenceSize_), depth + 1);
      const auto* text = key.string();
      if (!text) throw Malformed{};
      // A repeated key keeps its last value.
      entries.insert_or_assign(*text, object(reference(at + (count + i) * referenceSize_), depth + 1));
    }
    onPath_[self] = false;
    return entries;
  }

  ByteView data_;
  std::size_t offsetSize_ = 0;
  std::size_t referenceSize_ = 0;
  std::size_t objectsEnd_ = 0;
  std::vector<std::uint64_t> offsets_;
  std::vector<bool> onPath_;
  std::size_t produced_ = 0;
  std::size_t content_ = 0;
};

}  // namespace

std::optional<PropertyListValue> BinaryPropertyListReader::read(ByteView data) {
  try {
    return Reader(data).readTop();
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

}  // namespace cvl
