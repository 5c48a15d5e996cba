#pragma once

#include <string>
#include <string_view>

namespace cvl::ShellQuote {

// The text as one single-quoted POSIX shell word: each apostrophe inside becomes '\''.
std::string quote(std::string_view text);

}  // namespace cvl::ShellQuote
