#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvl::PasteText {

// A control character that a paste never sends: every C0 control but TAB, CR and LF, DEL, and
// the C1 code points U+0080 to U+009F. Any of them could make the host's terminal or line editor
// act (a signal, the end of a bracketed paste, a key that runs the line).
bool isWithheld(char32_t scalar);

// The text as a paste sends it: line ends become carriage returns, as Return would type them,
// withheld controls are left out and ill-formed UTF-8 becomes U+FFFD.
std::string sendable(std::string_view text);

// The withheld controls the text holds, each once, in the order they first occur.
std::vector<char32_t> withheldControls(std::string_view text);

}  // namespace cvl::PasteText
