#include "CVLTerminal/View/PasteInspection.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLBase/Text/VisibleText.h"
#include "CVLTerminal/Engine/PasteText.h"

namespace cvl {

namespace {

std::string shown(char32_t control) {
  std::string text;
  Text::appendScalar(text, control);
  return Text::visible(text);
}

}  // namespace

// CR and LF are single bytes in UTF-8 and never occur inside a multi-byte sequence, so the
// scalar walk can run over bytes: every other byte belongs to a scalar that clears the CR memory.
PasteInspection PasteInspection::inspect(std::string_view text) {
  int breaks = 0;
  bool afterCarriageReturn = false;
  for (char c : text) {
    if (c == '\r') {
      ++breaks;
      afterCarriageReturn = true;
    } else if (c == '\n') {
      if (!afterCarriageReturn) ++breaks;
      afterCarriageReturn = false;
    } else {
      afterCarriageReturn = false;
    }
  }
  PasteInspection result;
  result.containsLineBreak = breaks > 0;
  for (const char32_t control : PasteText::withheldControls(text)) {
    if (!result.controls.empty()) result.controls += ' ';
    result.controls += shown(control);
  }
  if (text.empty()) return result;
  const bool endsWithBreak = text.back() == '\n' || text.back() == '\r';
  result.lineCount = std::max(1, endsWithBreak ? breaks : breaks + 1);
  return result;
}

std::string PasteInspection::showingControls(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char32_t scalar : Text::scalars(text)) {
    if (PasteText::isWithheld(scalar)) {
      result += shown(scalar);
    } else {
      Text::appendScalar(result, scalar);
    }
  }
  return result;
}

}  // namespace cvl
