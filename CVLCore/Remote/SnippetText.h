#pragma once

#include <string>
#include <string_view>

namespace cvl::SnippetText {

// Stored text as typed keystrokes: CR LF to LF, LF to CR, one final CR when missing.
std::string terminalInput(std::string_view text);

// True for a scalar below U+0020 other than tab, LF and CR, or in U+007F to U+009F.
bool containsControlCharacters(std::string_view text);

// The scalar test of containsControlCharacters, with tab, LF and CR counting as controls too.
bool isControlScalar(char32_t scalar);

}  // namespace cvl::SnippetText
