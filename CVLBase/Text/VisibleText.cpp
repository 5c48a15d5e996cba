/*
 * Walks a byte string one UTF-8 sequence at a time and builds a printable copy of it. ICU decodes
 * each sequence and gives its general category; hidden characters and undecodable bytes go through
 * one escape formatter, and the rest is copied as it came.
 */
#include "CVLBase/Text/VisibleText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

namespace cvl::Text {

namespace {

void appendEscape(std::string& text, const char* format, unsigned value) {
  char escape[16];
  std::snprintf(escape, sizeof escape, format, value);
  text += escape;
}

bool isHidden(UChar32 scalar) {
  switch (u_charType(scalar)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string visible(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t offset = 0; offset < length;) {
    const std::int32_t start = offset;
    UChar32 scalar = 0;
    // Moves offset past the sequence it read and sets a negative scalar for ill-formed bytes, so
    // start to offset is the exact span to escape or copy.
    U8_NEXT(data, offset, length, scalar);
    if (scalar < 0) {
      for (std::int32_t i = start; i < offset; ++i) appendEscape(text, "\\x%02x", data[i]);
    } else if (scalar < 0x80 && isHidden(scalar)) {
      appendEscape(text, "\\x%02x", static_cast<unsigned>(scalar));
    } else if (isHidden(scalar)) {
      appendEscape(text, "\\u%04X", static_cast<unsigned>(scalar));
    } else {
      text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
  }
  return text;
}

}  // namespace cvl::Text
