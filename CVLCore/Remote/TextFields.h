#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Splitting and trimming of the small line formats read from hosts and pasted by the user.
namespace cvl::TextFields {

// Pieces between separators, empty pieces dropped. With a limit, the last piece is the
// rest of the text from the character after the separator before it, unchanged.
std::vector<std::string_view> split(std::string_view text, char separator,
                                    std::size_t limit = std::numeric_limits<std::size_t>::max());

// Without spaces and tabs at both ends.
std::string_view trimmingSpacesAndTabs(std::string_view text);

// Lines at every line-break scalar (LF, CR, VT, FF, NEL, LS, PS), empty lines left out.
std::vector<std::string> nonEmptyLines(std::string_view text);

// Not empty, at most maxCharacters characters, an ASCII letter or "_" first, then ASCII
// letters, digits, "_" and, when allowed, "-".
bool isASCIIIdentifier(std::string_view name, std::size_t maxCharacters, bool allowHyphen);

}  // namespace cvl::TextFields
