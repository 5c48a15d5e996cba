#pragma once

#include <string>
#include <string_view>

namespace cvl {

// How many lines a text about to be pasted would run as, and whether it holds controls that the
// paste leaves out.
struct PasteInspection {
  int lineCount = 0;
  bool containsLineBreak = false;
  // The controls that the paste leaves out, each once in the order they occur, written as escapes
  // ("\x1a", "\u009B") and joined by spaces; empty when the text holds none.
  std::string controls;

  static PasteInspection inspect(std::string_view text);
  // The text with each control that the paste leaves out written as such an escape.
  static std::string showingControls(std::string_view text);

  bool operator==(const PasteInspection&) const = default;
};

}  // namespace cvl
