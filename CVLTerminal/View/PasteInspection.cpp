#include "CVLTerminal/View/PasteInspection.h"

#include <algorithm>

namespace cvl {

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
  if (text.empty()) return result;
  const bool endsWithBreak = text.back() == '\n' || text.back() == '\r';
  result.lineCount = std::max(1, endsWithBreak ? breaks : breaks + 1);
  return result;
}

}  // namespace cvl
