#pragma once

#include <string>
#include <string_view>

namespace cvl::Text {

// Bytes whose order (as unsigned chars) is that of localizedStandardCompare, equal exactly when
// it gives 0: one collation per text when sorting many.
std::string localizedStandardSortKey(std::string_view text);

}  // namespace cvl::Text
