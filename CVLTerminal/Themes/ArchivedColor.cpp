/*
 * Reads a colour's component strings into doubles, without converting between colour spaces.
 * Decoding tries the keys in a fixed order and keeps the first list whose length is acceptable. A
 * missing key, bad text and a wrong count are treated alike: that key is passed over.
 */
#include "CVLTerminal/Themes/ArchivedColor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace cvl {

std::optional<std::vector<double>> ArchivedColor::decodeComponents(const Bytes* bytes) {
  if (!bytes || bytes->empty() || bytes->size() > 256) return std::nullopt;
  const auto nul = std::find(bytes->begin(), bytes->end(), std::uint8_t{0});
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()),
                              static_cast<std::size_t>(nul - bytes->begin()));
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
    return std::nullopt;
  }
  std::vector<double> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Clamping npos to the size lets the last piece run to the end; start then becomes size + 1
    // and ends the loop. For "1 0.5" start goes 0, 2, 6.
    const auto space = std::min(text.find(' ', start), text.size());
    std::string_view piece = text.substr(start, space - start);
    start = space + 1;
    if (piece.empty()) continue;
    // from_chars takes a minus sign but no leading plus.
    if (piece.front() == '+') piece.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // A lone "+" is empty by now, "1,5" stops before its end, and "inf" or "nan" parse but are not
    // finite.
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() ||
        !std::isfinite(value)) {
      return std::nullopt;
    }
    values.push_back(value);
  }
  return values;
}

ArchivedColor ArchivedColor::decode(const KeyedArchive& archive, const KeyedArchive::Object& object) {
  const auto space = archive.integer(object, "NSColorSpace");
  if (auto components = decodeComponents(archive.bytes(object, "NSComponents"));
      components && !components->empty() && components->size() <= 4) {
    return {std::move(components)};
  }
  if (space == 1 || space == 2) {
    auto rgb = decodeComponents(archive.bytes(object, "NSRGB"));
    if (rgb && rgb->size() <= 4) return {std::move(rgb)};
  } else if (space == 3 || space == 4) {
    auto white = decodeComponents(archive.bytes(object, "NSWhite"));
    if (white && white->size() <= 2) return {std::move(white)};
  }
  return {std::nullopt};
}

}  // namespace cvl
