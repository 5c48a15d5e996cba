#pragma once

#include <optional>
#include <string>

#include "CVLTerminal/Themes/KeyedArchive.h"

namespace cvl {

// The name and size of an archived NSFont, read without creating a font, so a font that is not
// installed still gives them.
struct ArchivedFont {
  std::optional<std::string> name;
  double size = 0;

  static ArchivedFont decode(const KeyedArchive& archive, const KeyedArchive::Object& object);
};

}  // namespace cvl
