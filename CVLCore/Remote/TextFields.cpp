/*
 * Cuts small pieces of text into fields and lines and checks identifiers. The functions share no
 * state. The splitting and trimming ones return views into the caller's text, which must outlive
 * them, while nonEmptyLines builds new strings.
 */
#include "CVLCore/Remote/TextFields.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl::TextFields {

// With limit 2, "a  b c" split at spaces gives "a" and " b c": one separator is consumed and the
// second stays in the rest. A limit of 0 gives no pieces.
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t limit) {
  std::vector<std::string_view> pieces;
  while (pieces.size() < limit && !text.empty()) {
    auto start = text.find_first_not_of(separator);
    // Text of separators alone ends here; with limit 1 it would otherwise reach substr(npos),
    // which throws.
    if (start == std::string_view::npos && pieces.empty()) break;
    if (pieces.size() + 1 == limit) {
      pieces.push_back(pieces.empty() ? text.substr(start) : text);
      break;
    }
    if (start == std::string_view::npos) break;
    text = text.substr(start);
    auto end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return pieces;
}

std::string_view trimmingSpacesAndTabs(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::isNewline(scalar)) {
      if (!line.empty()) lines.push_back(std::move(line));
      // The string was moved from, so its content is unspecified until it is cleared.
      line.clear();
    } else {
      Text::appendScalar(line, scalar);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool isASCIIIdentifier(std::string_view name, std::size_t maxCharacters, bool allowHyphen) {
  auto isLetter = [](char32_t scalar) {
    return (scalar >= 'A' && scalar <= 'Z') || (scalar >= 'a' && scalar <= 'z');
  };
  // Rejecting an empty name first keeps front() below valid.
  if (name.empty() || Text::characterCount(name) > maxCharacters) return false;
  auto scalars = Text::scalars(name);
  if (!isLetter(scalars.front()) && scalars.front() != '_') return false;
  return std::all_of(scalars.begin(), scalars.end(), [&](char32_t scalar) {
    return isLetter(scalar) || (scalar >= '0' && scalar <= '9') || scalar == '_' ||
           (allowHyphen && scalar == '-');
  });
}

}  // namespace cvl::TextFields
