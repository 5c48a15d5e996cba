#pragma once

#include <optional>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/PropertyList.h"

namespace cvl {

// The binary property-list format ("bplist00"): offset table, object references, UIDs.
// Cycles, references out of range and expansions beyond PropertyList's limits give no value.
struct BinaryPropertyListReader {
  static std::optional<PropertyListValue> read(ByteView data);
};

}  // namespace cvl
