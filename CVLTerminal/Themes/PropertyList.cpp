/*
 * Tells a binary property list from an XML one by its first bytes, hands the input to the matching
 * reader, and widens numeric values to double.
 */
#include "CVLTerminal/Themes/PropertyList.h"

#include <algorithm>
#include <string_view>

#include "CVLTerminal/Themes/BinaryPropertyListReader.h"
#include "CVLTerminal/Themes/XMLPropertyListReader.h"

namespace cvl {

std::optional<double> PropertyListValue::number() const {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  return std::nullopt;
}

std::optional<PropertyListValue> PropertyList::read(ByteView data) {
  constexpr std::string_view binaryMagic = "bplist0";
  // The size test comes first so that the comparison stays inside shorter input.
  if (data.size() >= binaryMagic.size() && std::equal(binaryMagic.begin(), binaryMagic.end(), data.begin())) {
    return BinaryPropertyListReader::read(data);
  }
  return XMLPropertyListReader::read(data);
}

}  // namespace cvl
