#pragma once

#include <optional>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/PropertyList.h"

namespace cvl {

// The XML property-list format (with or without the <plist> root). Entity declarations are refused,
// so nothing outside the document is read and no expansion can grow it.
struct XMLPropertyListReader {
  static std::optional<PropertyListValue> read(ByteView data);
};

}  // namespace cvl
