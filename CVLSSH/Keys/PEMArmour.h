#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cvl::PEMArmour {

// The RFC 7468 armour lines: five dashes, BEGIN or END, a space, the label, five dashes.
std::string beginLine(std::string_view label);
std::string endLine(std::string_view label);

// The text between the first BEGIN line and the first END line of `label`, when both are
// there and that END line starts at or after the end of that BEGIN line.
std::optional<std::string_view> body(std::string_view text, std::string_view label);

}  // namespace cvl::PEMArmour
