#pragma once

#include <string>
#include <string_view>

namespace cvl::Text {

// Text from a peer made safe to show and to use as a local file name: every control and
// format character (escape, bidirectional overrides, zero-width marks), line and paragraph
// separator, and every byte that is not part of valid UTF-8 is written as an escape the
// user can read ("\x1b", "\u202E", "\xff"). Other text is unchanged.
std::string visible(std::string_view bytes);

}  // namespace cvl::Text
