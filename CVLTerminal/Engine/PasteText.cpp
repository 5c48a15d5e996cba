/*
 * Decodes pasted text scalar by scalar, with one shared test deciding both what is dropped from
 * the paste and what is reported as withheld.
 */
#include "CVLTerminal/Engine/PasteText.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl::PasteText {

bool isWithheld(char32_t scalar) {
  if (scalar == U'\t' || scalar == U'\r' || scalar == U'\n') return false;
  return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
}

std::string sendable(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  char32_t previous = 0;
  for (const char32_t scalar : Text::scalars(text)) {
    const bool pairedLineFeed = scalar == U'\n' && previous == U'\r';
    // Updated before the skip, so CR LF LF gives two returns: the first LF pairs with the CR, the
    // second follows an LF.
    previous = scalar;
    if (pairedLineFeed || isWithheld(scalar)) continue;
    Text::appendScalar(body, scalar == U'\n' ? U'\r' : scalar);
  }
  return body;
}

std::vector<char32_t> withheldControls(std::string_view text) {
  std::vector<char32_t> found;
  for (const char32_t scalar : Text::scalars(text)) {
    // A linear search suffices: at most 62 distinct scalars can be withheld.
    if (isWithheld(scalar) && std::find(found.begin(), found.end(), scalar) == found.end()) found.push_back(scalar);
  }
  return found;
}

}  // namespace cvl::PasteText
