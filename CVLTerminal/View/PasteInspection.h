#pragma once

#include <string_view>

namespace cvl {

// How many lines a text about to be pasted would run as.
struct PasteInspection {
  int lineCount = 0;
  bool containsLineBreak = false;

  static PasteInspection inspect(std::string_view text);

  bool operator==(const PasteInspection&) const = default;
};

}  // namespace cvl
