#pragma once

#include <optional>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/KeyedArchive.h"

namespace cvl {

// The components of an archived NSColor, read without any colour class: "NSComponents", else
// "NSRGB" (colour spaces 1 and 2) or "NSWhite" (3 and 4).
struct ArchivedColor {
  std::optional<std::vector<double>> components;

  static ArchivedColor decode(const KeyedArchive& archive, const KeyedArchive::Object& object);
  // A number list as archived colours store them: 1 to 256 bytes, cut at the first NUL, ASCII
  // decimal numbers separated by spaces, every one finite.
  static std::optional<std::vector<double>> decodeComponents(const Bytes* bytes);
};

}  // namespace cvl
