/*
 * Turns raw command output into plain text in two steps: decode bounds and decodes the bytes,
 * displayText strips terminal controls.
 */
#include "CVLUIModel/Connection/OutputText.h"

#include <vector>

#include "CVLBase/Text/Text.h"

namespace cvl {

std::string OutputText::decode(ByteView bytes) {
  // The cut may fall inside a multi-byte character, whose remaining bytes then decode as
  // ill-formed.
  if (bytes.size() > maxOutputBytes) bytes = bytes.subspan(bytes.size() - maxOutputBytes);
  return Text::decodeUTF8(bytes);
}

std::string OutputText::displayText(std::string_view text) {
  const auto all = Text::scalars(text);
  std::string result;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char32_t c = all[i];
    if (c == 0x1B) {
      if (++i == all.size()) break;
      if (all[i] == ']') {
        // An OSC string runs to BEL or ESC \, so a window title goes with its introducer.
        while (++i < all.size() && all[i] != 0x07 && !(all[i] == '\\' && all[i - 1] == 0x1B)) {
        }
      } else if (all[i] == '[') {
        // A CSI sequence ends at its first byte from 0x40 to 0x7E: ESC [31m vanishes up to the m.
        while (++i < all.size() && !(all[i] >= 0x40 && all[i] <= 0x7E)) {
        }
      }
      continue;
    }
    if (c == '\t' || c == '\n' || (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))) Text::appendScalar(result, c);
  }
  return result;
}

}  // namespace cvl
