/*
 * Builds the armour lines of a label and finds the text between them, returned as a view into the
 * caller's text.
 */
#include "CVLSSH/Keys/PEMArmour.h"

namespace cvl::PEMArmour {

std::string beginLine(std::string_view label) { return "-----BEGIN " + std::string(label) + "-----"; }

std::string endLine(std::string_view label) { return "-----END " + std::string(label) + "-----"; }

std::optional<std::string_view> body(std::string_view text, std::string_view label) {
  const std::string begin = beginLine(label);
  const std::size_t beginAt = text.find(begin);
  const std::size_t endAt = text.find(endLine(label));
  // Both searches start at the beginning of the text, so an END line may precede BEGIN; refusing
  // that keeps the subtraction below from wrapping.
  if (beginAt == std::string_view::npos || endAt == std::string_view::npos ||
      endAt < beginAt + begin.size()) {
    return std::nullopt;
  }
  return text.substr(beginAt + begin.size(), endAt - beginAt - begin.size());
}

}  // namespace cvl::PEMArmour
