#pragma once

#include <string>

namespace cvl {

// The fixed output theme previews feed into a terminal view: prompts, listings, bold, the normal and
// bright palette, reverse video and underlining, ending with a prompt.
struct ThemePreviewSample {
  static const std::string& text();
};

}  // namespace cvl
